#include "uOcr.h"

#include "uExportImages.h"
#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uPageList.h"
#include "uPdfium.h"
#include "uQpdf.h"
#include "uRunTool.h"
#include "uTempName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kMissingToolMsg = 376;
constexpr int kToolFailedMsg = 377;
// How often a document run lets its caller handle input while pages are
// being recognised.
constexpr int kProgressPollMs = 50;

const QString kNothingToRecognise = QStringLiteral("Není co rozpoznat.");

struct TToolState {
  std::mutex Lock;
  QString Path;
  bool Known = false;
};

TToolState &Tool() {
  static TToolState state;
  return state;
}

QString RequireTesseract() {
  const QString path = TesseractPath();
  if (path.isEmpty()) throw EOcrError(MsgText(kMissingToolMsg));
  return path;
}

// A "tessdata" folder beside the tool is the program's own; without one the
// tool uses its installed models.
QString ModelFolder(const QString &tool) {
  const QString folder = QFileInfo(tool).absolutePath() + QStringLiteral("/tessdata");
  return QFileInfo(folder).isDir() ? folder : QString();
}

QStringList ToolArgs(const QString &tool, const QString &image, const QString &outputBase, int dpi,
                     const QString &language) {
  QStringList args{image,           outputBase, QStringLiteral("-l"), language, QStringLiteral("--psm"),
                   QStringLiteral("4"), QStringLiteral("--dpi"), QString::number(dpi)};
  const QString models = ModelFolder(tool);
  if (!models.isEmpty()) args << QStringLiteral("--tessdata-dir") << models;
  return args;
}

QStringList TextOnlyPdfArgs(const QString &tool, const QString &image, const QString &outputBase, int dpi,
                            const QString &language) {
  return ToolArgs(tool, image, outputBase, dpi, language)
         << QStringLiteral("-c") << QStringLiteral("tessedit_create_pdf=1") << QStringLiteral("-c")
         << QStringLiteral("textonly_pdf=1");
}

// Runs the tool and checks that it wrote expectedOutput; false when the
// run was cancelled.
bool RunTesseract(const QStringList &args, const QString &expectedOutput, const TToolRunOptions &options) {
  const QString tool = RequireTesseract();
  QString output;
  const int code = RunTool(tool, args, output, kOcrTimeoutMs, options);
  if (code == kRunToolCancelled) return false;
  if (code == kRunToolFailed) throw EOcrError(MsgText(kMissingToolMsg));
  if (code != 0) {
    const QString said = output.trimmed();
    throw EOcrError(said.isEmpty() ? Format(MsgText(kToolFailedMsg), {code}) : said);
  }
  if (!QFileInfo::exists(expectedOutput)) throw EOcrError(Format(MsgText(kToolFailedMsg), {0}));
  return true;
}

QString WithCrLf(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
  return text.replace(u'\n', QStringLiteral("\r\n"));
}

// "<temporary folder>/ocr-<tick>": a base no other run of this process uses.
QString NewBase(const QString &firstSuffix) {
  const QString first = NewTempFileName(QStringLiteral("ocr-%d") + firstSuffix);
  return first.left(first.size() - firstSuffix.size());
}

// The page as the reader sees it (its own rotation applied) at dpi; null
// when the engine cannot draw it.
QImage RenderForOcr(TPdfDocument &doc, int page, int dpi) {
  QImage bitmap;
  try {
    const TSizeF size = doc.PageSize(page);
    const int width = std::max(1, static_cast<int>(std::lround(size.Width / 72.0 * dpi)));
    const int height = std::max(1, static_cast<int>(std::lround(size.Height / 72.0 * dpi)));
    doc.RenderPage(page, bitmap, width, height, 0);
  } catch (const EKorvaneError &) {
    bitmap = QImage();
  }
  return bitmap;
}

// Grey is all the tool reads, a third of the bytes; the file lives for one
// run, so it is stored rather than compressed (compressing a page at 300 dpi
// takes longer than writing it).
void SavePageImage(const QImage &bitmap, const QString &file) {
  QImage grey = bitmap.convertToFormat(QImage::Format_Grayscale8);
  const int dotsPerMeter = qRound(kOcrDpi / 0.0254);
  grey.setDotsPerMeterX(dotsPerMeter);
  grey.setDotsPerMeterY(dotsPerMeter);
  QImageWriter writer(file, "png");
  writer.setQuality(100);
  if (!writer.write(grey)) throw EFileError(Format(QStringLiteral("Soubor %s se nepodařilo zapsat."), {file}));
}

