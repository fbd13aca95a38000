#include "uQpdf.h"

#include "uLang.h"

#include "uDocLevel.h"
#include "uFormat.h"
#include "uPageList.h"
#include "uRunTool.h"
#include "uSettings.h"

#include <QCoreApplication>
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
QString DynamicXfaRefusalText() { return MsgText(420); }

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
  if (code == kRunToolFailed) return QStringLiteral("Nepodařilo se spustit qpdf.exe.");
  const QString trimmed = output.trimmed();
  if (!trimmed.isEmpty()) return trimmed;
  return Format(QStringLiteral("qpdf skončil s chybou %d."), {code});
}

QString RequireQpdfPath() {
  const QString path = QpdfPath();
  if (path.isEmpty())
    throw EQpdfError(
        QStringLiteral("Chybí soubor qpdf.exe. Program je nejspíš poškozený — nainstalujte ho prosím znovu."));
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
  const QString path = RequireQpdfPath();
  if (args.isEmpty()) throw EQpdfError(NothingToSaveText());
  std::vector<std::unique_ptr<TArgFile>> files;
  const QStringList commandArgs = CommandArgs(args, files);
  QString output;
  const int code = RunTool(path, commandArgs, output, kQpdfTimeoutMs);
  if (!IsQpdfSuccess(code)) throw EQpdfError(FailureText(code, output));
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

void QpdfEncrypt(const QString &src, const QString &dst, const QString &password) {
  if (password.isEmpty()) throw EQpdfError(QStringLiteral("Heslo nesmí být prázdné."));
  QList<TQpdfArg> args{{QStringLiteral("--encrypt")}};
  // Older qpdf (Debian 12 ships 11.3) knows only the positional form: user
  // password, owner password, key length.
  if (QpdfHasOption(QStringLiteral("--user-password"))) {
    args << TQpdfArg{QStringLiteral("--user-password=") + password, true}
         << TQpdfArg{QStringLiteral("--owner-password=") + password, true} << TQpdfArg{QStringLiteral("--bits=256")};
  } else {
    // There qpdf would take the password for an option and print it back in
    // its error message.
    if (password.startsWith(u'-')) throw EQpdfError(QStringLiteral("Heslo nesmí začínat pomlčkou."));
    args << TQpdfArg{password, true} << TQpdfArg{password, true} << TQpdfArg{QStringLiteral("256")};
  }
  args << TQpdfArg{QStringLiteral("--")} << TQpdfArg{src};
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
  RunQpdfInto(Plain({QStringLiteral("--generate-appearances"), QStringLiteral("--flatten-annotations=all"), src}), dst);
}

void QpdfNormalize(const QString &src, const QString &dst) {
  RunQpdfInto(Plain({QStringLiteral("--object-streams=disable"), src}), dst);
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
