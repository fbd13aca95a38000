#include "uQpdf.h"

#include "uLang.h"

#include "uDocLevel.h"
#include "uFormat.h"
#include "uPageList.h"
#include "uRunTool.h"
#include "uSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryFile>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct TQpdfState {
  std::mutex Lock;
  bool PathKnown = false;
  QString Path;
  QHash<QString, bool> Options;
  TDynamicXfaQuery DynamicXfa = nullptr;
};

TQpdfState &State() {
  static TQpdfState state;
  return state;
}

QString NothingToSaveText() { return QStringLiteral("Není co uložit."); }

// Catalogue message 420. Its full text belongs to the message catalogue;
// this is its Czech opening sentence.
QString DynamicXfaRefusalText() { return MsgText(msg::kThisApplicationCannotDraw); }

QString WriteFailedText(const QString &path) {
  return Format(QStringLiteral("Soubor %s se nepodařilo zapsat."), {QFileInfo(path).fileName()});
}

// An owner-only argument file in the process temporary folder, holding one
// argument per line; removed when it goes out of scope.
class TArgFile {
public:
  explicit TArgFile(const QStringList &lines)
      : FFile(QDir(AppTempDir()).filePath(QStringLiteral("argumenty-XXXXXX.txt"))) {
    for (const QString &line : lines)
      if (line.contains(u'\n') || line.contains(u'\r'))
        throw EQpdfError(QStringLiteral("Heslo nesmí obsahovat konec řádku."));
    QByteArray data;
    for (const QString &line : lines) data += line.toUtf8() + '\n';
    const bool written = FFile.open() && FFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner) &&
                         FFile.write(data) == data.size() && FFile.flush();
    if (!written) throw EQpdfError(WriteFailedText(FFile.fileName()));
  }
  QString Argument() const { return u'@' + FFile.fileName(); }

private:
  QTemporaryFile FFile;
};

// The command-line arguments for a run, with every run of secret arguments
// replaced by "@" and the path of an argument file kept in files.
QStringList CommandArgs(const QList<TQpdfArg> &args, std::vector<std::unique_ptr<TArgFile>> &files) {
  QStringList result;
  for (qsizetype i = 0; i < args.size();) {
    if (!args[i].Secret) {
      result << args[i++].Text;
      continue;
    }
    QStringList secrets;
    for (; i < args.size() && args[i].Secret; ++i) secrets << args[i].Text;
    files.push_back(std::make_unique<TArgFile>(secrets));
    result << files.back()->Argument();
  }
  return result;
}

QList<TQpdfArg> Plain(const QStringList &args) {
  QList<TQpdfArg> list;
  for (const QString &a : args) list.append(TQpdfArg{a, false});
  return list;
}

bool IsQpdfSuccess(int code) { return code == 0 || code == 3; }

QString FailureText(int code, const QString &output) {
  if (code == kRunToolFailed) return QStringLiteral("Nepodařilo se spustit qpdf.");
  const QString trimmed = output.trimmed();
  if (!trimmed.isEmpty()) return trimmed;
  return Format(QStringLiteral("qpdf skončil s chybou %d."), {code});
}

QString RequireQpdfPath() {
  const QString path = QpdfPath();
  if (path.isEmpty())
    throw EQpdfError(
        QStringLiteral("Chybí soubor qpdf. Program je nejspíš poškozený — nainstalujte ho prosím znovu."));
  return path;
}

void RefuseDynamicXfaSources(const TPageList &list) {
  TDynamicXfaQuery query;
  {
    std::lock_guard guard(State().Lock);
    query = State().DynamicXfa;
  }
  if (!query) return;
  for (const QString &file : list.SourceFiles())
    if (query(file)) throw EQpdfError(DynamicXfaRefusalText());
}

// The temporary file of an extraction, removed on every path.
class TTempPdf {
public:
  TTempPdf() {
    const auto ticks =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    FPath = QDir(AppTempDir()).filePath(Format(QStringLiteral("cast-%d.pdf"), {static_cast<long long>(ticks.count())}));
  }
  ~TTempPdf() { QFile::remove(FPath); }
  TTempPdf(const TTempPdf &) = delete;
  TTempPdf &operator=(const TTempPdf &) = delete;
  const QString &Path() const { return FPath; }

private:
  QString FPath;
};