// The tool runs of a document run: up to Slots at once, each on its own
// thread with one thread inside the tool, so the pages keep every core busy
// while the next page is rendered. Its end cancels and waits for all runs.
class TOcrRuns {
public:
  TOcrRuns(QString language, int parallel) : FLanguage(std::move(language)), FSlots(std::max(1, parallel)) {}
  ~TOcrRuns() {
    Cancel();
    for (std::thread &t : FThreads) t.join();
  }
  TOcrRuns(const TOcrRuns &) = delete;
  TOcrRuns &operator=(const TOcrRuns &) = delete;

  void Cancel() { FCancel = true; }
  bool Full() {
    std::lock_guard guard(FLock);
    return FRunning >= FSlots;
  }
  bool Idle() {
    std::lock_guard guard(FLock);
    return FRunning == 0;
  }
  bool Failed() {
    std::lock_guard guard(FLock);
    return !FErrors.empty();
  }
  void WaitForChange() {
    std::unique_lock guard(FLock);
    FChanged.wait_for(guard, std::chrono::milliseconds(kProgressPollMs));
  }
  // Saves the bitmap as pageBase.png and makes pageBase.pdf from it.
  void Start(int page, const QString &pageBase, const QImage &bitmap) {
    {
      std::lock_guard guard(FLock);
      ++FRunning;
    }
    FThreads.emplace_back([this, page, pageBase, bitmap] { Work(page, pageBase, bitmap); });
  }
  // The error of the first page that failed, once all runs have ended.
  void RaiseFirstError() {
    std::lock_guard guard(FLock);
    if (!FErrors.empty()) throw EOcrError(FErrors.begin()->second);
  }

private:
  void Work(int page, const QString &pageBase, const QImage &bitmap) {
    QString error;
    try {
      const QString image = pageBase + QStringLiteral(".png");
      SavePageImage(bitmap, image);
      TToolRunOptions options;
      options.Environment << QStringLiteral("OMP_THREAD_LIMIT=1");
      options.Cancel = &FCancel;
      if (!FCancel) {
        const QString tool = RequireTesseract();
        RunTesseract(TextOnlyPdfArgs(tool, image, pageBase, kOcrDpi, FLanguage), pageBase + QStringLiteral(".pdf"),
                     options);
      }
      QFile::remove(image);
    } catch (const EKorvaneError &e) {
      error = e.Message();
    } catch (const std::exception &e) {
      error = QString::fromLocal8Bit(e.what());
    }
    std::lock_guard guard(FLock);
    --FRunning;
    if (!error.isEmpty()) FErrors.emplace(page, error);
    FChanged.notify_all();
  }

  const QString FLanguage;
  const int FSlots;
  std::atomic<bool> FCancel{false};
  std::mutex FLock;
  std::condition_variable FChanged;
  int FRunning = 0;
  std::map<int, QString> FErrors;  // page -> message
  std::vector<std::thread> FThreads;
};

std::atomic<int> ParallelLimit{0};

int CoreCount() {
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  const int limit = ParallelLimit.load();
  return limit > 0 ? std::min(cores, limit) : cores;
}

// qpdf's argument file: the text-only pages collected into textFile.
void WriteCollectArgs(const QString &argFile, const QStringList &pageFiles, const QString &textFile) {
  QStringList lines{QStringLiteral("--empty"), QStringLiteral("--pages")};
  lines << pageFiles << QStringLiteral("--") << textFile;
  const QByteArray data = (lines.join(u'\n') + u'\n').toUtf8();
  QSaveFile file(argFile);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
    throw EFileError(Format(QStringLiteral("Soubor %s se nepodařilo zapsat."), {argFile}));
}

