/*
 * Turns a command line into batch work and reports it. One static table of commands and their
 * options drives the parser, the help texts, the manual page and the bash completion, so all four
 * list the same options. Parse fills a TParsed, then BuildJob and FillOptions turn it into a
 * TBatchJob. RunBatchCommand narrows the files to a shard and skips up-to-date outputs. It runs
 * the rest serially through RunBatchJob or in worker processes, and TInOrder passes the results to
 * TRunReport in file order. Usage errors are thrown as TUsageError and end with exit status 2;
 * verify bypasses the batch engine through RunVerify, and a worker rebuilds its job from
 * WorkerArgs and the secret its parent read.
 */
#include "uBatchCli.h"

#include "uBatch.h"
#include "uBatchWorkers.h"
#include "uDateDisplay.h"
#include "uErrors.h"
#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uOpenSsl.h"
#include "uPdfVerify.h"
#include "uSettings.h"
#include "uTrustList.h"
#include "uCert.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QCoreApplication>
#include <QThread>
#include <QTextStream>

#include <openssl/err.h>
#include <openssl/pkcs12.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#ifndef KORVANE_VERSION
// Used when the build defines no version; it appears in the --version line and in the manual page
// header.
#define KORVANE_VERSION "0"
#endif

namespace {

// A usage error: the message is ready for the user; nothing is processed.
struct TUsageError {
  // Thrown by the parsing and filling helpers and caught only in RunBatchCommandLine (exit status
  // 2) and in JobFromArgs (rethrown as EArgumentError).
  QString Message;
};

// One option of a command, as the parser matches it and as the help, the manual page and the
// completion list it.
struct TOptionSpec {
  QString Name;   // "--dpi"
  QString Value;  // what the value is called in the help; empty for a flag
  // Written after the name column in the help, and as the paragraph under the option in the manual
  // page.
  QString Help;
};

// ckBatch commands build a TBatchJob and go to the batch engine; ckPending ones go to RunPending,
// which runs verify and reports any other as not available.
enum class TCmdKind { ckBatch, ckPending };

struct TCommandSpec {
  QString Name;
  // Read only together with Kind ckBatch: CommonOptions, BatchCommandName and JobFromArgs all
  // check the kind first, so the value given to a pending command changes nothing.
  TBatchOp Op = boMerge;
  TCmdKind Kind = TCmdKind::ckBatch;
  QString Summary;
  QList<TOptionSpec> Options;
};

// The order matters: PositionValue turns a name's index in this list into a TStampPosition, so the
// list follows that enum's order (center is index 4); the help, manual page and completion print
// the same list.
const QString kPositions = QStringLiteral(
    "top-left, top-center, top-right, middle-left, center, middle-right, bottom-left, bottom-center, bottom-right");

// Both options are offered together; when both are given, ReadSecret reads the file and ignores
// the variable.
QList<TOptionSpec> PasswordOptions(const QString &what) {
  return {{QStringLiteral("--password-file"), QStringLiteral("FILE"), QStringLiteral("read ") + what +
                                                                          QStringLiteral(" from the first line of FILE")},
          {QStringLiteral("--password-env"), QStringLiteral("NAME"),
           QStringLiteral("read ") + what + QStringLiteral(" from the environment variable NAME")}};
}

const QList<TCommandSpec> &Commands() {
  // Built once, on the first call; FindCommand hands out pointers into this list, which stay valid
  // because it never changes afterwards. The entry order is the order of the general help, the
  // manual page and the completion.
  static const QList<TCommandSpec> commands = [] {
    // Option names and value words are taken as Latin-1, help texts as UTF-8.
    const auto opt = [](const char *name, const char *value, const char *help) {
      return TOptionSpec{QString::fromLatin1(name), QString::fromLatin1(value), QString::fromUtf8(help)};
    };
    QList<TCommandSpec> list;
    list << TCommandSpec{QStringLiteral("merge"), boMerge, TCmdKind::ckBatch,
                         QStringLiteral("Merge all files into one PDF, in the order given."),
                         {opt("--name", "NAME", "output file name without .pdf (default: the program's word for merged)")}};
    // FillSplit requires exactly one of these four options.
    list << TCommandSpec{
        QStringLiteral("split"), boSplit, TCmdKind::ckBatch,
        QStringLiteral("Split each file into parts (one mode required)."),
        {opt("--every", "N", "a part every N pages"), opt("--bookmarks", "", "a part at every top-level bookmark"),
         opt("--odd-even", "", "odd pages and even pages"),
         opt("--ranges", "RANGES", "custom parts, e.g. \"1-3, 4-6, 7\"")}};
    list << TCommandSpec{QStringLiteral("stamp"), boStamp, TCmdKind::ckBatch,
                         QStringLiteral("Stamp a picture on every page."),
                         {opt("--image", "FILE", "the picture (JPEG, PNG, BMP) (required)"),
                          opt("--position", "POS", "where on the page (default bottom-right)"),
                          opt("--size", "PERCENT", "width in percent of the page width, 5..100 (default 25)")}};
    list << TCommandSpec{QStringLiteral("numbers"), boNumber, TCmdKind::ckBatch,
                         QStringLiteral("Number the pages."),
                         {opt("--format", "TEXT", "{n} page number, {z} page count, {datum} date, {soubor} file name "
                                                  "(default \"{n}\")"),
                          opt("--position", "POS", "where on the page (default bottom-center)"),
                          opt("--font-size", "N", "points, 4..96 (default 11)"),
                          opt("--start", "N", "number of the first page (default 1)"),
                          opt("--skip-first", "", "leave the first page without a number")}};
    list << TCommandSpec{QStringLiteral("header"), boHeader, TCmdKind::ckBatch,
                         QStringLiteral("Add a header and footers (placeholders as for numbers)."),
                         {opt("--header", "TEXT", "header line"), opt("--footer", "TEXT", "footer line"),
                          opt("--footer2", "TEXT", "second footer line"),
                          opt("--header-position", "POS", "default top-center"),
                          opt("--footer-position", "POS", "default bottom-center"),
                          opt("--footer2-position", "POS", "default bottom-center"),
                          opt("--font-size", "N", "points, 4..96 (default 10)"),
                          opt("--start", "N", "number of the first page (default 1)"),
                          opt("--skip-first", "", "leave the first page without header and footers")}};
    // FillWatermark requires exactly one of --text and --image.
    list << TCommandSpec{QStringLiteral("watermark"), boWatermark, TCmdKind::ckBatch,
                         QStringLiteral("Put a text or a picture across every page (one of --text, --image)."),
                         {opt("--text", "TEXT", "watermark text"), opt("--image", "FILE", "watermark picture"),
                          opt("--font-size", "N", "points; 0 = from the text's length (default 0)"),
                          opt("--color", "RRGGBB", "text colour (default 808080)"),
                          opt("--opacity", "N", "0..255 (default 64)"),
                          opt("--horizontal", "", "level text instead of diagonal"),
                          opt("--size", "PERCENT", "picture width in percent of the page, 5..100 (default 60)")}};
    // Assembled as a list so that the shared password options sit right after --p12; FillSign
    // reads that password as required.
    QList<TOptionSpec> sign{opt("--p12", "FILE", "PKCS#12 file with the certificate and its key (required)")};
    sign << PasswordOptions(QStringLiteral("the key's password"));
    sign << opt("--invisible", "", "an invisible signature") << opt("--position", "POS", "default bottom-right")
         << opt("--name", "TEXT", "signer's name shown (default: the certificate's name)")
         << opt("--timestamp", "URL", "time-stamp server; without an answer the file is signed without")
         << opt("--lock", "", "permit no changes after signing")
         << opt("--lt", "", "long-term: append the chains and revocation answers (/DSS)")
         << opt("--lta", "", "as --lt, then a document time stamp from the --timestamp server");
    list << TCommandSpec{QStringLiteral("sign"), boSign, TCmdKind::ckBatch,
                         QStringLiteral("Sign each file with a certificate (visible signatures on page 1)."), sign};
    // Here FillOptions requires one of --lt and --lta, unlike sign, where both may be left out.
    list << TCommandSpec{QStringLiteral("extend"), boExtend, TCmdKind::ckBatch,
                         QStringLiteral("Append validation data to files signed earlier (one of --lt, --lta); "
                                        "every signature stays valid."),
                         {opt("--lt", "", "the chains and revocation answers of every signature (/DSS)"),
                          opt("--lta", "", "as --lt, then a document time stamp over everything"),
                          opt("--timestamp", "URL", "time-stamp server (required with --lta)")}};
    QList<TOptionSpec> protect = PasswordOptions(QStringLiteral("the document password"));
    protect << opt("--flatten", "", "flatten the filled form first");
    // The password is optional for protect: without one a file is only flattened or copied.
    list << TCommandSpec{QStringLiteral("protect"), boProtect, TCmdKind::ckBatch,
                         QStringLiteral("Lock each file with a password (AES-256)."), protect};
    list << TCommandSpec{QStringLiteral("shrink"), boShrink, TCmdKind::ckBatch,
                         QStringLiteral("Reduce the file size by resampling images."),
                         {opt("--dpi", "N", "target image resolution, 36..600 (default 150)"),
                          opt("--quality", "Q", "JPEG quality, 1..100 (default 75)")}};
    list << TCommandSpec{QStringLiteral("flatten"), boFlatten, TCmdKind::ckBatch,
                         QStringLiteral("Flatten filled forms into the page content."), {}};
    list << TCommandSpec{QStringLiteral("rotate"), boRotate, TCmdKind::ckBatch,
                         QStringLiteral("Rotate every page clockwise."),
                         {opt("--angle", "DEG", "90, 180 or 270 (default 90)")}};
    list << TCommandSpec{QStringLiteral("to-images"), boToImages, TCmdKind::ckBatch,
                         QStringLiteral("Save every page as an image NAME-01.png, NAME-02.png, ..."),
                         {opt("--format", "FMT", "png, jpg or tiff (default png)"),
                          opt("--dpi", "N", "resolution, 36..1200 (default 150)")}};
    list << TCommandSpec{QStringLiteral("from-images"), boFromImages, TCmdKind::ckBatch,
                         QStringLiteral("Combine pictures (JPEG, PNG, BMP) into one PDF, a page each."),
                         {opt("--name", "NAME", "output file name without .pdf (default: the program's word for merged)")}};
    list << TCommandSpec{QStringLiteral("to-text"), boToText, TCmdKind::ckBatch,
                         QStringLiteral("Extract the text of each file into NAME.txt (UTF-8)."), {}};
    // A pending command: its Kind keeps it out of the batch paths, and CommonOptions gives it only
    // --json and --help.
    list << TCommandSpec{QStringLiteral("verify"), boMerge, TCmdKind::ckPending,
                         QStringLiteral("Print each signature's verdict; exit 0 when every signature is valid, "
                                        "3 when one is not or a file has none."),
                         {opt("--online", "", "check revocation online"),
                          opt("--refresh-lists", "",
                              "download the EU trusted lists first and report what came (FILE may then be left out)")}};
    QList<TOptionSpec> ocr{opt("--lang", "LANG", "tesseract language models, e.g. ces or ces+eng (default ces)"),
                           opt("--mode", "MODE",
                               "auto: scanned pages, also those with a page number or stamp of text; skip-text: "
                               "only pages without any text; force: every page (default auto)")};
    // Here the password opens a locked source; ReadSecret treats it as optional.
    ocr << PasswordOptions(QStringLiteral("the password that opens a locked file"));
    list << TCommandSpec{QStringLiteral("ocr"), boOcr, TCmdKind::ckBatch,
                         QStringLiteral("Make scans searchable: a text layer under the scanned pages of PDF files, and "
                                        "a searchable PDF from pictures (JPEG, PNG, every page of a TIFF). Turned pages "
                                        "are read upright; protection is kept. Exit 3 when pages needed reading and "
                                        "none was read."),
                         ocr};
    list << TCommandSpec{QStringLiteral("redact"), boRedact, TCmdKind::ckBatch,
                         QStringLiteral("Remove every occurrence of a text for good (a file without it fails)."),
                         {opt("--search", "TEXT", "the text to remove (required)"),
                          opt("--white", "", "white boxes instead of black")}};
    return list;
  }();
  return commands;
}

const TCommandSpec *FindCommand(const QString &name) {
  for (const TCommandSpec &spec : Commands())
    if (spec.Name == name) return &spec;
  return nullptr;
}

// Options every command takes.
QList<TOptionSpec> CommonOptions(const TCommandSpec &spec) {
  QList<TOptionSpec> common;
  // verify writes no files, so it gets none of the output or run options.
  if (spec.Name != QLatin1String("verify")) {
    common << TOptionSpec{QStringLiteral("--output"), QStringLiteral("DIR"),
                          QStringLiteral("output folder, made when missing (required; short -o)")};
    // Combining commands name their single output with their own --name option instead of a
    // suffix.
    if (spec.Kind == TCmdKind::ckBatch && !IsCombiningOp(spec.Op))
      common << TOptionSpec{QStringLiteral("--suffix"), QStringLiteral("TEXT"),
                            QStringLiteral("added to each output name (default: the program's word for edited)")};
    // The run options apply only to per-file commands: RunFiles hands only those to worker
    // processes, and UpToDate skips only commands that write one output per file.
    if (spec.Kind == TCmdKind::ckBatch && !IsCombiningOp(spec.Op))
      common << TOptionSpec{QStringLiteral("--jobs"), QStringLiteral("N"),
                            QStringLiteral("files at once, each in a worker process of its own (default: the number "
                                           "of cores)")}
             << TOptionSpec{QStringLiteral("--resume"), {},
                            QStringLiteral("skip files whose output exists and is newer than the file (for commands "
                                           "that write one file per file)")}
             << TOptionSpec{QStringLiteral("--shard"), QStringLiteral("I/N"),
                            QStringLiteral("only the I-th of N parts of the files (by name), for runs spread over "
                                           "machines")};
    // Only commands that change a file's bytes offer it, following OpBreaksSignatures; sign,
    // extend and the exports never refuse a signed file.
    if (spec.Kind == TCmdKind::ckBatch && OpBreaksSignatures(spec.Op))
      common << TOptionSpec{QStringLiteral("--invalidate-signatures"), {},
                            QStringLiteral("process signed files too (their signatures become invalid); without it "
                                           "they fail and stay as they are")};
  }
  // Every command, verify included, ends its option list with these two.
  common << TOptionSpec{QStringLiteral("--json"), {}, QStringLiteral("print a machine-readable summary")}
         << TOptionSpec{QStringLiteral("--help"), {}, QStringLiteral("show this help")};
  return common;
}

QString GeneralHelp() {
  QString text = QStringLiteral(
      "Usage: korvane-batch COMMAND [OPTIONS] -o OUTDIR FILE...\n"
      "Applies one operation to many PDF files without a window. Sources are never changed.\n\nCommands:\n");
  // A field width of -13 pads each name on the right to 13 characters, so the summaries line up in
  // one column; the longest name, from-images, fits.
  for (const TCommandSpec &spec : Commands()) text += QStringLiteral("  %1%2\n").arg(spec.Name, -13).arg(spec.Summary);
  text += QStringLiteral(
      "\nkorvane-batch COMMAND --help shows the options of a command; korvane-batch --version the version.\n"
      "Positions: %1.\n"
      "Exit status: 0 all files done, 2 bad usage, 3 some files failed.\n")
              .arg(kPositions);
  return text;
}

QString CommandHelp(const TCommandSpec &spec) {
  // verify's synopsis has no -o OUTDIR, matching CommonOptions, which gives it no --output.
  QString text = QStringLiteral("Usage: korvane-batch %1 [OPTIONS]%2 FILE...\n%3\n\nOptions:\n")
                     .arg(spec.Name, spec.Name == QLatin1String("verify") ? QString() : QStringLiteral(" -o OUTDIR"),
                          spec.Summary);
  // The command's own options come first, then the common ones; the name and its value word fill a
  // left-aligned column of 26 characters, e.g. "--font-size N".
  for (const TOptionSpec &o : spec.Options + CommonOptions(spec))
    text += QStringLiteral("  %1%2\n").arg(o.Name + (o.Value.isEmpty() ? QString() : u' ' + o.Value), -26).arg(o.Help);
  // The list of position names is added only when one of the command's own options ends in
  // "position", as for stamp, numbers, header and sign.
  const bool positions = std::any_of(spec.Options.cbegin(), spec.Options.cend(),
                                     [](const TOptionSpec &o) { return o.Name.endsWith(QLatin1String("position")); });
  if (positions)
    text += QStringLiteral("\nPOS is one of %1.\n").arg(kPositions);
  return text;
}

// ---- manual page and completion -----------------------------------------------------------------

// Text for a roff line: backslashes and hyphens escaped, no control word at
// the start of a line.
QString Roff(QString text) {
  // Backslashes are escaped before hyphens: in the other order, the backslash just put before each
  // hyphen would itself become \e. E.g. a-b\c becomes a\-b\ec.
  text.replace(u'\\', QStringLiteral("\\e")).replace(u'-', QStringLiteral("\\-"));
  // A line starting with a dot or an apostrophe would be read as a request; the zero-width \& in
  // front keeps it as text.
  if (text.startsWith(u'.') || text.startsWith(u'\'')) text.prepend(QStringLiteral("\\&"));
  return text;
}

QString RoffOptions(const TCommandSpec &spec) {
  QString text;
  for (const TOptionSpec &o : spec.Options + CommonOptions(spec)) {
    // .TP starts a tagged paragraph: the option name in bold, its value word in italics on the
    // same tag line, then the help as the paragraph.
    text += QStringLiteral(".TP\n\\fB%1\\fR").arg(Roff(o.Name));
    if (!o.Value.isEmpty()) text += QStringLiteral(" \\fI%1\\fR").arg(Roff(o.Value));
    text += u'\n' + Roff(o.Help) + u'\n';
  }
  return text;
}

// The words the completion offers for a command: every option name of its help, plus the short -o
// wherever --output exists.
QString OptionWords(const TCommandSpec &spec) {
  QStringList words;
  for (const TOptionSpec &o : spec.Options + CommonOptions(spec)) words << o.Name;
  if (spec.Name != QLatin1String("verify")) words << QStringLiteral("-o");
  return words.join(u' ');
}

// ---- parsing ----------------------------------------------------------------------------------

struct TParsed {
  const TCommandSpec *Spec = nullptr;
  // Keyed by the long name (-o is stored as --output); a repeated option keeps its last value.
  QHash<QString, QString> Values;  // option name -> value ("1" for a flag)
  QStringList Files;
  // When set, ReadSecret returns it before looking at --password-file or --password-env, so a
  // worker does not read the secret itself.
  std::optional<QString> PipedSecret;  // a worker's: the secret its parent read
  bool Has(const QString &name) const { return Values.contains(name); }
  QString Value(const QString &name, const QString &fallback = {}) const { return Values.value(name, fallback); }
};

// These three helpers never return, so callers carry on as if the check had passed; Missing reads
// parsed.Spec, which must already be set.
[[noreturn]] void Unknown(const QString &arg) { throw TUsageError{Format(MsgText(batchmsg::kUnknownArgument), {arg})}; }
[[noreturn]] void BadValue(const QString &option, const QString &value) {
  throw TUsageError{Format(MsgText(batchmsg::kBadValue), {option, value})};
}
[[noreturn]] void Missing(const TParsed &parsed, const QString &what) {
  throw TUsageError{Format(MsgText(batchmsg::kMissing), {what, parsed.Spec->Name})};
}

// Matches --password, -p and --password=VALUE; Parse refuses them with their own message before
// looking the option up.
bool IsPasswordArgument(const QString &name) {
  return name == QLatin1String("--password") || name == QLatin1String("-p") ||
         name.startsWith(QLatin1String("--password="));
}

TParsed Parse(const TCommandSpec &spec, const QStringList &args) {
  TParsed parsed;
  parsed.Spec = &spec;
  const QList<TOptionSpec> options = spec.Options + CommonOptions(spec);
  // Set by a bare --: from then on every argument is a file, even one that starts with a dash.
  bool filesOnly = false;
  for (int i = 0; i < args.size(); ++i) {
    QString arg = args[i];
    // A lone - is taken as a file name, not as an option.
    if (filesOnly || !arg.startsWith(u'-') || arg == QLatin1String("-")) {
      parsed.Files << arg;
      continue;
    }
    if (arg == QLatin1String("--")) {
      filesOnly = true;
      continue;
    }
    // Checked before the -o mapping and the lookup, so a password argument gets its own message
    // instead of the unknown-argument one.
    if (IsPasswordArgument(arg)) throw TUsageError{MsgText(batchmsg::kPasswordArgument)};
    if (arg == QLatin1String("-o")) arg = QStringLiteral("--output");
    QString value;
    bool inlineValue = false;
    // Only long options split at the first =, so --name=a=b gives the value a=b; -o=x stays whole
    // and then fails as unknown.
    if (const qsizetype eq = arg.indexOf(u'='); eq > 0 && arg.startsWith(QLatin1String("--"))) {
      value = arg.mid(eq + 1);
      arg.truncate(eq);
      inlineValue = true;
    }
    // Looked up among this command's options only, so an option that belongs to another command,
    // such as --dpi for merge, is unknown here.
    const auto found = std::find_if(options.cbegin(), options.cend(), [&arg](const TOptionSpec &o) { return o.Name == arg; });
    if (found == options.cend()) Unknown(arg);
    // A flag takes no value: --lock=1 is refused, and a flag given plainly is stored as "1".
    if (found->Value.isEmpty()) {
      if (inlineValue) BadValue(arg, value);
      parsed.Values.insert(arg, QStringLiteral("1"));
      continue;
    }
    // A separate value is the next argument as it stands, even if it starts with a dash (--name -x
    // gives -x); with no argument left, Missing names the option and its value word.
    if (!inlineValue) {
      if (i + 1 >= args.size()) Missing(parsed, arg + u' ' + found->Value);
      value = args[++i];
    }
    parsed.Values.insert(arg, value);
  }
  return parsed;
}

// The fallback is returned unchecked. A given value is trimmed, must be a whole number and must
// lie in low..high inclusive, or BadValue shows the raw text; --dpi 700 for shrink fails.
int IntValue(const TParsed &parsed, const QString &name, int fallback, int low, int high) {
  if (!parsed.Has(name)) return fallback;
  bool ok = false;
  const int value = parsed.Value(name).trimmed().toInt(&ok);
  if (!ok || value < low || value > high) BadValue(name, parsed.Value(name));
  return value;
}

TStampPosition PositionValue(const TParsed &parsed, const QString &name, TStampPosition fallback) {
  if (!parsed.Has(name)) return fallback;
  const QStringList names = kPositions.split(QStringLiteral(", "));
  // Case and surrounding spaces are ignored: " Center " gives index 4.
  const qsizetype index = names.indexOf(parsed.Value(name).trimmed().toLower());
  if (index < 0) BadValue(name, parsed.Value(name));
  return static_cast<TStampPosition>(index);
}

// An empty value counts as missing; a folder or an absent path is a bad value. The returned path
// is absolute.
QString ExistingFile(const TParsed &parsed, const QString &name) {
  const QString path = parsed.Value(name);
  if (path.isEmpty()) Missing(parsed, name);
  if (!QFileInfo(path).isFile()) BadValue(name, path);
  return QFileInfo(path).absoluteFilePath();
}

// A secret from --password-file (its first line) or --password-env; empty
// when neither is given and it is optional.
QString ReadSecret(const TParsed &parsed, bool required) {
  // A worker's piped secret comes first; otherwise --password-file wins over --password-env when
  // both are given.
  if (parsed.PipedSecret) return *parsed.PipedSecret;
  if (parsed.Has(QStringLiteral("--password-file"))) {
    QFile file(parsed.Value(QStringLiteral("--password-file")));
    if (!file.open(QIODevice::ReadOnly)) BadValue(QStringLiteral("--password-file"), file.fileName());
    // Only the first line is read, and every trailing \n and \r is cut, so a CRLF ending is
    // dropped too; an empty file gives an empty secret.
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    return QString::fromUtf8(line);
  }
  if (parsed.Has(QStringLiteral("--password-env"))) {
    const QString name = parsed.Value(QStringLiteral("--password-env"));
    // An empty or unset variable name is a bad value.
    if (name.isEmpty() || !qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
      BadValue(QStringLiteral("--password-env"), name);
    return qEnvironmentVariable(name.toLocal8Bit().constData());
  }
  // For an optional secret (protect, ocr), an empty string means none was given.
  if (required) Missing(parsed, QStringLiteral("--password-file / --password-env"));
  return {};
}

// ---- filling the job --------------------------------------------------------------------------

void FillSplit(const TParsed &p, TBatchJob &job) {
  // Counts the modes given; none, or more than one, is reported as a missing mode, so --every 2
  // --odd-even fails.
  const int modes = int(p.Has(QStringLiteral("--every"))) + int(p.Has(QStringLiteral("--bookmarks"))) +
                    int(p.Has(QStringLiteral("--odd-even"))) + int(p.Has(QStringLiteral("--ranges")));
  if (modes != 1) Missing(p, QStringLiteral("--every / --bookmarks / --odd-even / --ranges"));
  if (p.Has(QStringLiteral("--every"))) {
    job.Split.Mode = TSplitMode::smEveryN;
    // With --every given, its value must lie in 1..100000; the fallback 1 is never used because
    // the option is present.
    job.Split.PagesPer = IntValue(p, QStringLiteral("--every"), 1, 1, 100000);
  } else if (p.Has(QStringLiteral("--bookmarks"))) {
    job.Split.Mode = TSplitMode::smBookmarks;
  } else if (p.Has(QStringLiteral("--odd-even"))) {
    job.Split.Mode = TSplitMode::smOddEven;
  } else {
    job.Split.Mode = TSplitMode::smRanges;
    // The ranges text is stored unchecked here; a split plan that yields no parts later fails the
    // file.
    job.Split.Ranges = p.Value(QStringLiteral("--ranges"));
  }
}

void FillWatermark(const TParsed &p, TBatchJob &job) {
  TWatermarkChoice &w = job.Watermark;
  // Giving both --text and --image, or neither, is refused.
  if (p.Has(QStringLiteral("--text")) == p.Has(QStringLiteral("--image"))) Missing(p, QStringLiteral("--text / --image"));
  if (p.Has(QStringLiteral("--image"))) {
    w.ImageFile = ExistingFile(p, QStringLiteral("--image"));
  } else {
    // The text is trimmed; a text made only of spaces is a bad value.
    w.Text = p.Value(QStringLiteral("--text")).trimmed();
    if (w.Text.isEmpty()) BadValue(QStringLiteral("--text"), p.Value(QStringLiteral("--text")));
  }
  // 0 is allowed: per the help, the size then follows from the text's length.
  w.FontSize = IntValue(p, QStringLiteral("--font-size"), 0, 0, 400);
  // The fallbacks for opacity and picture size are TWatermarkChoice's own initial values.
  w.Alpha = static_cast<std::uint8_t>(IntValue(p, QStringLiteral("--opacity"), w.Alpha, 0, 255));
  w.Diagonal = !p.Has(QStringLiteral("--horizontal"));
  w.SizePercent = IntValue(p, QStringLiteral("--size"), w.SizePercent, 5, 100);
  if (p.Has(QStringLiteral("--color"))) {
    // A # anywhere is removed; exactly six hex digits are then required.
    const QString text = p.Value(QStringLiteral("--color")).trimmed().remove(u'#');
    bool ok = false;
    const unsigned rgb = text.toUInt(&ok, 16);
    if (!ok || text.size() != 6) BadValue(QStringLiteral("--color"), p.Value(QStringLiteral("--color")));
    // Swaps the first and third bytes: --color FF8000 gives 0x0080FF, so the red byte ends up
    // lowest; grey 808080 is unchanged.
    w.Color = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
  }
}

void FillHeader(const TParsed &p, TBatchJob &job) {
  THeaderFooter &h = job.Header;
  h.Header = p.Value(QStringLiteral("--header"));
  h.Footer = p.Value(QStringLiteral("--footer"));
  h.Footer2 = p.Value(QStringLiteral("--footer2"));
  // At least one of the three lines must hold more than spaces.
  if ((h.Header + h.Footer + h.Footer2).trimmed().isEmpty()) Missing(p, QStringLiteral("--header / --footer"));
  h.HeaderPos = PositionValue(p, QStringLiteral("--header-position"), spTopCenter);
  h.FooterPos = PositionValue(p, QStringLiteral("--footer-position"), spBottomCenter);
  h.Footer2Pos = PositionValue(p, QStringLiteral("--footer2-position"), spBottomCenter);
  h.FontSize = IntValue(p, QStringLiteral("--font-size"), 10, 4, 96);
  // The first page number may be zero or negative, within a million either way.
  h.StartAt = IntValue(p, QStringLiteral("--start"), 1, -1000000, 1000000);
  h.SkipFirst = p.Has(QStringLiteral("--skip-first"));
}

// The certificate of a PKCS#12 file opened with password; its key is
// opened again with the same password when a file is signed.
TCertHandle LoadSigningCertificate(const QString &path, const QString &password) {
  // Three failures, each a usage error: the file is not PKCS#12, the password does not open it, or
  // it holds no key or no certificate.
  korvane::ssl::TPkcs12 p12 = korvane::ssl::ReadPkcs12(path);
  if (!p12) throw TUsageError{MsgText(msg::kSignImportNotPkcs12)};
  const korvane::ssl::TPkcs12Key opened = korvane::ssl::OpenPkcs12(p12.get(), password);
  if (!opened.Opened) throw TUsageError{MsgText(msg::kIncorrectPasswordTryAgain)};
  if (!opened.Key || !opened.Cert) throw TUsageError{MsgText(msg::kSignImportNoKey)};
  return TCertHandle(opened.Cert.get(), QFileInfo(path).absoluteFilePath());
}

// --lt or --lta (one of them when required); --lta needs a --timestamp server.
TLongTerm LongTermValue(const TParsed &p, bool required) {
  const bool lt = p.Has(QStringLiteral("--lt")), lta = p.Has(QStringLiteral("--lta"));
  // Giving both is refused first, before the requirement and the server check.
  if (lt && lta) BadValue(QStringLiteral("--lt"), QStringLiteral("--lta"));
  if (required && !lt && !lta) Missing(p, QStringLiteral("--lt / --lta"));
  // A --timestamp value made only of spaces counts as absent for --lta.
  if (lta && p.Value(QStringLiteral("--timestamp")).trimmed().isEmpty()) Missing(p, QStringLiteral("--timestamp URL"));
  return lta ? TLongTerm::Lta : lt ? TLongTerm::Lt : TLongTerm::None;
}

void FillSign(const TParsed &p, TBatchJob &job) {
  // The certificate file is checked before the secret is read, so a missing --p12 is reported
  // first.
  const QString p12 = ExistingFile(p, QStringLiteral("--p12"));
  // Shared so that the prompt set below keeps the password alive after FillSign returns.
  const auto password = std::make_shared<QString>(ReadSecret(p, true));
  TSignChoice &sign = job.Sign;
  sign.Cert = LoadSigningCertificate(p12, *password);
  // Without --name, the signer's name is the certificate's subject name.
  sign.SignerName = p.Value(QStringLiteral("--name"), CertSubjectName(sign.Cert.Cert()));
  sign.Invisible = p.Has(QStringLiteral("--invisible"));
  sign.Position = PositionValue(p, QStringLiteral("--position"), spBottomRight);
  // Timestamp follows the option's presence, not its value: --timestamp with an empty URL still
  // sets it.
  sign.Timestamp = p.Has(QStringLiteral("--timestamp"));
  sign.TsaUrl = p.Value(QStringLiteral("--timestamp"));
  sign.LockDocument = p.Has(QStringLiteral("--lock"));
  // Optional for sign: without --lt or --lta the signature gets no long-term data.
  sign.LongTerm = LongTermValue(p, false);
  // The key asks for its password once per file; a wrong one ends there.
  SetKeyPasswordPrompt([password](const QString &, bool again, TSecret &secret) {
    if (again) return false;
    const QByteArray bytes = password->toUtf8();
    secret.Assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
  });
}

void FillOptions(const TParsed &p, TBatchJob &job) {
  // Each operation reads only its own options; the rest stay at TBatchJob's defaults.
  switch (job.Op) {
  case boSplit: FillSplit(p, job); break;
  case boStamp:
    job.Stamp.ImageFile = ExistingFile(p, QStringLiteral("--image"));
    job.Stamp.Position = PositionValue(p, QStringLiteral("--position"), spBottomRight);
    job.Stamp.SizePercent = IntValue(p, QStringLiteral("--size"), 25, 5, 100);
    break;
  case boNumber:
    // The default format is TBatchJob's own; a blank format, given or not, is refused.
    job.Number.Format = p.Value(QStringLiteral("--format"), job.Number.Format);
    if (job.Number.Format.trimmed().isEmpty()) BadValue(QStringLiteral("--format"), job.Number.Format);
    job.Number.Position = PositionValue(p, QStringLiteral("--position"), job.Number.Position);
    job.Number.FontSize = IntValue(p, QStringLiteral("--font-size"), job.Number.FontSize, 4, 96);
    // --start falls back to 1 and --font-size to the job's default, both within the ranges the
    // help states.
    job.Number.StartAt = IntValue(p, QStringLiteral("--start"), 1, -1000000, 1000000);
    job.Number.SkipFirst = p.Has(QStringLiteral("--skip-first"));
    break;
  case boHeader: FillHeader(p, job); break;
  case boWatermark: FillWatermark(p, job); break;
  case boSign: FillSign(p, job); break;
  case boExtend:
    // Extend must have --lt or --lta; its server URL is trimmed here, unlike for sign.
    job.Sign.LongTerm = LongTermValue(p, true);
    job.Sign.TsaUrl = p.Value(QStringLiteral("--timestamp")).trimmed();
    // Unlike sign, a time stamp is requested only when the trimmed URL is not empty.
    job.Sign.Timestamp = !job.Sign.TsaUrl.isEmpty();
    break;
  case boProtect:
    // Optional: an empty password leaves the files unencrypted.
    job.Password = ReadSecret(p, false);
    job.Flatten = p.Has(QStringLiteral("--flatten"));
    break;
  case boShrink:
    job.Shrink.Dpi = IntValue(p, QStringLiteral("--dpi"), 150, 36, 600);
    job.Shrink.Quality = IntValue(p, QStringLiteral("--quality"), 75, 1, 100);
    break;
  case boRotate: {
    // The range lets 90..270 through, and the modulo keeps only 90, 180 and 270: --angle 135
    // passes the range and fails here.
    job.Rotation = IntValue(p, QStringLiteral("--angle"), 90, 90, 270);
    if (job.Rotation % 90 != 0) BadValue(QStringLiteral("--angle"), p.Value(QStringLiteral("--angle")));
    break;
  }
  case boToImages: {
    // Lower-cased first, so PNG and png both work; jpeg and tif are aliases.
    const QString format = p.Value(QStringLiteral("--format"), QStringLiteral("png")).toLower();
    static const QHash<QString, TExportFormat> formats{{QStringLiteral("png"), efPng}, {QStringLiteral("jpg"), efJpg},
                                                      {QStringLiteral("jpeg"), efJpg}, {QStringLiteral("tiff"), efTiff},
                                                      {QStringLiteral("tif"), efTiff}};
    // The error shows the lower-cased value, not the text as typed.
    if (!formats.contains(format)) BadValue(QStringLiteral("--format"), format);
    job.Export_.Format = formats.value(format);
    job.Export_.Dpi = IntValue(p, QStringLiteral("--dpi"), 150, 36, 1200);
    break;
  }
  case boOcr: {
    job.OcrLanguage = p.Value(QStringLiteral("--lang"), job.OcrLanguage).trimmed();
    // Model names only: the value reaches the tool as its language argument.
    static const QRegularExpression models(QStringLiteral("^[A-Za-z0-9_]+(\\+[A-Za-z0-9_]+)*$"));
    // Letters, digits and underscores, with several names joined by +: ces+eng passes, while "ces
    // eng" and "-l" fail.
    if (!models.match(job.OcrLanguage).hasMatch()) BadValue(QStringLiteral("--lang"), job.OcrLanguage);
    static const QHash<QString, TOcrMode> modes{{QStringLiteral("auto"), omAuto},
                                                {QStringLiteral("skip-text"), omSkipText},
                                                {QStringLiteral("force"), omForce}};
    // Trimmed and lower-cased for the lookup; the error shows the value as typed.
    const QString mode = p.Value(QStringLiteral("--mode"), QStringLiteral("auto")).trimmed().toLower();
    if (!modes.contains(mode)) BadValue(QStringLiteral("--mode"), p.Value(QStringLiteral("--mode")));
    job.OcrMode = modes.value(mode);
    // Optional: empty when the source needs no password to open.
    job.OpenPassword = ReadSecret(p, false);
    break;
  }
  case boRedact:
    // Required and trimmed; a search made only of spaces counts as missing.
    job.RedactTerm = p.Value(QStringLiteral("--search")).trimmed();
    if (job.RedactTerm.isEmpty()) Missing(p, QStringLiteral("--search TEXT"));
    job.RedactWhite = p.Has(QStringLiteral("--white"));
    break;
  // merge, flatten, from-images and to-text take no options of their own.
  default: break;
  }
}

// The job of a command line; a worker's has its files handed to it one by one.
TBatchJob BuildJob(const TParsed &p, bool withFiles = true) {
  TBatchJob job;
  job.Op = p.Spec->Op;
  // Read for every command, though CommonOptions offers the flag only to commands that break
  // signatures, so for the others it is never set.
  job.InvalidateSignatures = p.Has(QStringLiteral("--invalidate-signatures"));
  const QString outDir = p.Value(QStringLiteral("--output")).trimmed();
  // The output folder is required even for a worker, whose files come later.
  if (outDir.isEmpty()) Missing(p, QStringLiteral("-o OUTDIR"));
  // Files are required only with withFiles; a worker's job starts with none.
  if (withFiles && p.Files.isEmpty()) Missing(p, QStringLiteral("FILE"));
  // The output folder and the files become absolute, cleaned paths; ShardOf later sorts these
  // absolute strings.
  job.OutDir = QDir::cleanPath(QFileInfo(outDir).absoluteFilePath());
  for (const QString &file : p.Files) job.Files << QDir::cleanPath(QFileInfo(file).absoluteFilePath());
  // Combining commands take --name as the output name and the others --suffix; each falls back to
  // a word from the program's messages.
  job.Suffix = IsCombiningOp(job.Op) ? p.Value(QStringLiteral("--name"), MsgText(msg::kMerged))
                                     : p.Value(QStringLiteral("--suffix"), MsgText(msg::kEditedBatchCli));
  // A blank name is refused, since the combined output would then be named only ".pdf".
  if (IsCombiningOp(job.Op) && job.Suffix.trimmed().isEmpty()) BadValue(QStringLiteral("--name"), job.Suffix);
  job.TempDir = AppTempDir();
  // Runs last because the option readers need Op; for sign it opens the certificate, so a wrong
  // password fails before any file is touched.
  FillOptions(p, job);
  return job;
}

// ---- commands whose routine is still to come ---------------------------------------------------
// Each is one function, so wiring it is a change of its body only.

int NotAvailable(const TParsed &p, QTextStream &err) {
  // Reported as a usage error; nothing is processed.
  err << Format(MsgText(batchmsg::kNotAvailable), {p.Spec->Name}) << '\n';
  return kExitUsage;
}

// Any verdict other than these three is printed as unknown.
QString VerdictName(TSigVerdict verdict) {
  switch (verdict) {
    case svValid: return QStringLiteral("valid");
    case svModified: return QStringLiteral("modified");
    case svInvalid: return QStringLiteral("invalid");
    default: return QStringLiteral("unknown");
  }
}

QString RevocationName(TRevocation revocation) {
  // Anything other than ok and revoked reads as unknown.
  return revocation == revOk ? QStringLiteral("good") : revocation == revRevoked ? QStringLiteral("revoked")
                                                                                 : QStringLiteral("unknown");
}

QJsonValue AnchorName(const TPdfSigInfo &info) {
  // An untrusted signer gets no anchor in the output, whatever info.Anchor holds.
  if (!SignerTrusted(info)) return QJsonValue::Null;
  switch (info.Anchor) {
    case taTrustedList: return QStringLiteral("eu-trusted-list");
    case taUserCerts: return QStringLiteral("own-certificates");
    case taSystem: return QStringLiteral("system");
    default: return QJsonValue::Null;
  }
}

// The revocation of each signature, asked online (with the evidence the
// file carries first); unknown for all when no answer comes in time.
QList<TRevocation> CheckRevocation(const QString &file, const TPdfSigInfos &infos) {
  // Started for all signatures at once; the call then blocks until the checker is idle or its wait
  // ends.
  TRevocationCheck::StartAsync(file, CmsList(infos));
  TRevocationCheck::WaitForIdle(120000);
  QList<TRevocation> results;
  // Without ready answers, or with a count that differs from the signatures, all are unknown, so
  // the list lines up index by index with infos.
  if (!TRevocationCheck::Ready(file, results) || results.size() != infos.size())
    results = QList<TRevocation>(infos.size(), revUnknown);
  return results;
}

// One signature or document time stamp; its revocation is already in info.
QJsonObject SignatureJson(const TPdfSigInfo &info, bool online) {
  QJsonArray later;
  for (const QString &change : LaterChangeTexts(info)) later.append(change);
  // The proven time is given only when the signature carries a time stamp.
  const QString proven = info.HasTimestamp ? info.ProvenTime.toString(Qt::ISODate) : QString();
  // Some facts appear under two keys: covers_document and coversWholeFile, and time_stamp (the
  // time) beside timeStamp (yes or no). time is the proven time when stamped, else the time the
  // file states; revision counts from 1 and is null when negative.
  QJsonObject verdict{{QStringLiteral("kind"), info.DocTimestamp ? QStringLiteral("time stamp") : QStringLiteral("signature")},
                      {QStringLiteral("field"), info.FieldName},
                      {QStringLiteral("state"), VerdictName(SignatureVerdict(info))},
                      {QStringLiteral("reason"), VerdictReason(info)},
                      {QStringLiteral("signer"), info.Signer.Subject},
                      {QStringLiteral("revision"), info.Revision >= 0 ? QJsonValue(info.Revision + 1) : QJsonValue()},
                      {QStringLiteral("covers_document"), info.CoversWholeFile},
                      {QStringLiteral("coversWholeFile"), info.CoversWholeFile},
                      {QStringLiteral("later_changes"), later},
                      {QStringLiteral("trusted"), SignerTrusted(info)},
                      {QStringLiteral("anchor"), AnchorName(info)},
                      {QStringLiteral("level"), SignatureLevel(info)},
                      {QStringLiteral("time_stamp"), proven.isEmpty() ? QJsonValue() : QJsonValue(proven)},
                      {QStringLiteral("timeStamp"), info.HasTimestamp},
                      {QStringLiteral("time"), info.HasTimestamp ? proven : info.Time}};
  // Without --online a long-term signature's file answers for itself.
  const bool answered = online || info.LongTerm;
  // Without --online, only a long-term signature reports its revocation; the others say not
  // checked.
  verdict.insert(QStringLiteral("revocation"), answered ? RevocationName(info.Revocation) : QStringLiteral("not checked"));
  // The source is none when nothing answered, file only for a long-term signature whose revocation
  // is ok, and online in every other case.
  verdict.insert(QStringLiteral("revocation_source"),
                 !answered ? QStringLiteral("none")
                 : info.LongTerm && info.Revocation == revOk ? QStringLiteral("file")
                                                             : QStringLiteral("online"));
  verdict.insert(QStringLiteral("long_term"), info.LongTerm);
  return verdict;
}

// Why a file yields no signature to judge; empty when it has one.
QString FileProblem(const QString &file) {
  // A path that is not a regular file is reported as missing.
  if (!QFileInfo(file).isFile()) return MsgText(verifymsg::kFileMissing);
  QFile f(file);
  // The PDF marker may appear anywhere in the first 1024 bytes, not only at the start.
  if (!f.open(QIODevice::ReadOnly) || !f.read(1024).contains("%PDF-")) return MsgText(verifymsg::kNotPdf);
  return {};
}

struct TVerifiedFile {
  QJsonObject Entry;
  bool Valid = false;
};

TVerifiedFile VerifyFile(const QString &file, bool online) {
  TVerifiedFile result;
  result.Entry.insert(QStringLiteral("input"), file);
  QJsonArray signatures, unsignedFields;
  QString problem = FileProblem(file);
  try {
    TSignedFileFacts facts;
    // A file with a problem is not opened; it gets no signatures and keeps its problem as the
    // reason.
    TPdfSigInfos infos = problem.isEmpty() ? VerifyPdfSignatures(file, &facts) : TPdfSigInfos();
    for (const QString &name : facts.EmptyFields) unsignedFields.append(name);
    // Revocation is asked online only with --online; otherwise each info keeps the revocation it
    // came with.
    const QList<TRevocation> revocations = online ? CheckRevocation(file, infos) : QList<TRevocation>();
    // A file starts out valid only when it has at least one signature.
    result.Valid = !infos.isEmpty();
    for (qsizetype i = 0; i < infos.size(); ++i) {
      // The online answer replaces the file's own, except an unknown answer for a long-term
      // signature, which keeps the evidence the file carries.
      if (online && (revocations[i] != revUnknown || !infos[i].LongTerm)) infos[i].Revocation = revocations[i];
      signatures.append(SignatureJson(infos[i], online));
      // Every signature must be valid and its signer not revoked; an unknown revocation does not
      // fail the file.
      result.Valid = result.Valid && SignatureVerdict(infos[i]) == svValid && infos[i].Revocation != revRevoked;
    }
    // A PDF that opened but holds no signature fails with its own reason.
    if (problem.isEmpty() && infos.isEmpty()) problem = MsgText(verifymsg::kNoSignature);
    // Freed only after every info has been turned into JSON above.
    FreeSigInfos(infos);
  } catch (const EKorvaneError &e) {
    problem = e.LocalMessage();
    result.Valid = false;
  }
  // reason is present only when the file had a problem; signatures and unsigned_fields are always
  // present, possibly empty.
  if (!problem.isEmpty()) result.Entry.insert(QStringLiteral("reason"), problem);
  result.Entry.insert(QStringLiteral("signatures"), signatures);
  result.Entry.insert(QStringLiteral("unsigned_fields"), unsignedFields);
  result.Entry.insert(QStringLiteral("valid"), result.Valid);
  return result;
}

// The signing time for people: the time stamp's proven time in local time,
// otherwise the time the file states, each with its offset from UTC said.
QString VerifyTimeText(const QJsonObject &verdict) {
  const QString stamped = verdict[QStringLiteral("time_stamp")].toString();
  if (!stamped.isEmpty()) return DateTimeDisplay(QDateTime::fromString(stamped, Qt::ISODate));
  const QString stated = verdict[QStringLiteral("time")].toString();
  // A signature with neither time is shown as unknown.
  return stated.isEmpty() ? QStringLiteral("unknown") : PdfDateDisplay(stated);
}

void WriteVerifyText(const QJsonArray &files, QTextStream &out) {
  for (const QJsonValue &value : files) {
    const QJsonObject entry = value.toObject();
    out << entry[QStringLiteral("input")].toString() << '\n';
    if (entry.contains(QStringLiteral("reason"))) out << "  reason: " << entry[QStringLiteral("reason")].toString() << '\n';
    for (const QJsonValue &sig : entry[QStringLiteral("signatures")].toArray()) {
      const QJsonObject v = sig.toObject();
      const QJsonValue anchor = v[QStringLiteral("anchor")];
      // One line per signature; trusted prints its anchor in brackets, and the revocation is
      // marked as taken from the file when its source says so.
      out << "  " << v[QStringLiteral("kind")].toString() << ' ' << v[QStringLiteral("state")].toString() << ", "
          << v[QStringLiteral("signer")].toString()
          << ", whole file: " << (v[QStringLiteral("covers_document")].toBool() ? "yes" : "no")
          << ", trusted: " << (v[QStringLiteral("trusted")].toBool() ? "yes (" + anchor.toString() + ')' : QString("no"))
          << ", level " << v[QStringLiteral("level")].toInt()
          << ", time: " << VerifyTimeText(v)
          << ", time stamp: " << (v[QStringLiteral("timeStamp")].toBool() ? "yes" : "no")
          << ", revocation: " << v[QStringLiteral("revocation")].toString()
          << (v[QStringLiteral("revocation_source")].toString() == QLatin1String("file") ? " (from the file)" : "")
          << ", long-term: " << (v[QStringLiteral("long_term")].toBool() ? "yes" : "no") << '\n';
      // Each later change, then any reason for the signature, follows on indented lines.
      for (const QJsonValue &change : v[QStringLiteral("later_changes")].toArray())
        out << "    later change: " << change.toString() << '\n';
      const QString reason = v[QStringLiteral("reason")].toString();
      if (!reason.isEmpty()) out << "    reason: " << reason << '\n';
    }
    // Empty signature fields come last; they do not affect the exit status.
    for (const QJsonValue &field : entry[QStringLiteral("unsigned_fields")].toArray())
      out << "  " << Format(MsgText(verifymsg::kUnsignedField), {field.toString()}) << '\n';
  }
}

// Every signature and document time stamp of every file; a file without
// signatures, one that does not open, a signature that is not valid (or is
// followed by a change it does not permit) and a revoked signer make the
// exit status 3. Empty signature fields are listed and change nothing.
QJsonObject TrustListsJson(const TTrustRefreshResult &result) {
  // The outcome of a trusted-list refresh for --json; reason is added only when there was a
  // problem.
  QJsonObject lists{{QStringLiteral("refreshed"), result.Written},
                    {QStringLiteral("countries"), result.Countries},
                    {QStringLiteral("unavailable"), result.Unavailable},
                    {QStringLiteral("qualified_cas"), result.CaCount},
                    {QStringLiteral("qualified_tsas"), result.TsaCount}};
  if (!result.Problem.isEmpty()) lists.insert(QStringLiteral("reason"), result.Problem);
  return lists;
}

QString TrustListsText(const TTrustRefreshResult &result) {
  // With no qualified CAs, only the problem text is shown, which may be empty.
  if (result.CaCount == 0) return result.Problem;
  const QString got = Format(MsgText(trustmsg::kGot),
                             {result.Countries, result.Unavailable, result.CaCount, result.TsaCount});
  // The counts first, then the problem, if any, after a space.
  return result.Problem.isEmpty() ? got : got + u' ' + result.Problem;
}

// Verification; with --refresh-lists the trusted lists are downloaded first
// (a failure keeps the lists in use and is reported). Only refreshing, with
// no file, ends with 3 when the lists stayed as they were.
int RunVerify(const TParsed &p, QTextStream &out, QTextStream &) {
  const bool refresh = p.Has(QStringLiteral("--refresh-lists"));
  // Files may be left out only when the lists are refreshed.
  if (p.Files.isEmpty() && !refresh) Missing(p, QStringLiteral("FILE"));
  std::optional<TTrustRefreshResult> lists;
  // The lists are refreshed before any file is verified.
  if (refresh) lists = TTrustList::RefreshNow(TTrustSources::FromSettings());
  const bool json = p.Has(QStringLiteral("--json"));
  // In text mode the refresh line comes first; in JSON mode it goes into the summary object.
  if (lists && !json) out << TrustListsText(*lists) << '\n';
  const bool online = p.Has(QStringLiteral("--online"));
  // Starts false only for a refresh without files whose lists were not written; with files, the
  // refresh does not affect the exit status.
  bool allValid = !(lists && p.Files.isEmpty() && !lists->Written);
  QJsonArray files;
  for (const QString &name : p.Files) {
    // Each file is verified under its absolute path, which is also its entry's input.
    const TVerifiedFile verified = VerifyFile(QFileInfo(name).absoluteFilePath(), online);
    allValid = allValid && verified.Valid;
    files.append(verified.Entry);
  }
  if (json) {
    QJsonObject summary{{QStringLiteral("command"), QStringLiteral("verify")}, {QStringLiteral("files"), files}};
    if (lists) summary.insert(QStringLiteral("trusted_lists"), TrustListsJson(*lists));
    // Unlike a batch run, verify prints one indented JSON document after all files.
    out << QJsonDocument(summary).toJson(QJsonDocument::Indented);
  } else
    WriteVerifyText(files, out);
  // 0 when every file held only valid signatures, otherwise 3.
  return allValid ? kExitDone : kExitFailed;
}
int RunPending(const TParsed &p, QTextStream &out, QTextStream &err) {
  // verify is the only pending command with a routine; any other is reported as not available.
  if (p.Spec->Name == QLatin1String("verify")) return RunVerify(p, out, err);
  return NotAvailable(p, err);
}

// ---- running and reporting --------------------------------------------------------------------

// Every file fails with the same message (the output folder cannot be made).
QList<TBatchFileResult> AllFailed(const QStringList &files, const QString &message) {
  // Used when the output folder cannot be made, so the report still lists every file.
  QList<TBatchFileResult> results;
  for (const QString &file : files) results << TBatchFileResult::Failed(file, message);
  return results;
}

// Turns CRLF line ends in a message into LF before it is printed.
QString NativeText(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

// What a run prints: each file as soon as it and the files before it have
// ended (text lines, or one JSON line each), then the summary.
class TRunReport {
public:
  // Holds references to the job and to both streams; RunBatchCommand keeps them alive for the
  // report's whole life.
  TRunReport(const TParsed &p, const TBatchJob &job, QTextStream &out, QTextStream &err)
      : FCommand(p.Spec->Name), FJson(p.Has(QStringLiteral("--json"))), FJob(job), FOut(out), FErr(err) {}

  // index counts from 0 and is printed from 1; failures and skips are counted as results arrive,
  // so Finish needs no second pass.
  void File(int index, const TBatchFileResult &r) {
    const int count = static_cast<int>(FJob.Files.size());
    FFailed += r.Ok ? 0 : 1;
    FSkipped += r.Skipped ? 1 : 0;
    if (FJson) {
      // JSON mode prints one compact object per file and flushes at once, so a reader sees each
      // result as soon as it ends.
      QJsonObject line = ResultJson(r, FJob.Op == boOcr);
      line.insert(QStringLiteral("index"), index + 1);
      FOut << QJsonDocument(line).toJson(QJsonDocument::Compact) << '\n';
      FOut.flush();
      return;
    }
    // The head names the file as i/n with native separators; n is the number of files after
    // sharding.
    const QString head = Format(MsgText(msg::kFileNN), {index + 1, count, QDir::toNativeSeparators(r.Input)});
    // Successes and their notes go to standard output, failures to standard error.
    if (r.Ok) {
      FOut << head << QStringLiteral(" → ") << r.Outputs.join(QStringLiteral(", "));
      if (r.Skipped) FOut << QStringLiteral(" (") << MsgText(kMsgSkipped) << u')';
      FOut << '\n';
      for (const QString &note : r.Notes) FOut << QStringLiteral("  ") << NativeText(note) << '\n';
      FOut.flush();
      return;
    }
    FErr << head << QStringLiteral(" — ") << NativeText(r.Message) << '\n';
    for (const QString &note : r.Notes) FErr << QStringLiteral("  ") << NativeText(note) << '\n';
    // Only the first ten failures are kept for the summary; later ones still count in FFailed.
    if (FFailed <= 10) FFailures += QFileInfo(r.Input).fileName() + QStringLiteral(" — ") + r.Message + u'\n';
  }

  void Finish(const QList<TBatchFileResult> &results) {
    // count is the number of results, which is below the number of files only when some never came
    // in.
    const int count = static_cast<int>(results.size());
    if (FJson) {
      QJsonArray files;
      for (const TBatchFileResult &r : results) files.append(ResultJson(r, FJob.Op == boOcr));
      const QJsonObject summary{{QStringLiteral("command"), FCommand},
                                {QStringLiteral("outputDir"), FJob.OutDir},
                                {QStringLiteral("total"), count},
                                {QStringLiteral("processed"), count - FFailed},
                                {QStringLiteral("failed"), FFailed},
                                {QStringLiteral("skipped"), FSkipped},
                                {QStringLiteral("files"), files}};
      // The summary is the last compact JSON line, after the per-file lines; skipped files count
      // as processed.
      FOut << QJsonDocument(summary).toJson(QJsonDocument::Compact) << '\n';
      return;
    }
    const QString folder = QDir::toNativeSeparators(FJob.OutDir);
    // A run with no failures prints to standard output; otherwise the counts and up to ten
    // failures go to standard error.
    if (FFailed == 0)
      FOut << NativeText(Format(MsgText(msg::kDoneProcessedNN), {count, count, folder})) << '\n';
    else
      FErr << NativeText(Format(MsgText(msg::kProcessedNNFile), {count - FFailed, count, folder, FFailures.trimmed()})) << '\n';
  }

private:
  // The note printed after an output that --resume left as it was.
  static constexpr int kMsgSkipped = msg::kUpToDateSkipped;
  QString FCommand;
  bool FJson;
  const TBatchJob &FJob;
  QTextStream &FOut, &FErr;
  // FFailed also limits how many failures FFailures keeps.
  int FFailed = 0, FSkipped = 0;
  QString FFailures;
};

// Results put in any order, passed on in the order of the files.
class TInOrder {
public:
  // One empty slot per file; every index given to Put must lie below count.
  TInOrder(qsizetype count, std::function<void(int, const TBatchFileResult &)> next)
      : FResults(count), FNext(std::move(next)) {}
  // Stores the result, then passes on every filled slot from the first one not yet passed on. With
  // three files, Put(1) passes nothing, Put(0) passes 0 and 1, and Put(2) passes 2. A slot put
  // again after it was passed on changes Results but is not passed on twice.
  void Put(int index, const TBatchFileResult &result) {
    FResults[index] = result;
    while (FEmitted < FResults.size() && FResults[FEmitted]) {
      FNext(static_cast<int>(FEmitted), *FResults[FEmitted]);
      ++FEmitted;
    }
  }
  // Filled slots only, in file order; a slot never put is left out.
  QList<TBatchFileResult> Results() const {
    QList<TBatchFileResult> results;
    for (const auto &result : FResults)
      if (result) results << *result;
    return results;
  }

private:
  // Each result sits at its file's index; FEmitted counts how many leading slots have been passed
  // on.
  QList<std::optional<TBatchFileResult>> FResults;
  std::function<void(int, const TBatchFileResult &)> FNext;
  qsizetype FEmitted = 0;
};

// --shard I/N: the files whose rank among all files sorted by name, counted
// from 0, leaves I-1 when divided by N; in the order given. Every machine that
// gets the same files, in whatever order, takes the same part.
QStringList ShardOf(const TParsed &p, const QStringList &files) {
  // Without --shard every file is kept, in the given order.
  if (!p.Has(QStringLiteral("--shard"))) return files;
  const QString text = p.Value(QStringLiteral("--shard"));
  // Spaces are allowed around both numbers and the slash, e.g. " 2 / 3 ".
  static const QRegularExpression form(QStringLiteral("^\\s*(\\d+)\\s*/\\s*(\\d+)\\s*$"));
  const QRegularExpressionMatch m = form.match(text);
  // A text that does not match gives 0 for both, which the next check refuses; so does a number
  // too long for int, which toInt turns into 0.
  const int part = m.hasMatch() ? m.captured(1).toInt() : 0, parts = m.hasMatch() ? m.captured(2).toInt() : 0;
  if (parts < 1 || part < 1 || part > parts) BadValue(QStringLiteral("--shard"), text);
  QStringList sorted = files;
  // Sorted by QString's ordering of the absolute paths, so the split does not depend on the order
  // the files were given in.
  std::sort(sorted.begin(), sorted.end());
  QSet<QString> mine;
  // Takes every N-th sorted file from rank I-1: with sorted a, b, c, d, e and --shard 2/2, ranks 1
  // and 3 give b and d.
  for (qsizetype i = part - 1; i < sorted.size(); i += parts) mine.insert(sorted[i]);
  QStringList shard;
  // The shard keeps the order the files were given in.
  for (const QString &file : files)
    if (mine.contains(file)) shard << file;
  return shard;
}

// --resume: a file whose one output exists and is newer than it is skipped.
std::optional<TBatchFileResult> UpToDate(const TParsed &p, const TBatchJob &job, const QString &file) {
  if (!p.Has(QStringLiteral("--resume"))) return std::nullopt;
  const QString output = BatchSingleOutput(job, file);
  // split, to-images and the combining commands have no single output, so they are never skipped.
  if (output.isEmpty()) return std::nullopt;
  const QFileInfo out(output), source(file);
  // An empty output, or one not strictly newer than its source, is made again; equal times do not
  // count as up to date.
  if (!out.isFile() || out.size() == 0 || out.lastModified() <= source.lastModified()) return std::nullopt;
  TBatchFileResult skipped;
  skipped.Input = file;
  skipped.Outputs = {output};
  // A skipped file counts as done and is marked Skipped for the report.
  skipped.Ok = skipped.Skipped = true;
  return skipped;
}

int JobsOf(const TParsed &p) {
  // The default is the machine's thread count, at least 1; an explicit value must lie in 1..256.
  return IntValue(p, QStringLiteral("--jobs"), std::max(1, QThread::idealThreadCount()), 1, 256);
}

// The command line a worker rebuilds the job from: the command and its
// options with their values (files, and the run's own options, left out).
QStringList WorkerArgs(const TParsed &p) {
  // The run's own options are dropped: the parent shards, skips and reports, and the worker only
  // handles the files it is handed.
  static const QSet<QString> runOptions{QStringLiteral("--jobs"), QStringLiteral("--resume"), QStringLiteral("--shard"),
                                        QStringLiteral("--json")};
  const QList<TOptionSpec> options = p.Spec->Options + CommonOptions(*p.Spec);
  QStringList args{p.Spec->Name};
  // Hash order is arbitrary, which Parse does not mind because each key occurs once.
  for (auto it = p.Values.cbegin(); it != p.Values.cend(); ++it) {
    if (runOptions.contains(it.key())) continue;
    const auto spec = std::find_if(options.cbegin(), options.cend(), [&it](const TOptionSpec &o) { return o.Name == it.key(); });
    // Flags are written bare, and values always as name=value, so Parse takes a value that begins
    // with a dash or holds an = as it is.
    const bool flag = spec != options.cend() && spec->Value.isEmpty();
    args << (flag ? it.key() : it.key() + u'=' + it.value());
  }
  return args;
}

TWorkerSetup WorkerSetupOf(const TParsed &p, int jobs) {
  TWorkerSetup setup;
  setup.Args = WorkerArgs(p);
  // The secret is read once, here in the parent, and goes into the setup; the worker receives it
  // as PipedSecret.
  if (p.Has(QStringLiteral("--password-file")) || p.Has(QStringLiteral("--password-env")))
    setup.Secret = ReadSecret(p, false);
  if (p.Has(QStringLiteral("--password-env"))) setup.HiddenVariables << p.Value(QStringLiteral("--password-env"));
  // The OCR thread count per worker depends on how many workers run.
  setup.OcrThreads = OcrThreadsPerWorker(jobs);
  return setup;
}

void RunFiles(const TParsed &p, const TBatchJob &job, int jobsWanted, TInOrder &results) {
  QStringList todo;
  QList<int> todoIndex;
  for (int i = 0; i < job.Files.size(); ++i) {
    if (const auto skipped = UpToDate(p, job, job.Files[i])) {
      results.Put(i, *skipped);
      continue;
    }
    todo << job.Files[i];
    todoIndex << i;
  }
  // Never more workers than files left; with nothing left, jobs is 0 and the serial path runs an
  // empty list.
  const int jobs = std::min(jobsWanted, static_cast<int>(todo.size()));
  // Only per-file commands with more than one job go to worker processes; combining commands
  // always run in this process.
  if (jobs > 1 && !IsCombiningOp(job.Op)) {
    LogFmt(QStringLiteral("DAVKA start: operace=%d, souboru=%d, procesu=%d, cil=%s"),
           {static_cast<int>(job.Op), static_cast<int>(todo.size()), jobs, job.OutDir});
    RunFilesInWorkers(QCoreApplication::applicationFilePath(), WorkerSetupOf(p, jobs), todo, jobs,
                      [&](int k, const TBatchFileResult &r) { results.Put(todoIndex[k], r); });
    return;
  }
  // The serial run gets a copy of the job holding only the files left to do.
  TBatchJob serial = job;
  serial.Files = todo;
  TBatchHooks hooks;
  // RunBatchJob numbers files from 1, also in a combining run, where it reports once per file.
  hooks.FileFinished = [&](int j, const TBatchFileResult &r) { results.Put(todoIndex[j - 1], r); };
  // Its returned list is not needed: every result has already reached TInOrder through the hook.
  RunBatchJob(serial, hooks);
}

int RunBatchCommand(const TParsed &p, QTextStream &out, QTextStream &err) {
  // Every usage error, including a bad certificate or password for sign, comes before any output
  // is made.
  TBatchJob job = BuildJob(p);
  // Sharding after BuildJob means that a shard with no files runs nothing and ends with status 0.
  job.Files = ShardOf(p, job.Files);
  const int jobs = JobsOf(p);  // a bad value is a usage error before anything runs
  TRunReport report(p, job, out, err);
  // Sized to the sharded list; results reach the report in file order even when workers finish out
  // of order.
  TInOrder results(job.Files.size(), [&report](int index, const TBatchFileResult &r) { report.File(index, r); });
  try {
    // The output folder is made before any file is handled.
    MakeOutputFolder(job.OutDir);
    RunFiles(p, job, jobs, results);
  } catch (const EFileError &e) {
    const QList<TBatchFileResult> failed = AllFailed(job.Files, e.LocalMessage());
    for (int i = 0; i < failed.size(); ++i) results.Put(i, failed[i]);
  }
  const QList<TBatchFileResult> all = results.Results();
  report.Finish(all);
  // Skipped files count as done; a single failure makes the status 3.
  const bool allDone = std::all_of(all.cbegin(), all.cend(), [](const TBatchFileResult &r) { return r.Ok; });
  return allDone ? kExitDone : kExitFailed;
}

TBatchJob JobFromArgs(const QStringList &args, const std::optional<QString> &secret, bool withFiles) {
  // The first word must name a batch command; an unknown or pending one is an argument error.
  const TCommandSpec *spec = args.isEmpty() ? nullptr : FindCommand(args.first());
  if (!spec || spec->Kind != TCmdKind::ckBatch)
    throw EArgumentError(Format(MsgText(batchmsg::kUnknownArgument), {args.value(0)}));
  try {
    TParsed parsed = Parse(*spec, args.mid(1));
    parsed.PipedSecret = secret;
    return BuildJob(parsed, withFiles);
  } catch (const TUsageError &e) {
    throw EArgumentError(e.Message);
  }
}

// A worker of a parallel run: the job comes from its parent's setup line.
int RunWorker() {
  // The worker's setup line is parsed like a command line, with the piped secret in place of
  // --password-file or --password-env.
  return ServeBatchWorker([](const TWorkerSetup &setup) { return JobFromArgs(setup.Args, setup.Secret, false); });
}

}  // namespace

QString BatchCommandName(TBatchOp op) {
  // Returns the first batch command with that operation; verify is passed over by its kind, and an
  // operation with no command gives an empty name.
  for (const TCommandSpec &spec : Commands())
    if (spec.Kind == TCmdKind::ckBatch && spec.Op == op) return spec.Name;
  return {};
}

TBatchJob BatchJobFromArgs(const QStringList &args, const std::optional<QString> &secret) {
  // Files are optional here, as for a worker.
  return JobFromArgs(args, secret, false);
}

int RunBatchCommandLine(const QStringList &args, QTextStream &out, QTextStream &err) {
  try {
    // With no arguments the general help goes to standard error with usage status; --help or -h
    // prints it to standard output with status 0.
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
      (args.isEmpty() ? err : out) << GeneralHelp();
      return args.isEmpty() ? kExitUsage : kExitDone;
    }
    // --worker and --version are recognised only as the first argument.
    if (args.first() == QLatin1String("--worker")) return RunWorker();
    if (args.first() == QLatin1String("--version")) {
      out << QStringLiteral("korvane-batch %1\n").arg(QStringLiteral(KORVANE_VERSION));
      return kExitDone;
    }
    const TCommandSpec *spec = FindCommand(args.first());
    if (!spec) Unknown(args.first());
    // The whole line is parsed before --help is looked at, so an unknown option anywhere still
    // fails. Missing required options do not block the help, because only BuildJob checks them.
    const TParsed parsed = Parse(*spec, args.mid(1));
    if (parsed.Has(QStringLiteral("--help"))) {
      out << CommandHelp(*spec);
      return kExitDone;
    }
    // Pending commands skip BuildJob, so they need no -o.
    if (spec->Kind == TCmdKind::ckPending) return RunPending(parsed, out, err);
    return RunBatchCommand(parsed, out, err);
  } catch (const TUsageError &e) {
    err << e.Message << '\n';
    return kExitUsage;
  } catch (const EKorvaneError &e) {
    err << e.LocalMessage() << '\n';
    return kExitUsage;
  }
}

QString BatchManPage() {
  // The header carries the version; the rest of the page is built from the command table.
  QString page = QStringLiteral(
      ".TH KORVANE\\-BATCH 1 \"\" \"Korvane PDF Editor %1\" \"User Commands\"\n"
      ".SH NAME\nkorvane\\-batch \\- apply one PDF operation to many files without a window\n"
      ".SH SYNOPSIS\n.B korvane\\-batch\n.I COMMAND\n[\\fIOPTIONS\\fR] \\fB\\-o\\fR \\fIOUTDIR\\fR \\fIFILE\\fR...\n.br\n"
      ".B korvane\\-batch verify\n[\\fIOPTIONS\\fR] \\fIFILE\\fR...\n.br\n"
      ".B korvane\\-batch\n\\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR\n"
      ".SH DESCRIPTION\nEach command reads the given files and writes its results into the output folder; the "
      "source files are never changed. Passwords are read from a file or an environment variable, never from an "
      "argument.\n")
                     .arg(QStringLiteral(KORVANE_VERSION));
  page += QStringLiteral(".SH COMMANDS\n");
  // One subsection per command, verify included, each listing its own options and then the common
  // ones.
  for (const TCommandSpec &spec : Commands())
    page += QStringLiteral(".SS %1\n%2\n%3").arg(Roff(spec.Name), Roff(spec.Summary), RoffOptions(spec));
  page += QStringLiteral(".SH POSITIONS\n") + Roff(kPositions) + QStringLiteral(".\n");
  page += QStringLiteral(
      ".SH EXIT STATUS\n.TP\n.B 0\nevery file done (for verify: every signature valid)\n"
      ".TP\n.B 2\nbad usage; nothing was processed\n.TP\n.B 3\nsome files failed\n"
      ".SH EXAMPLES\n.nf\nkorvane\\-batch numbers \\-\\-format \"{n} / {z}\" \\-\\-position bottom\\-center \\-o out *.pdf\n"
      "korvane\\-batch sign \\-\\-p12 key.p12 \\-\\-password\\-file pw.txt \\-o signed \\-\\-json *.pdf\n.fi\n"
      ".SH SEE ALSO\n.BR korvane\\-pdf\\-editor (1),\n.BR korvane\\-shell (1)\n");
  return page;
}

QString BatchBashCompletion() {
  QStringList commands, cases;
  // Each command adds its name to the first-word list and a case line with its option words.
  for (const TCommandSpec &spec : Commands()) {
    commands << spec.Name;
    cases << QStringLiteral("    %1) opts=\"%2\" ;;").arg(spec.Name, OptionWords(spec));
  }
  // The script completes a command as the first word, a folder after -o or --output, and a
  // position name after any position option (kPositions without commas). It offers the current
  // command's options for a word starting with a dash, and a file name otherwise.
  return QStringLiteral(
             "# bash completion for korvane-batch\n"
             "_korvane_batch() {\n"
             "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\" opts\n"
             "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
             "    COMPREPLY=($(compgen -W \"%1 --help --version\" -- \"$cur\"))\n"
             "    return\n"
             "  fi\n"
             "  case \"$prev\" in\n"
             "    -o|--output) COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n"
             "    --position|--header-position|--footer-position|--footer2-position)\n"
             "      COMPREPLY=($(compgen -W \"%2\" -- \"$cur\")); return ;;\n"
             "  esac\n"
             "  case \"${COMP_WORDS[1]}\" in\n%3\n    *) opts=\"\" ;;\n  esac\n"
             "  if [[ \"$cur\" == -* ]]; then\n"
             "    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
             "  else\n"
             "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
             "  fi\n"
             "}\n"
             "complete -o filenames -F _korvane_batch korvane-batch\n")
      .arg(commands.join(u' '), QString(kPositions).remove(u','), cases.join(u'\n'));
}