// The output of one operation, written beside its target under a passing
// name and renamed over the target only once it is complete, so a failed or
// killed run leaves an existing target as it was. Removed on every other path.
class TStagedOutput {
public:
  explicit TStagedOutput(const QString &target) : FTarget(target) {
    static std::atomic<int> counter{0};
    const QFileInfo info(target);
    FPath = info.dir().filePath(QStringLiteral(".%1.%2-%3.part")
                                    .arg(info.fileName())
                                    .arg(QCoreApplication::applicationPid())
                                    .arg(++counter));
  }
  ~TStagedOutput() {
    if (!FCommitted) QFile::remove(FPath);
  }
  TStagedOutput(const TStagedOutput &) = delete;
  TStagedOutput &operator=(const TStagedOutput &) = delete;
  const QString &Path() const { return FPath; }

  void Commit() {
    if (::rename(QFile::encodeName(FPath).constData(), QFile::encodeName(FTarget).constData()) != 0)
      throw EQpdfError(WriteFailedText(FTarget));
    FCommitted = true;
  }

private:
  QString FTarget;
  QString FPath;
  bool FCommitted = false;
};

// Warnings with which qpdf goes on over a damaged page tree: it would write
// a leaf that is no page (a font, a number) as a page of the result.
bool PageTreeWarning(const QString &output) {
  return output.contains(QStringLiteral("/Type key should be /Page")) ||
         output.contains(QStringLiteral("Loop detected in /Pages"));
}

// Runs qpdf and returns what it printed; raises EQpdfError on failure, and on
// a page tree qpdf had to override.
QString RunQpdfForOutput(const QList<TQpdfArg> &args) {
  const QString path = RequireQpdfPath();
  std::vector<std::unique_ptr<TArgFile>> files;
  const QStringList commandArgs = CommandArgs(args, files);
  QString output;
  const int code = RunTool(path, commandArgs, output, kQpdfTimeoutMs);
  if (PageTreeWarning(output)) {
    EQpdfPageTreeError error(QStringLiteral("Strom stránek dokumentu je poškozený (obsahuje něco, co není stránka, nebo "
                                    "smyčku); takový dokument program nezapíše."));
    error.SetLocalMessage(MsgText(kMsgDamagedPageTree));
    throw error;
  }
  if (!IsQpdfSuccess(code)) throw EQpdfError(FailureText(code, output));
  return output;
}

// A run that copies src without walking its pages would keep a damaged page
// tree as it is: qpdf walks it first. Other failures are left to the run.
void RefusePageTreeDamage(const QString &src) {
  try {
    RunQpdfForOutput({{QStringLiteral("--show-pages")}, {src}});
  } catch (const EQpdfPageTreeError &) {
    throw;
  } catch (const EQpdfError &) {
  }
}

// Overwrites a text in place when nothing else shares its buffer.
void WipeText(QString &text) {
  if (text.isDetached()) text.fill(QChar(0));
  text.clear();
}

// qpdf's restriction options for the permission bits of P (accessibility is
// always granted by the modern format).
QList<TQpdfArg> RestrictionArgs(int permissions) {
  const auto yn = [permissions](int bit) { return (permissions & bit) ? QStringLiteral("y") : QStringLiteral("n"); };
  const bool print = permissions & 0x4, printHigh = permissions & 0x800;
  return {{QStringLiteral("--print=") +
           (!print ? QStringLiteral("none") : printHigh ? QStringLiteral("full") : QStringLiteral("low"))},
          {QStringLiteral("--modify-other=") + yn(0x8)},
          {QStringLiteral("--extract=") + yn(0x10)},
          {QStringLiteral("--annotate=") + yn(0x20)},
          {QStringLiteral("--form=") + yn(0x100)},
          {QStringLiteral("--assemble=") + yn(0x400)}};
}

// Runs qpdf with args followed by the output file, staged beside dst.
void RunQpdfInto(QList<TQpdfArg> args, const QString &dst) {
  TStagedOutput output(dst);
  args.append(TQpdfArg{output.Path()});
  RunQpdf(args);
  output.Commit();
}

// The source is the primary input, so the part keeps its outline, named
// destinations, page labels, metadata and tags; like a page-list save the
// part is never encrypted.
QStringList ExtractArgs(const QString &src, const QString &range, const QStringList &options, const QString &out) {
  return QStringList{src, QStringLiteral("--decrypt"), QStringLiteral("--remove-restrictions")}
         << options << QStringList{QStringLiteral("--pages"), src, range, QStringLiteral("--"), out};
}

}  // namespace