// The overlay is written beside the target and renamed over it, so a
// failed run leaves an existing target as it was.
void OverlayText(const QString &source, const QString &textFile, const QStringList &targetPages,
                 const QString &target) {
  const QString passing = target + QStringLiteral(".ocr-part");
  QFile::remove(passing);
  try {
    RunQpdf(QStringList{source, QStringLiteral("--overlay"), textFile, QStringLiteral("--to=") + targetPages.join(u','),
                        QStringLiteral("--"), passing});
  } catch (...) {
    QFile::remove(passing);
    throw;
  }
  QFile::remove(target);
  if (!QFile::rename(passing, target)) {
    QFile::remove(passing);
    throw EFileError(Format(QStringLiteral("Soubor %s se nepodařilo zapsat."), {target}));
  }
}

}  // namespace

QString TesseractPath() {
  std::lock_guard guard(Tool().Lock);
  if (!Tool().Known) {
    Tool().Path = FindTool(QStringLiteral("tesseract"));
    Tool().Known = true;
  }
  return Tool().Path;
}

void SetTesseractPath(const QString &path) {
  std::lock_guard guard(Tool().Lock);
  Tool().Path = path;
  Tool().Known = true;
}

QString OcrBitmap(const QImage &bitmap, int dpi, const QString &language) {
  const QString tool = RequireTesseract();
  if (bitmap.isNull() || bitmap.width() == 0 || bitmap.height() == 0) throw EOcrError(kNothingToRecognise);
  const QString base = NewBase(QStringLiteral(".png"));
  TTempFiles temps;
  const QString image = temps.Add(base + QStringLiteral(".png"));
  const QString text = temps.Add(base + QStringLiteral(".txt"));
  SaveBitmapAs(bitmap, image, efPng, dpi);
  RunTesseract(ToolArgs(tool, image, base, dpi, language), text, TToolRunOptions{});
  QFile file(text);
  if (!file.open(QIODevice::ReadOnly)) throw EOcrError(Format(MsgText(kToolFailedMsg), {0}));
  return WithCrLf(QString::fromUtf8(file.readAll()).trimmed());
}

bool OcrDocument(const TPageList *list, const QString &target, const TOcrProgress &progress, int &recognised,
                 const QString &language) {
  recognised = 0;
  RequireTesseract();
  if (!list || list->Count() == 0) throw EOcrError(kNothingToRecognise);
  const QString base = NewBase(QStringLiteral("-zdroj.pdf"));
  TTempFiles temps;
  const QString source = temps.Add(base + QStringLiteral("-zdroj.pdf"));
  const QString textFile = temps.Add(base + QStringLiteral("-text.pdf"));
  const QString argFile = temps.Add(base + QStringLiteral("-slozit.txt"));
  QpdfSaveList(list, source, false);

  QStringList pageFiles, targetPages;
  int pageCount = 0;
  {
    // Declared after the temporary files: the runs end before those go.
    TOcrRuns runs(language, CoreCount());
    const auto goOn = [&](int page) { return !progress || progress(page, pageCount); };
    TPdfDocument doc(source, QString());
    pageCount = doc.PageCount();
    for (int i = 0; i < pageCount && !runs.Failed(); ++i) {
      if (!goOn(i + 1)) return false;
      if (doc.PageTextLength(i) > 0) continue;
      const QImage bitmap = RenderForOcr(doc, i, kOcrDpi);
      if (bitmap.isNull()) {
        LogFmt(QStringLiteral("OCR dokumentu: stranku %d se nepodarilo vykreslit, preskocena"), {i + 1});
        continue;
      }
      const QString pageBase = base + QString::asprintf("-%.4d", i);
      temps.Add(pageBase + QStringLiteral(".png"));
      pageFiles << temps.Add(pageBase + QStringLiteral(".pdf"));
      targetPages << QString::number(i + 1);
      while (runs.Full()) {
        if (!goOn(i + 1)) return false;
        runs.WaitForChange();
      }
      runs.Start(i, pageBase, bitmap);
    }
    while (!runs.Idle()) {
      if (!goOn(pageCount)) return false;
      runs.WaitForChange();
    }
    runs.RaiseFirstError();
  }
  recognised = static_cast<int>(pageFiles.size());
  if (recognised == 0) return true;
  WriteCollectArgs(argFile, pageFiles, textFile);
  RunQpdf(QStringList{u'@' + argFile});
  OverlayText(source, textFile, targetPages, target);
  LogFmt(QStringLiteral("OCR dokumentu: rozpoznano %d z %d stranek, vystup %s"), {recognised, pageCount, target});
  return true;
}

void SetOcrParallelLimit(int runs) { ParallelLimit = std::max(0, runs); }
