/*
 * Puts the program's font lookup in front of the engine's default system-font lookup: every
 * callback forwards to the engine's lookup, and MapFont, when the engine finds nothing for a face,
 * asks again under the installed family fontconfig names for it and, for non-Western charsets,
 * under a fontconfig family that covers the charset's language. InstallSystemFonts fills one
 * static TFontLookup and hands it to the engine, doing nothing while one is installed. Release
 * releases and frees the wrapped engine lookup and clears Engine, so a later install can start
 * afresh.
 */
#include "uSystemFonts.h"

#include "uPdfiumApi.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace {

// The engine's charset numbers and pitch flags (fpdf_sysfontinfo.h).
constexpr int kAnsiCharset = 0, kDefaultCharset = 1, kSymbolCharset = 2;
constexpr int kFixedPitch = 1, kRoman = 1 << 4;

// A language whose letters the character set holds, as fontconfig names it.
const char *LanguageOf(int charset) {
  switch (charset) {
    case 238: return "cs";  // Central European: Czech, Slovak, Polish, Hungarian
    case 204: return "ru";
    case 161: return "el";
    case 162: return "tr";
    case 186: return "lt";
    case 177: return "he";
    case 178: return "ar";
    case 222: return "th";
    case 163: return "vi";
    case 128: return "ja";
    case 129: return "ko";
    case 134: return "zh-cn";
    case 136: return "zh-tw";
    default: return nullptr;
  }
}

// "Arial,Bold", "Arial-BoldMT" and "ABCDEF+Arial" name the family Arial.
QString BareFace(const QString &face) {
  QString bare = face;
  const qsizetype plus = bare.indexOf(u'+');
  // Only a plus at index 6 is taken as a subset prefix, and it removes seven characters; a plus
  // anywhere else stays in the name.
  if (plus == 6) bare.remove(0, 7);
  // A comma or hyphen at index 0 is kept, so a name cannot be cut to nothing; "Arial-BoldMT" has
  // its hyphen at 5 and becomes "Arial".
  for (QChar stop : {u',', u'-'}) {
    const qsizetype at = bare.indexOf(stop);
    if (at > 0) bare.truncate(at);
  }
  return bare;
}

struct TPatternFree {
  void operator()(FcPattern *pattern) const { FcPatternDestroy(pattern); }
};
struct TFontSetFree {
  void operator()(FcFontSet *set) const { FcFontSetDestroy(set); }
};
using TPattern = std::unique_ptr<FcPattern, TPatternFree>;
using TFontSet = std::unique_ptr<FcFontSet, TFontSetFree>;

// The bare face comes first and a generic family chosen from the pitch bits second, so a sort
// prefers the named family and then the generic one; a weight of 600 or more asks for bold. The
// two substitution calls fill in configured and default values, which FcFontSort needs.
TPattern RequestFor(const QString &face, int pitchFamily, int weight, bool italic) {
  TPattern pattern(FcPatternCreate());
  const QByteArray family = BareFace(face).toUtf8();
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.constData()));
  const char *generic = (pitchFamily & kFixedPitch) ? "monospace" : (pitchFamily & kRoman) ? "serif" : "sans-serif";
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(generic));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  return pattern;
}

// A font with no language set counts as not covering; a match that differs only in territory
// (zh-cn against zh-tw) is not FcLangEqual and is rejected.
bool CoversLanguage(FcPattern *font, const char *language) {
  FcLangSet *languages = nullptr;
  if (FcPatternGetLangSet(font, FC_LANG, 0, &languages) != FcResultMatch) return false;
  return FcLangSetHasLang(languages, reinterpret_cast<const FcChar8 *>(language)) == FcLangEqual;
}

// The program's lookup in front of the engine's own, which it asks first and
// whose fonts it hands out: only the face name changes.
struct TFontLookup : FPDF_SYSFONTINFO {
  // TFontLookup derives from the engine's struct, so the pointer the engine passes to every
  // callback is the lookup itself, and EngineOf casts it back.
  FPDF_SYSFONTINFO *Engine = nullptr;
  void (*FreeEngine)(FPDF_SYSFONTINFO *) = nullptr;
};

