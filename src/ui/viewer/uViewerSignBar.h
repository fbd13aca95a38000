#pragma once

// The look of the viewer's signature bar for a verified signature list.

#include "uPdfVerify.h"

#include <QColor>
#include <QString>

inline const QColor kSignBarNormal(211, 227, 240);
inline const QColor kSignBarInvalid(253, 231, 233);
inline const QColor kSignBarWarning(255, 241, 204);

struct TSignBarLook {
  QString Text;  // empty: nothing to show (no signatures)
  QColor Colour;
};

// The text and colour of the bar: the worst signature's level decides; a
// signature followed by a later revision of the file turns the texts that
// would say "not changed since signing" into the warning that it was.
TSignBarLook SignBarLook(const TPdfSigInfos &sigs, bool revocationPending);