QString QpdfPath() {
  std::lock_guard guard(State().Lock);
  if (!State().PathKnown) {
    State().Path = FindTool(QStringLiteral("qpdf"));
    State().PathKnown = true;
  }
  return State().Path;
}

void SetQpdfPath(const QString &path) {
  std::lock_guard guard(State().Lock);
  State().Path = path;
  State().PathKnown = true;
  State().Options.clear();
}

void SetDynamicXfaQuery(TDynamicXfaQuery query) {
  std::lock_guard guard(State().Lock);
  State().DynamicXfa = query;
}

bool QpdfHasOption(const QString &option) {
  {
    std::lock_guard guard(State().Lock);
    const auto known = State().Options.constFind(option);
    if (known != State().Options.cend()) return known.value();
  }
  const QString path = QpdfPath();
  QString output;
  const bool has = !path.isEmpty() && RunTool(path, {QStringLiteral("--help=") + option}, output, kQpdfTimeoutMs) == 0;
  std::lock_guard guard(State().Lock);
  State().Options.insert(option, has);
  return has;
}

void RunQpdf(const QStringList &args) { RunQpdf(Plain(args)); }

void RunQpdf(const QList<TQpdfArg> &args) {
  RequireQpdfPath();
  if (args.isEmpty()) throw EQpdfError(NothingToSaveText());
  RunQpdfForOutput(args);
}

void QpdfSaveList(const TPageList *list, const QString &outputFile, bool onlySelected) {
  if (!list) throw EQpdfError(NothingToSaveText());
  RefuseDynamicXfaSources(*list);
  TStagedOutput output(outputFile);
  RunQpdf(list->BuildArgs(output.Path(), onlySelected));
  FinishAssembly(output.Path(), list->TakenPages(onlySelected));
  output.Commit();
}

void QpdfDecrypt(const QString &src, const QString &dst, const QString &password) {
  RunQpdfInto({{QStringLiteral("--password=") + password, true}, {QStringLiteral("--decrypt")}, {src}}, dst);
}

void TPdfProtection::Wipe() {
  WipeText(UserPassword);
  WipeText(OwnerPassword);
  Permissions = kAllAllowed;
  Template.clear();  // the file goes with the temporary folder
}

// An empty file with the encryption of file (opened with password), in the
// private temporary folder.
static QString EncryptionTemplate(const QString &file, const QString &password) {
  static std::atomic<int> counter{0};
  const QString name = QStringLiteral("ochrana-%1-%2.pdf").arg(QDateTime::currentMSecsSinceEpoch()).arg(++counter);
  const QString target = QDir(AppTempDir()).filePath(name);
  RunQpdfInto({{QStringLiteral("--empty")},
               {QStringLiteral("--copy-encryption=") + file},
               {QStringLiteral("--encryption-file-password=") + password, true}},
              target);
  return target;
}

TPdfProtection QpdfReadProtection(const QString &file, const QString &password) {
  const QString output = RunQpdfForOutput(
      {{QStringLiteral("--password=") + password, true}, {QStringLiteral("--show-encryption")}, {file}});
  TPdfProtection protection;
  protection.UserPassword = protection.OwnerPassword = password;
  const QString userLine = QStringLiteral("User password = ");
  bool ownerGiven = false;
  int revision = 0;
  QString recoveredUser;
  for (QString line : output.split(u'\n')) {
    if (line.endsWith(u'\r')) line.chop(1);
    if (line.startsWith(QStringLiteral("R = "))) revision = line.mid(4).trimmed().toInt();
    if (line.startsWith(QStringLiteral("P = "))) protection.Permissions = line.mid(4).trimmed().toInt();
    if (line.startsWith(userLine)) recoveredUser = line.mid(userLine.size());
    if (line.startsWith(QStringLiteral("Supplied password is owner password"))) ownerGiven = true;
  }
  if (ownerGiven && !recoveredUser.isEmpty()) protection.UserPassword = recoveredUser;
  WipeText(recoveredUser);
  // AES-256 (revision 6) is what the program writes anyway: the file's own
  // encryption is kept whole, with a password the user may not know.
  if (revision >= 6) protection.Template = EncryptionTemplate(file, password);
  return protection;
}

TPdfProtection QpdfOwnEncryption(const QString &file) {
  TPdfProtection protection = QpdfReadProtection(file, QString());
  protection.UserPassword.clear();
  protection.OwnerPassword.clear();
  if (protection.Template.isEmpty()) protection.Template = EncryptionTemplate(file, QString());
  return protection;
}

