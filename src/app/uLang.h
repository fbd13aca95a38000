#pragma once

#include <QString>

// Interface languages, in this order.
enum class TLanguage { lgCS = 0, lgSK = 1, lgPL = 2, lgEN = 3 };

TLanguage CurrentLanguage();
// Makes the language current and re-labels the crash report's texts.
void SetLanguage(TLanguage language);
// The language of the user's locale: Czech, Slovak and Polish map to
// themselves, anything else to English.
TLanguage SystemLanguage();
