#pragma once

// The fonts the engine draws its own text with (form field appearances, free
// text). The engine finds installed fonts only by their exact face name and
// otherwise falls back to built-in fonts that hold the Western letters alone,
// so a field typed "Řehoř" was drawn "eho". Here a face the system lacks is
// answered, for every character set beyond the Western one, with the installed
// family that fontconfig proposes for that face and the set's language.

#include <QString>

struct TPdfiumApi;

// Puts the program's font lookup in front of the engine's own; called once
// after the engine is initialised, under the engine lock.
void InstallSystemFonts(const TPdfiumApi &api);

// The installed family of that name, blanks and case aside ("DejaVuSans" is
// "DejaVu Sans"); empty when none is installed.
QString InstalledFamilyNamed(const QString &face);

// The installed family that stands in for a face in a character set (the
// engine's charset numbers: 238 Central European, 204 Cyrillic, ...) with the
// engine's pitch and family flags; empty when no installed font covers the
// set's language.
QString SystemFamilyFor(const QString &face, int charset, int pitchFamily, int weight, bool italic);