void QpdfEncrypt(const QString &src, const QString &dst, const QString &password) {
  TPdfProtection protection;
  protection.UserPassword = protection.OwnerPassword = password;
  QpdfProtect(src, dst, protection);
}

void QpdfProtect(const QString &src, const QString &dst, const TPdfProtection &protection) {
  if (!protection.Template.isEmpty()) {
    RunQpdfInto({{src},
                 {QStringLiteral("--copy-encryption=") + protection.Template},
                 {QStringLiteral("--encryption-file-password=") + protection.KnownPassword(), true}},
                dst);
    return;
  }
  const QString user = protection.UserPassword.isEmpty() ? protection.OwnerPassword : protection.UserPassword;
  const QString owner = protection.OwnerPassword.isEmpty() ? user : protection.OwnerPassword;
  if (user.isEmpty()) throw EQpdfError(QStringLiteral("Heslo nesmí být prázdné."));
  QList<TQpdfArg> args{{QStringLiteral("--encrypt")}};
  // Older qpdf (Debian 12 ships 11.3) knows only the positional form: user
  // password, owner password, key length.
  if (QpdfHasOption(QStringLiteral("--user-password"))) {
    args << TQpdfArg{QStringLiteral("--user-password=") + user, true}
         << TQpdfArg{QStringLiteral("--owner-password=") + owner, true} << TQpdfArg{QStringLiteral("--bits=256")};
  } else {
    // There qpdf would take the password for an option and print it back in
    // its error message.
    if (user.startsWith(u'-') || owner.startsWith(u'-'))
      throw EQpdfError(QStringLiteral("Heslo nesmí začínat pomlčkou."));
    args << TQpdfArg{user, true} << TQpdfArg{owner, true} << TQpdfArg{QStringLiteral("256")};
  }
  if (protection.Permissions != TPdfProtection::kAllAllowed) args << RestrictionArgs(protection.Permissions);
  args << TQpdfArg{QStringLiteral("--")} << TQpdfArg{src};
  RefusePageTreeDamage(src);
  RunQpdfInto(args, dst);
}

void QpdfCompress(const QString &src, const QString &dst, int jpegQuality) {
  QStringList args{QStringLiteral("--optimize-images")};
  // Older qpdf (11.3 here) has no quality setting and uses its own.
  if (QpdfHasOption(QStringLiteral("--jpeg-quality")))
    args << QStringLiteral("--jpeg-quality=") + QString::number(jpegQuality);
  args << QStringLiteral("--recompress-flate") << QStringLiteral("--compression-level=9")
       << QStringLiteral("--object-streams=generate") << src;
  RunQpdfInto(Plain(args), dst);
}

void QpdfFlatten(const QString &src, const QString &dst) {
  RefusePageTreeDamage(src);
  RunQpdfInto(Plain({QStringLiteral("--generate-appearances"), QStringLiteral("--flatten-annotations=all"), src}), dst);
}

void QpdfFlattenForPrint(const QString &src, const QString &dst) {
  RunQpdfInto(Plain({QStringLiteral("--generate-appearances"), QStringLiteral("--flatten-annotations=print"), src}), dst);
}

void QpdfNormalize(const QString &src, const QString &dst, const QString &password) {
  QList<TQpdfArg> args;
  if (!password.isEmpty())
    args << TQpdfArg{QStringLiteral("--password=") + password, true} << TQpdfArg{QStringLiteral("--decrypt")};
  args << TQpdfArg{QStringLiteral("--object-streams=disable")} << TQpdfArg{src};
  RunQpdfInto(args, dst);
}

void QpdfExtractPages(const QString &src, const QString &dst, const QString &range) {
  TStagedOutput output(dst);
  RunQpdf(ExtractArgs(src, range, {}, output.Path()));
  KeepLivePageTargets(output.Path());
  output.Commit();
}

void QpdfExtractPages(const QString &src, const QString &dst, const QString &range, const TOutlineStep &writeOutline) {
  const TTempPdf temp;
  RunQpdf(ExtractArgs(src, range, {QStringLiteral("--object-streams=disable")}, temp.Path()));
  KeepLivePageTargets(temp.Path());
  TStagedOutput output(dst);
  if (!writeOutline || !writeOutline(temp.Path(), output.Path())) {
    QFile::remove(output.Path());  // whatever the failed outline step left
    if (!QFile::copy(temp.Path(), output.Path())) throw EQpdfError(WriteFailedText(dst));
  }
  output.Commit();
}
