#pragma once

// Small XFA packets for the layout tests.

#include "uXfa.h"

#include <QString>

namespace korvane::test {

// The offscreen application that text drawing needs (made once).
void EnsureGuiApp();

// A template whose root subform "form1" holds body, on a Letter page whose
// content area starts at (36, 36).
QString XfaTemplate(const QString &body, const QString &rootLayout = QStringLiteral("position"));
// Datasets with the given record inside form1.
QString XfaDatasets(const QString &record);

// The layout of template and datasets, failing the test when there is none.
std::unique_ptr<TXfaLayout> RequireLayout(const QString &templateXml, const QString &datasetsXml = QString(),
                                          TXfaVariant variant = TXfaVariant::xvScreen);

// The text boxes whose text is text.
QList<TXfaBox> TextBoxesOf(const TXfaLayout &layout, const QString &text);

}  // namespace korvane::test
