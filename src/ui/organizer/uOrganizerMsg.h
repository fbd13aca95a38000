#pragma once

// The organizer's route to the message catalogue and the message box. Every
// text goes through OrgMsg and every box through OrgShowMsg, so that a test
// can answer the boxes without a modal loop.

#include <QString>

#include <functional>

#if __has_include("uMsgBox.h")
#include "uMsgBox.h"
#else
#include <QFlags>
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes = 0x1, mbNo = 0x2, mbOK = 0x4, mbCancel = 0x8 };
Q_DECLARE_FLAGS(TMsgDlgButtons, TMsgDlgBtn)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMsgDlgButtons)
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };
#endif

// The text of catalogue message id in the current language.
QString OrgMsg(int id);
// The counted form of three consecutive messages (1 / 2-4 / other), formatted
// with the count.
QString OrgCounted(int firstId, int count);

// Shows a message box and returns its modal result; a hook, when set,
// answers instead (the text and kind are passed as they would be shown).
using TMessageHook = std::function<int(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons)>;
void SetOrganizerMessageHook(TMessageHook hook);
int OrgShowMsg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK);
