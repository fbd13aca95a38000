#pragma once

// The editor on the desktop: its desktop entry, its icon in the user's icon
// theme, the file managers' commands and the default application for PDF
// files. The settings window, the editor's and the launcher's "--register"
// and "--unregister", and the installed files all use this one code.

#include "uShellEntries.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

inline constexpr const char *kDesktopFileName = kEditorDesktopFileName;
// The file name of the editor beside the launcher.
inline constexpr const char *kEditorProgramName = "KorvanePdfEditor";

// The MIME types the program opens.
const QStringList &OpenedMimeTypes();
// The file managers' launcher in the program's folder.
QString ShellLauncherFor(const QString &programPath);
// The desktop entry for a program (Exec quoted as the desktop entry format
// wants), with the actions "Print PDF" and "Send to PDF" of the launcher
// (by default the one beside the program).
QByteArray DesktopEntry(const QString &programPath, const QString &launcherPath = {});

// Installs the desktop entry into $XDG_DATA_HOME/applications, the icon into
// the user's hicolor theme and the file managers' entries of the launcher
// (RegisterShellEntries), then makes the entry the default for PDF files
// (xdg-mime). Raises EFileError when a file cannot be written or xdg-mime fails.
// An empty program path stands for the running program.
void RegisterAsPdfViewer(const QString &programPath = {});
// Removes what RegisterAsPdfViewer wrote (entry, icons, file-manager entries)
// and the editor from the user's default applications; what is not ours
// stays. Raises EFileError when a file cannot be changed.
void UnregisterPdfViewer();
// The desktop entry xdg-mime names for PDF files now; empty when none.
QString DefaultPdfViewer();
