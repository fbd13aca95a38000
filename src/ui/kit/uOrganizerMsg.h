#pragma once

// The organizer's route to the message box. Every box of the organizer goes
// through OrgShowMsg, so that a test can answer it without a modal loop.

#include "uMsgBox.h"
#include "uMsgIds.h"

#include <QString>

#include <functional>

// Shows a message box (ShowMsg) and returns its modal result; a hook, when
// set, answers instead and gets the text and kind as they would be shown.
using TMessageHook = std::function<int(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons)>;
void SetOrganizerMessageHook(TMessageHook hook);
int OrgShowMsg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK);

// "Dokument je digitálně podepsaný. Uložením se podpis poruší…": asked
// before a save that would break a signature of the document.
inline constexpr int kMsgSignatureLost = msg::kSignatureLost;
