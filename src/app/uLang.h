#pragma once

#include "uMsgIds.h"

#include <QString>

// Interface languages, in this order.
enum class TLanguage { lgCS = 0, lgSK = 1, lgPL = 2, lgEN = 3 };

TLanguage CurrentLanguage();
// Makes the language current and re-labels the crash report's texts
// (messages 594 to 621). Open windows re-label themselves.
void SetLanguage(TLanguage language);
// The language of the user's locale: Czech, Slovak and Polish map to
// themselves, anything else to English.
TLanguage SystemLanguage();

// Message identifiers run from 0 to kLastMsgId; every user-facing text of the
// windows is asked for by its identifier, named in uMsgIds.h (msg::kName).
constexpr int kLastMsgId = 849;

// The text of message id in the current language; where that language has no
// text of its own, the Czech one. An identifier outside 0..kLastMsgId is a
// programming error and raises EArgumentError.
QString MsgText(int id);
// The same for a given language.
QString MsgTextIn(TLanguage language, int id);

// Counted nouns use three consecutive messages, chosen by the Czech rule in
// every language: a count of 1 takes the first, 2 to 4 the second, any other
// count (0, 5 and more, negative) the third. CountForm gives 0, 1 or 2.
int CountForm(long long count);
// MsgText(firstId + CountForm(count)), still to be formatted with the count,
// e.g. Format(MsgCounted(msg::kNPage, n), {n}) gives "5 stránek".
QString MsgCounted(int firstId, long long count);