FPDF_SYSFONTINFO *EngineOf(FPDF_SYSFONTINFO *self) { return static_cast<TFontLookup *>(self)->Engine; }

// The engine reads a font's sets from its code-page bits, which many fonts
// with these letters leave unset, so a found family is asked for as Western:
// fontconfig has already checked its letters.
void *MapFamily(FPDF_SYSFONTINFO *engine, int weight, FPDF_BOOL italic, int pitchFamily, const QString &family,
                FPDF_BOOL *exact) {
  // An empty family means no substitute was found; *exact is cleared before the engine may set it.
  if (family.isEmpty()) return nullptr;
  if (exact) *exact = false;
  return engine->MapFont(engine, weight, italic, kAnsiCharset, pitchFamily, family.toUtf8().constData(), exact);
}

void *MapFont(FPDF_SYSFONTINFO *self, int weight, FPDF_BOOL italic, int charset, int pitchFamily, const char *face,
              FPDF_BOOL *exact) {
  FPDF_SYSFONTINFO *engine = EngineOf(self);
  // The engine's own answer for the original face and charset always wins; the substitutes below
  // run only when it gives null.
  if (void *font = engine->MapFont(engine, weight, italic, charset, pitchFamily, face, exact)) return font;
  const QString requested = QString::fromUtf8(face);
  // A font the engine wrote into a document is named without blanks ("DejaVuSans").
  const QString installed = InstalledFamilyNamed(requested);
  // InstalledFamilyNamed gives an empty string when nothing matches, which differs from the
  // request but makes MapFamily return null; the check only skips asking again under the very name
  // that just failed.
  if (installed != requested)
    if (void *font = MapFamily(engine, weight, italic, pitchFamily, installed, exact)) return font;
  // The engine's built-in fonts hold the Western letters: only other sets need a stand-in.
  if (charset == kAnsiCharset || charset == kDefaultCharset || charset == kSymbolCharset) return nullptr;
  // An empty family from SystemFamilyFor (no language for the charset, or no font covering it)
  // makes MapFamily return null.
  return MapFamily(engine, weight, italic, pitchFamily, SystemFamilyFor(requested, charset, pitchFamily, weight, italic),
                   exact);
}

// GetFont, EnumFonts, GetFaceName and GetFontCharset are optional in the engine's lookup and
// checked for null; GetFontData, DeleteFont and MapFont are called directly because
// InstallSystemFonts installs nothing without them.
void *GetFont(FPDF_SYSFONTINFO *self, const char *face) {
  FPDF_SYSFONTINFO *engine = EngineOf(self);
  return engine->GetFont ? engine->GetFont(engine, face) : nullptr;
}

void EnumFonts(FPDF_SYSFONTINFO *self, void *mapper) {
  FPDF_SYSFONTINFO *engine = EngineOf(self);
  if (engine->EnumFonts) engine->EnumFonts(engine, mapper);
}

unsigned long GetFontData(FPDF_SYSFONTINFO *self, void *font, unsigned int table, unsigned char *buffer,
                          unsigned long size) {
  FPDF_SYSFONTINFO *engine = EngineOf(self);
  return engine->GetFontData(engine, font, table, buffer, size);
}

unsigned long GetFaceName(FPDF_SYSFONTINFO *self, void *font, char *buffer, unsigned long size) {
  FPDF_SYSFONTINFO *engine = EngineOf(self);
  return engine->GetFaceName ? engine->GetFaceName(engine, font, buffer, size) : 0;
}

int GetFontCharset(FPDF_SYSFONTINFO *self, void *font) {
  FPDF_SYSFONTINFO *engine = EngineOf(self);
  return engine->GetFontCharset ? engine->GetFontCharset(engine, font) : kAnsiCharset;
}

