#pragma once

// The program's open and save dialogs for files.

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

// Sizes the dialog's detail columns to their whole texts (a horizontal
// scroll bar where they do not fit) and gives the dialog room for them.
void FitFileDialogColumns(QFileDialog &dialog);

// "Dokumenty PDF (*.pdf)|*.pdf" (a catalogue filter) as a file-dialog filter.
QString DialogFilter(const QString &catalogueFilter);

// Asks for existing files, starting in folder; empty when cancelled.
QStringList AskOpenFiles(QWidget *owner, const QString &title, const QString &catalogueFilter,
                         const QString &folder);

// Asks for a file to write, proposing a full path (its folder and name).
// A typed name without an extension gets defaultSuffix, and the overwrite
// question is asked for that name. Empty when cancelled.
QString AskSaveFile(QWidget *owner, const QString &title, const QString &catalogueFilter,
                    const QString &proposed, const QString &defaultSuffix = QStringLiteral("pdf"));
