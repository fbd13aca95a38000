// The message catalogue: completeness of the four languages, placeholders,
// the fixed Czech texts (data/czech_quotes.tsv, collected with
// scripts/extract_czech_quotes.py), counted nouns,
// the system language and the crash-report texts.

#include "uCatalogueData.h"
#include "uCrashReport.h"
#include "uErrors.h"
#include "uFormat.h"
#include "uLang.h"
#include "uSettings.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cstdlib>
#include <vector>

// Readable failure messages.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

const TLanguage kLanguages[] = {TLanguage::lgCS, TLanguage::lgSK, TLanguage::lgPL, TLanguage::lgEN};
// The crash-report pack's own placeholder, not a Format string.
constexpr int kModuleNameMsg = msg::kTheFileModnameCorrupt;

// A non-empty KORVANE_SOURCE_DIR wins; unset or set to an empty string, the path built into the
// test is used.
QString SourceDir() {
  const char *dir = std::getenv("KORVANE_SOURCE_DIR");
  return QString::fromLocal8Bit(dir && *dir ? dir : KORVANE_TEST_SOURCE_DIR);
}

// The catalogue is one flat array of blocks, each kMsgCount texts long, so block 2, message 5 sits
// at index 2 * kMsgCount + 5.
QString RawText(int block, int id) { return QString::fromUtf8(kCatalogueTexts[block * kMsgCount + id]); }

// A message counts as used only when its block 0 text is non-empty; every other check keys off
// that block.
bool IsUsed(int id) { return !RawText(0, id).isEmpty(); }

// The Format placeholders of a text in order ("%s", "%d", "%.1f", "%%").
QStringList Placeholders(const QString &text) {
  // Matches "%%" as a whole or a percent sign with an optional "N:" index, optional minus, width
  // (digits or "*") and precision, then any single character as the type, so "%-5.2f" is one
  // match.
  static const QRegularExpression placeholder(QStringLiteral(R"(%%|%(?:\d+:)?-?(?:\d+|\*)?(?:\.(?:\d+|\*)?)?.)"));
  QStringList out;
  for (auto it = placeholder.globalMatch(text); it.hasNext();) out << it.next().captured();
  return out;
}

// Arguments that fit the placeholders: whole numbers, fractions, texts.
std::vector<TFmtArg> DummyArgs(const QStringList &placeholders) {
  std::vector<TFmtArg> args;
  for (const QString &p : placeholders) {
    // The type is lowercased, so "%D" is fed an integer like "%d"; "%%" consumes no argument.
    const QChar type = p.back().toLower();
    if (p == QLatin1String("%%")) continue;
    // d, u and x get the integer 7, f, e, g, n and m get 1.5, and anything else (such as s) gets
    // the text "x".
    if (QStringLiteral("dux").contains(type)) {
      args.emplace_back(7);
    } else if (QStringLiteral("fegnm").contains(type)) {
      args.emplace_back(1.5);
    } else {
      args.emplace_back(QStringLiteral("x"));
    }
  }
  return args;
}

QString FormatWith(const QString &text, const std::vector<TFmtArg> &args) {
  // The vector has to be spread by hand into the braces; texts with more than five arguments fail
  // the test and yield an empty string.
  switch (args.size()) {  // Format takes an initializer list
    case 0: return Format(text, {});
    case 1: return Format(text, {args[0]});
    case 2: return Format(text, {args[0], args[1]});
    case 3: return Format(text, {args[0], args[1], args[2]});
    case 4: return Format(text, {args[0], args[1], args[2], args[3]});
    case 5: return Format(text, {args[0], args[1], args[2], args[3], args[4]});
  }
  ADD_FAILURE() << "too many placeholders in " << text.toStdString();
  return {};
}

}  // namespace

// Used messages must have a text in every later block, unused places must stay empty in all of
// them, and the fixed total of 796 must be updated whenever a message is added or dropped.
TEST(Catalogue, EveryUsedMessageExistsInAllFourLanguages) {
  int used = 0;
  for (int id = 0; id < kMsgCount; ++id) {
    if (!IsUsed(id)) continue;
    ++used;
    for (int block = 1; block < kCatalogueBlocks; ++block)
      EXPECT_FALSE(RawText(block, id).isEmpty()) << "message " << id << " block " << block;
  }
  for (int id = 0; id < kMsgCount; ++id) {
    if (IsUsed(id)) continue;
    for (int block = 1; block < kCatalogueBlocks; ++block)
      EXPECT_TRUE(RawText(block, id).isEmpty()) << "unused message " << id << " has a text";
  }
  EXPECT_EQ(used, 796);
}

