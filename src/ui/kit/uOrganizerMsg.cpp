/*
 * Every organizer message box passes through a settable hook, and plain ShowMsg answers when no
 * hook is set.
 */
#include "uOrganizerMsg.h"

namespace {

TMessageHook &Hook() {
  static TMessageHook hook;
  return hook;
}

}  // namespace

void SetOrganizerMessageHook(TMessageHook hook) { Hook() = std::move(hook); }

int OrgShowMsg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons) {
  if (Hook()) return Hook()(text, kind, buttons);
  return ShowMsg(text, kind, buttons);
}
