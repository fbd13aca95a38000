#pragma once

#include <QFlags>
#include <QString>

// The program's one message box.

// Kind of message: sets the icon and the caption (messages 7, 8, 9 and 6;
// the custom kind shows the application title and no icon).
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn { mbYes = 0x1, mbNo = 0x2, mbOK = 0x4, mbCancel = 0x8 };
Q_DECLARE_FLAGS(TMsgDlgButtons, TMsgDlgBtn)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMsgDlgButtons)

// Modal results returned by ShowMsg (mrNone when the box was closed without
// any of its buttons).
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// Logs "DIALOG <kind>: <text>" (line breaks shown as " | "), shows text
// modally, centred on the screen, with the chosen buttons (Yes, No and Cancel
// labelled from the catalogue, messages 10 to 12, accelerators shown) and
// returns the modal result of the pressed button. Interface thread only.
int ShowMsg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK);

// Catalogue texts break lines with CR LF; widgets want a plain LF.
QString DialogText(const QString &text);