// Messages are named in the code (msg::kName from the catalogue's name column),
// which the generator gives only to messages with texts; a number would skip
// that check and break silently when the catalogue is rearranged.
TEST(Catalogue, SourcesNameMessagesNeverByNumber) {
  // Flags a digit literal as the id of MsgText or MsgCounted, as the second argument of MsgTextIn,
  // as the number in an {mb…, QMessageBox::…, n} entry, or assigned to any kMsg constant other
  // than kMsgCount.
  static const QRegularExpression call(
      QStringLiteral(R"(\b(?:MsgText|MsgCounted)\(\s*\d+|MsgTextIn\([^,()]+,\s*\d+|\{mb\w+, QMessageBox::\w+, \d+)"
                     R"(|\bkMsg(?!Count\b)\w+\s*=\s*\d+)"));
  int files = 0;
  for (const QString &top : {QStringLiteral("/src"), QStringLiteral("/tests"), QStringLiteral("/bench")}) {
    QDirIterator it(SourceDir() + top, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile file(it.next());
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      ++files;
      const QString source = QString::fromUtf8(file.readAll());
      for (auto m = call.globalMatch(source); m.hasNext();)
        ADD_FAILURE() << file.fileName().toStdString() << ": " << m.next().captured().toStdString();
    }
  }
  // Without this, a wrong source folder would find no files and pass silently.
  EXPECT_GT(files, 100);
}

namespace {

// A catalogue table of kMsgCount rows: message 0 named kFirst with a text,
// then the given rows, then empty places.
QByteArray CatalogueTable(const QList<QByteArray> &rows) {
  // Row 0 is id, name and four language texts; each later row is its id followed by the given row
  // (which starts with a tab) or by five tabs, meaning no name and no texts.
  QByteArray table = "0\tkFirst\tA\tA\tA\tA\n";
  for (int id = 1; id < kMsgCount; ++id)
    table += QByteArray::number(id) + (id <= rows.size() ? rows[id - 1] : QByteArray("\t\t\t\t\t")) + '\n';
  return table;
}

// Runs the generator on a table; the exit code (0: written).
int Generate(const QTemporaryDir &dir, const QByteArray &table) {
  QFile file(dir.filePath(QStringLiteral("catalogue.tsv")));
  // A table that cannot be written reports -1, the same as a crashed generator.
  if (!file.open(QIODevice::WriteOnly) || file.write(table) != table.size()) return -1;
  file.close();
  QProcess python;
  python.start(QStringLiteral("python3"), {SourceDir() + QStringLiteral("/scripts/gen_catalogue.py"), file.fileName(),
                                           dir.filePath(QStringLiteral("out.cpp")), dir.filePath(QStringLiteral("ids.h"))});
  python.waitForFinished(30000);
  // A crash gives -1; otherwise the generator's own exit code, where only 0 means the files were
  // written.
  return python.exitStatus() == QProcess::NormalExit ? python.exitCode() : -1;
}

}  // namespace

TEST(Catalogue, GeneratorRefusesMissingOrRepeatedNames) {
  const struct {
    const char *row;
    bool accepted;
  } cases[] = {
      {"\tkSecond\tB\tB\tB\tB", true},
      {"\t\tB\tB\tB\tB", false},        // a text without a name
      {"\tkFirst\tB\tB\tB\tB", false},  // a name that message 0 has
      {"\tkEmpty\t\t\t\t", false},      // a name for an empty place
      {"\tSecond\tB\tB\tB\tB", false},  // not of the form kName
  };
  for (const auto &c : cases) {
    // A fresh folder per case keeps one case's output from affecting the next.
    QTemporaryDir dir;
    EXPECT_EQ(Generate(dir, CatalogueTable({c.row})) == 0, c.accepted) << c.row;
  }
}

