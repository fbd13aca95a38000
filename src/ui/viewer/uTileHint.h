#pragma once

// A disabled tile's hint says why it cannot act: the mode bar's tiles and
// the window's own tiles and boxes word it the same way.

#include "uMsgIds.h"

#include <QString>

// Tiles that cannot act without a document say so in their hint.

// A tile's hint, followed by why the tile is disabled (reason: a message,
// 0 when it is enabled).
QString HintWithReason(const QString &hint, int reason);
