#pragma once

// The file managers' entries for the two commands: actions of the editor's
// desktop entry, a Dolphin service menu and Nautilus/Nemo scripts, all
// starting the launcher korvane-shell ("print" or "send" and the files).

#include <QByteArray>
#include <QString>
#include <QStringList>

inline constexpr const char *kShellLauncherName = "korvane-shell";
inline constexpr const char *kEditorDesktopFileName = "korvane-pdf-editor.desktop";
inline constexpr const char *kServiceMenuFileName = "korvane-pdf-editor.desktop";

// $XDG_DATA_HOME, else ~/.local/share.
QString DataHomeFolder();
// An argument of a desktop entry's Exec key: quoted, with the characters the
// format reserves inside quotes escaped, "%" doubled, then the string value's
// own escape of the backslash.
QString DesktopExecArgument(const QString &arg);

// "Actions=PrintPdf;SendToPdf;" and the two [Desktop Action] groups with
// their titles in the four languages (Name= the English one).
QStringList DesktopActionLines(const QString &launcherPath);
// A desktop entry with the two actions joined in: an Actions key and action
// groups it had are replaced.
QByteArray JoinDesktopActions(const QByteArray &entry, const QString &launcherPath);
// The Dolphin service menu for PDF files and the images the editor takes.
QByteArray ServiceMenu(const QString &launcherPath);
// A Nautilus/Nemo script that hands the selected files to the launcher.
QByteArray FileManagerScript(const QString &launcherPath, const QString &command);

// Writes the service menu, the Nautilus and Nemo scripts (named by the titles
// in the current language; scripts of ours under other titles go, a script
// of the user's own under a title stays) and joins
// the actions into the editor's desktop entry when the editor is registered.
// Raises EFileError when a file cannot be written.
void RegisterShellEntries(const QString &launcherPath);
// Removes the service menu and the scripts RegisterShellEntries wrote; a
// script of the user's own stays.
void UnregisterShellEntries();