// Correcting a text must not touch the header of names, or every source
// that names a message would be rebuilt.
TEST(Catalogue, GeneratorKeepsTheNamesHeaderWhenOnlyTextsChange) {
  QTemporaryDir dir;
  ASSERT_EQ(Generate(dir, CatalogueTable({"\tkSecond\tB\tB\tB\tB"})), 0);
  const QString header = dir.filePath(QStringLiteral("ids.h"));
  QFile ids(header);
  ASSERT_TRUE(ids.open(QIODevice::ReadOnly));
  EXPECT_TRUE(ids.readAll().contains("constexpr int kSecond = 1;"));
  const QDateTime written = QFileInfo(header).lastModified();
  QFile aged(header);  // a file's time is set through an open file
  // The header is dated back 60 seconds so that an unnecessary rewrite would show as a changed
  // time.
  ASSERT_TRUE(aged.open(QIODevice::ReadWrite) && aged.setFileTime(written.addSecs(-60), QFileDevice::FileModificationTime));
  aged.close();
  ASSERT_EQ(Generate(dir, CatalogueTable({"\tkSecond\tC\tC\tC\tC"})), 0);
  // Only a text changed, so the header keeps the backdated time, which means it was left alone.
  EXPECT_EQ(QFileInfo(header).lastModified(), written.addSecs(-60));
  ASSERT_EQ(Generate(dir, CatalogueTable({"\tkRenamed\tC\tC\tC\tC"})), 0);
  // A renamed message changes the header, so it is rewritten and the time moves.
  EXPECT_NE(QFileInfo(header).lastModified(), written.addSecs(-60));
}

// Block 0 is part of the loop, so the Czech text is also formatted, not only compared.
TEST(Catalogue, PlaceholdersAreTheSameInAllLanguagesAndFormat) {
  for (int id = 0; id < kMsgCount; ++id) {
    if (!IsUsed(id) || id == kModuleNameMsg) continue;
    const QStringList expected = Placeholders(RawText(0, id));
    const std::vector<TFmtArg> args = DummyArgs(expected);
    for (int block = 0; block < kCatalogueBlocks; ++block) {
      const QString text = RawText(block, id);
      EXPECT_EQ(Placeholders(text), expected) << "message " << id << " block " << block;
      EXPECT_NO_THROW(FormatWith(text, args)) << "message " << id << " block " << block;
    }
  }
  for (int block = 0; block < kCatalogueBlocks; ++block)
    EXPECT_TRUE(RawText(block, kModuleNameMsg).contains(QLatin1String("%modname%")));
}

TEST(Catalogue, AcceleratorsAndLineBreaksAreTheSameInAllLanguages) {
  // With Unicode properties, "&Á" counts as an accelerator just as "&A" does.
  static const QRegularExpression accelerator(QStringLiteral(R"(&\w)"),
                                              QRegularExpression::UseUnicodePropertiesOption);
  for (int id = 0; id < kMsgCount; ++id) {
    if (!IsUsed(id)) continue;
    const QString czech = RawText(0, id);
    for (int block = 1; block < kCatalogueBlocks; ++block) {
      const QString text = RawText(block, id);
      EXPECT_EQ(text.count(accelerator), czech.count(accelerator)) << "message " << id << " block " << block;
      EXPECT_EQ(text.count(QLatin1String("\r\n")), czech.count(QLatin1String("\r\n")))
          << "message " << id << " block " << block;
      // Every line feed must belong to a CR LF pair; a text with "\r\n" and one lone "\n" counts 2
      // against 1 and fails.
      EXPECT_EQ(text.count(u'\n'), text.count(QLatin1String("\r\n"))) << "bare line feed in message " << id;
    }
  }
}

TEST(Catalogue, NoTextSendsTheUserToWindowsOnlyPlaces) {
  // Unused places are checked as well; their texts are empty, so they pass.
  for (int id = 0; id < kMsgCount; ++id)
    for (int block = 0; block < kCatalogueBlocks; ++block) {
      const QString text = RawText(block, id);
      EXPECT_FALSE(text.contains(QLatin1String("Windows"))) << "message " << id << " block " << block;
      EXPECT_FALSE(text.contains(QLatin1String(".exe"))) << "message " << id << " block " << block;
    }
}

