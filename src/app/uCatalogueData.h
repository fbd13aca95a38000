#pragma once

// The message catalogue as compiled into the program (generated from
// catalogue.tsv at build time). Four blocks of kMsgCount UTF-8 texts in the
// block order Czech, English, Slovak, Polish: the text of message m in block
// b is kCatalogueTexts[b * kMsgCount + m]. Use MsgText (uLang.h) instead.

constexpr int kMsgCount = 850;
constexpr int kCatalogueBlocks = 4;

extern const char *const kCatalogueTexts[kCatalogueBlocks * kMsgCount];
