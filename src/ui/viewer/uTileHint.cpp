/*
 * Builds a disabled tile's hint, with the reason's message on a new line.
 */
#include "uTileHint.h"

#include "uLang.h"

QString HintWithReason(const QString &hint, int reason) {
  // Reason 0 returns the hint unchanged.
  return reason ? hint + u'\n' + MsgText(reason) : hint;
}