// The quoted Czech texts are the Czech entries of the table, except where a
// text named a place or a way of doing things that exists only on Windows
// (242: a .pfx is installed by double-clicking it there, imported here).
TEST(Catalogue, CzechTextsMatchTheQuotedOnes) {
  // These ids must differ from the quoted Czech, and each of them must appear in the quotes file.
  const QSet<int> platformAdapted = {89, 118, 242, 376, 562};
  QFile quotes(SourceDir() + QStringLiteral("/tests/app/data/czech_quotes.tsv"));
  ASSERT_TRUE(quotes.open(QIODevice::ReadOnly | QIODevice::Text));
  int checked = 0;
  QSet<int> adaptedSeen;
  while (!quotes.atEnd()) {
    // Each line is id, mode and text; chopped(1) drops the line end that text mode has turned into
    // a single "\n".
    const QStringList fields = QString::fromUtf8(quotes.readLine()).chopped(1).split(u'\t');
    ASSERT_EQ(fields.size(), 3);
    const int id = fields[0].toInt();
    QString quoted = fields[2];
    // The file writes line breaks as the four characters backslash r backslash n; they become a
    // real CR LF before comparing.
    quoted.replace(QLatin1String("\\r\\n"), QLatin1String("\r\n"));
    const QString text = MsgTextIn(TLanguage::lgCS, id);
    if (platformAdapted.contains(id)) {
      adaptedSeen << id;
      EXPECT_NE(text, quoted) << "message " << id;
      continue;
    }
    // In "prefix" mode the catalogue text only has to start with the quote; otherwise it must
    // match it exactly.
    if (fields[1] == QLatin1String("prefix"))
      EXPECT_TRUE(text.startsWith(quoted)) << "message " << id << ": " << text.toStdString();
    else
      EXPECT_EQ(text, quoted) << "message " << id;
    ++checked;
  }
  EXPECT_GT(checked, 500);
  EXPECT_EQ(adaptedSeen, platformAdapted);
}

TEST(Catalogue, CountSelectsTheCzechForm) {
  const struct {
    long long Count;
    int Form;
  } cases[] = {{0, 2}, {1, 0}, {2, 1}, {4, 1}, {5, 2}, {22, 2}, {-1, 2}, {1000000, 2}};
  // Form 0 is for exactly 1, form 1 for 2 to 4, and form 2 for everything else, including 0,
  // negatives and 22.
  for (const auto &c : cases) EXPECT_EQ(CountForm(c.Count), c.Form) << c.Count;

  SetLanguage(TLanguage::lgCS);
  // MsgCounted picks the form for the count, while MsgText at 462 returns form 0.
  EXPECT_EQ(Format(MsgCounted(msg::kNPage, 1), {1}), QStringLiteral("1 stránka"));
  EXPECT_EQ(Format(MsgCounted(msg::kNPage, 3), {3}), QStringLiteral("3 stránky"));
  EXPECT_EQ(Format(MsgCounted(msg::kNPage, 22), {22}), QStringLiteral("22 stránek"));
  EXPECT_EQ(MsgText(msg::kNPage), QStringLiteral("%d stránka"));
  SetLanguage(TLanguage::lgSK);
  EXPECT_EQ(MsgText(msg::kNPage), QStringLiteral("%d strana"));
  EXPECT_EQ(Format(MsgCounted(msg::kNPage, 5), {5}), QStringLiteral("5 strán"));
}

TEST(Catalogue, LanguagesUseTheirOwnBlock) {
  const struct {
    TLanguage Language;
    const char *Caption;
    const char *Yes;
  } cases[] = {{TLanguage::lgCS, "Dotaz", "&Ano"},
               {TLanguage::lgSK, "Otázka", "&Áno"},
               {TLanguage::lgPL, "Pytanie", "&Tak"},
               {TLanguage::lgEN, "Confirmation", "&Yes"}};
  for (const auto &c : cases) {
    // The language is global state, so each case reads back what it set.
    SetLanguage(c.Language);
    EXPECT_EQ(CurrentLanguage(), c.Language);
    EXPECT_EQ(MsgText(msg::kConfirmation), QString::fromUtf8(c.Caption));
    EXPECT_EQ(MsgText(msg::kYes), QString::fromUtf8(c.Yes));
  }
}