void DeleteFont(FPDF_SYSFONTINFO *self, void *font) {
  FPDF_SYSFONTINFO *engine = EngineOf(self);
  engine->DeleteFont(engine, font);
}

// Release runs before the free; clearing Engine makes a second Release do nothing.
void Release(FPDF_SYSFONTINFO *self) {
  auto *lookup = static_cast<TFontLookup *>(self);
  if (lookup->Engine && lookup->Engine->Release) lookup->Engine->Release(lookup->Engine);
  if (lookup->Engine && lookup->FreeEngine) lookup->FreeEngine(lookup->Engine);
  lookup->Engine = nullptr;
}

}  // namespace

// Lists the installed fonts whose family matches the bare face (fontconfig compares family names
// ignoring case and blanks) and returns the first one's family; empty when the bare face is empty,
// FcInit fails or nothing matches.
QString InstalledFamilyNamed(const QString &face) {
  const QByteArray bare = BareFace(face).toUtf8();
  if (bare.isEmpty() || !FcInit()) return QString();
  TPattern request(FcPatternCreate());
  FcPatternAddString(request.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(bare.constData()));
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> wanted(FcObjectSetBuild(FC_FAMILY, nullptr),
                                                                      &FcObjectSetDestroy);
  TFontSet fonts(FcFontList(nullptr, request.get(), wanted.get()));
  FcChar8 *family = nullptr;
  if (!fonts || fonts->nfont == 0 || FcPatternGetString(fonts->fonts[0], FC_FAMILY, 0, &family) != FcResultMatch)
    return QString();
  return QString::fromUtf8(reinterpret_cast<const char *>(family));
}

// FcFontSort without trimming returns the fonts ordered by closeness to the request, and the first
// whose language set covers the charset's language gives the family.
QString SystemFamilyFor(const QString &face, int charset, int pitchFamily, int weight, bool italic) {
  const char *language = LanguageOf(charset);
  if (!language || !FcInit()) return QString();
  TPattern request = RequestFor(face, pitchFamily, weight, italic);
  FcResult result = FcResultNoMatch;
  TFontSet fonts(FcFontSort(nullptr, request.get(), FcFalse, nullptr, &result));
  if (!fonts) return QString();
  for (int i = 0; i < fonts->nfont; ++i) {
    FcChar8 *family = nullptr;
    if (CoversLanguage(fonts->fonts[i], language) &&
        FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch)
      return QString::fromUtf8(reinterpret_cast<const char *>(family));
  }
  return QString();
}

void InstallSystemFonts(const TPdfiumApi &api) {
  if (!api.FPDF_GetDefaultSystemFontInfo || !api.FPDF_SetSystemFontInfo) return;
  // Static because the engine keeps the pointer after FPDF_SetSystemFontInfo.
  static TFontLookup lookup;
  if (lookup.Engine) return;
  FPDF_SYSFONTINFO *engine = api.FPDF_GetDefaultSystemFontInfo();
  // A default lookup that lacks a callback the wrappers call directly is freed, and nothing is
  // installed.
  if (!engine || !engine->MapFont || !engine->GetFontData || !engine->DeleteFont) {
    if (engine && api.FPDF_FreeDefaultSystemFontInfo) api.FPDF_FreeDefaultSystemFontInfo(engine);
    return;
  }
  lookup.version = 1;
  lookup.Release = &Release;
  lookup.EnumFonts = &EnumFonts;
  lookup.MapFont = &MapFont;
  lookup.GetFont = &GetFont;
  lookup.GetFontData = &GetFontData;
  lookup.GetFaceName = &GetFaceName;
  lookup.GetFontCharset = &GetFontCharset;
  lookup.DeleteFont = &DeleteFont;
  lookup.Engine = engine;
  lookup.FreeEngine = api.FPDF_FreeDefaultSystemFontInfo;
  api.FPDF_SetSystemFontInfo(&lookup);
}