TEST(Catalogue, IdentifierOutsideTheTableIsRefused) {
  // Ids below 0 or above kLastMsgId throw EArgumentError; kLastMsgId itself is accepted.
  for (int id : {-1, kLastMsgId + 1, 65535}) EXPECT_THROW(MsgText(id), EArgumentError) << id;
  EXPECT_NO_THROW(MsgText(msg::kKorvanePdfEditor));
  EXPECT_NO_THROW(MsgText(kLastMsgId));
  // An unused place inside the range yields an empty text rather than an exception.
  EXPECT_EQ(MsgText(msg::kAbout - 1), QString());  // an unused place
}

TEST(Catalogue, SetLanguageRelabelsTheCrashReport) {
  for (TLanguage language : kLanguages) {
    SetLanguage(language);
    const QStringList texts = CrashReportTexts();
    // Messages 594 to 621 inclusive, 28 texts, with texts[i] taken from kTheApplicationHasRun + i.
    ASSERT_EQ(texts.size(), 621 - 594 + 1);  // the crash report's messages
    for (int i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], MsgTextIn(language, msg::kTheApplicationHasRun + i));
  }
  SetLanguage(TLanguage::lgEN);
  // Index 599 - 594 = 5 is the close-button text.
  EXPECT_EQ(CrashReportTexts()[599 - 594], QStringLiteral("Close application"));
  SetLanguage(TLanguage::lgCS);
  EXPECT_EQ(CrashReportTexts()[599 - 594], QStringLiteral("Zavřít program"));
}

TEST(Catalogue, SettingsLoadAppliesTheLanguageToTheCrashReport) {
  // The texts are cleared before and after switching to Polish, so only Load can fill them again.
  SetCrashReportTexts({});
  SetLanguage(TLanguage::lgPL);
  SetCrashReportTexts({});
  TSettings settings;
  settings.SetLanguageSetting(QStringLiteral("sk"));
  settings.Save();
  TSettings loaded;
  // Loading a fresh TSettings applies the saved "sk" both to the language and to the crash-report
  // texts.
  loaded.Load();
  EXPECT_EQ(CurrentLanguage(), TLanguage::lgSK);
  ASSERT_FALSE(CrashReportTexts().isEmpty());
  EXPECT_EQ(CrashReportTexts().front(), MsgTextIn(TLanguage::lgSK, msg::kTheApplicationHasRun));
}

// "auto" follows the session's locale: Czech, Slovak and Polish map to
// themselves, every other language (German, say) to English.
TEST(Catalogue, AutomaticLanguageFollowsTheLocale) {
  const struct {
    const char *Language;  // LANGUAGE
    const char *Lang;      // LANG
    TLanguage Expected;
  } cases[] = {{"", "en_US.UTF-8", TLanguage::lgEN}, {"", "de_DE.UTF-8", TLanguage::lgEN},
               {"", "sk_SK.UTF-8", TLanguage::lgSK}, {"", "cs_CZ.UTF-8", TLanguage::lgCS},
               {"", "pl_PL.UTF-8", TLanguage::lgPL}, {"sk:cs", "de_DE.UTF-8", TLanguage::lgSK},
               {"de", "cs_CZ.UTF-8", TLanguage::lgEN}, {"", "C", TLanguage::lgEN}};
  // With LC_ALL and LC_MESSAGES unset, only LANGUAGE and LANG decide the outcome.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  for (const auto &c : cases) {
    setenv("LANGUAGE", c.Language, 1);
    setenv("LANG", c.Lang, 1);
    // Starting each case from Polish, a language that no case expects, shows that "auto" really
    // changed the language.
    SetLanguage(TLanguage::lgPL);
    TSettings settings;
    settings.SetLanguageSetting(QStringLiteral("auto"));
    // With "de" before cs_CZ the result is English, so LANGUAGE outranks LANG; with "sk:cs" its
    // first entry wins.
    EXPECT_EQ(SystemLanguage(), c.Expected) << c.Language << " " << c.Lang;
    EXPECT_EQ(settings.Language(), c.Expected) << c.Language << " " << c.Lang;
    EXPECT_EQ(CurrentLanguage(), c.Expected) << c.Language << " " << c.Lang;
  }
  setenv("LANGUAGE", "", 1);
  setenv("LANG", "en_GB.UTF-8", 1);
  // A set LC_ALL outranks LANG: Slovak is chosen despite en_GB.
  setenv("LC_ALL", "sk_SK.UTF-8", 1);
  EXPECT_EQ(SystemLanguage(), TLanguage::lgSK);
}
