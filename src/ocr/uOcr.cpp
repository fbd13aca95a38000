#include "uOcr.h"

#include "uExportImages.h"
#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uPageList.h"
#include "uPdfImages.h"
#include "uPdfium.h"
#include "uQpdf.h"
#include "uRunTool.h"
#include "uTempName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QTransform>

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

constexpr int kMissingToolMsg = msg::kMissingTool;
constexpr int kToolFailedMsg = msg::kToolFailed;
constexpr int kHasTextMsg = msg::kHasText;       // "... pages: %s"
constexpr int kPageFailedMsg = msg::kPageFailed;    // page %d, reason %s
constexpr int kReducedDpiMsg = msg::kReducedDpi;    // page %d, dpi %d
constexpr int kNoTextMsg = msg::kNoText;        // "... pages: %s"
constexpr int kNoneReadMsg = msg::kNoneRead;      // needed %d, reason %s
constexpr int kLockedMsg = msg::kFileLockedWithPasswordGive;        // file %s
constexpr int kWrongPasswordMsg = msg::kWrongPassword; // file %s
constexpr int kNotPdfOrPictureMsg = msg::kNotPdfOrPicture;
// How often a document run lets its caller handle input while pages are
// being recognised.
constexpr int kProgressPollMs = 50;
// A scan's own text (a page number, a stamp) stays below this share of its
// picture area; pictures cover at least this share of a scanned page.
constexpr double kScanTextShare = 0.1;
constexpr double kScanPictureShare = 0.5;
// Below this the orientation the tool names is a guess.
constexpr double kMinTurnConfidence = 2.0;
// The lowest resolution the orientation detection is given.
constexpr int kOsdMinDpi = 150;
// Fewer words than this read with confidence count as almost nothing, and
// the page is read once more as one column of blocks (mode 3).
constexpr int kFewWords = 5;
constexpr int kConfidentWord = 50;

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
                     const QString &language, int psm = 4) {
  QStringList args{image,           outputBase, QStringLiteral("-l"), language, QStringLiteral("--psm"),
                   QString::number(psm), QStringLiteral("--dpi"), QString::number(dpi)};
  const QString models = ModelFolder(tool);
  if (!models.isEmpty()) args << QStringLiteral("--tessdata-dir") << models;
  return args;
}

// The text-only page and the words with their confidence.
QStringList TextOnlyPdfArgs(const QString &tool, const QString &image, const QString &outputBase, int dpi,
                            const QString &language, int psm) {
  return ToolArgs(tool, image, outputBase, dpi, language, psm)
         << QStringLiteral("-c") << QStringLiteral("tessedit_create_pdf=1") << QStringLiteral("-c")
         << QStringLiteral("textonly_pdf=1") << QStringLiteral("-c") << QStringLiteral("tessedit_create_tsv=1");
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

void WriteFailed(const QString &file) {
  throw EFileError(Format(QStringLiteral("Soubor %s se nepodařilo zapsat."), {file}));
}

// The highest resolution up to kOcrDpi at which the page's picture stays
// within the tool's limits.
int DpiFor(const TSizeF &size) {
  const double wide = std::max(1.0, double(size.Width)) / 72.0, high = std::max(1.0, double(size.Height)) / 72.0;
  double dpi = kOcrDpi;
  dpi = std::min(dpi, std::sqrt(kOcrMaxPixels / (wide * high)));
  dpi = std::min(dpi, kOcrMaxSide / std::max(wide, high));
  return std::max(1, static_cast<int>(std::floor(dpi)));
}

// The page as the reader sees it (its own rotation applied), drawn at the
// resolution DpiFor gives; null when the engine cannot draw it.
QImage RenderForOcr(TPdfDocument &doc, int page, int &dpi) {
  QImage bitmap;
  try {
    const TSizeF size = doc.PageSize(page);
    dpi = DpiFor(size);
    const int width = std::max(1, static_cast<int>(std::lround(size.Width / 72.0 * dpi)));
    const int height = std::max(1, static_cast<int>(std::lround(size.Height / 72.0 * dpi)));
    doc.RenderPage(page, bitmap, width, height, 0);
  } catch (const EKorvaneError &) {
    bitmap = QImage();
  }
  return bitmap;
}

// Grey is all the tool reads, a quarter of the bytes; the file lives for
// one run, so it is stored rather than compressed (compressing a page at
// 300 dpi takes longer than writing it).
void SavePageImage(const QImage &grey, const QString &file, int dpi) {
  QImage image = grey;
  const int dotsPerMeter = qRound(dpi / 0.0254);
  image.setDotsPerMeterX(dotsPerMeter);
  image.setDotsPerMeterY(dotsPerMeter);
  QImageWriter writer(file, "png");
  writer.setQuality(100);
  if (!writer.write(image)) WriteFailed(file);
}

// The clockwise turn that makes the page's picture upright, as the tool's
// orientation detection names it; 0 when it cannot tell.
int UprightTurn(const QString &image, const QString &base, int dpi, const TToolRunOptions &options) {
  const QString tool = RequireTesseract();
  const QStringList args = ToolArgs(tool, image, base, dpi, QStringLiteral("osd"), 0);
  QString output;
  // A page with too little text makes the tool fail; such a page is read as it lies.
  if (RunTool(tool, args, output, kOcrTimeoutMs, options) != 0) return 0;
  QFile file(base + QStringLiteral(".osd"));
  if (!file.open(QIODevice::ReadOnly)) return 0;
  int turn = 0;
  double confidence = 0;
  for (const QByteArray &line : file.readAll().split('\n')) {
    if (line.startsWith("Rotate:")) turn = line.mid(7).trimmed().toInt();
    if (line.startsWith("Orientation confidence:")) confidence = line.mid(23).trimmed().toDouble();
  }
  return confidence >= kMinTurnConfidence && turn % 90 == 0 ? (turn % 360 + 360) % 360 : 0;
}

// The words the tool read with confidence, from its word table.
int ConfidentWords(const QString &tsvFile) {
  QFile file(tsvFile);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  int words = 0;
  for (const QByteArray &line : file.readAll().split('\n')) {
    const QList<QByteArray> cells = line.split('\t');
    if (cells.size() < 12 || cells[0] != "5") continue;
    bool ok = false;
    const double confidence = cells[10].toDouble(&ok);
    if (ok && confidence >= kConfidentWord && !cells[11].trimmed().isEmpty()) ++words;
  }
  return words;
}

// One page for a tool run: its picture (grey, upright as the reader sees
// the page), the resolution and the files the run may write.
struct TPageJob {
  int Page = 0;
  QImage Grey;
  int Dpi = kOcrDpi;
  QString Base;  // Base + ".png", "-osd.png", ".osd", ".pdf", ".tsv", "-3.pdf", "-3.tsv"
};

// The tool runs of a document run: up to Slots at once, each on its own
// thread with one thread inside the tool, so the pages keep every core busy
// while the next page is rendered. Its end cancels and waits for all runs.
class TOcrRuns {
public:
  TOcrRuns(TOcrOptions options, int parallel) : FOptions(std::move(options)), FSlots(std::max(1, parallel)) {}
  ~TOcrRuns() {
    Cancel();
    for (std::thread &t : FThreads) t.join();
  }
  TOcrRuns(const TOcrRuns &) = delete;
  TOcrRuns &operator=(const TOcrRuns &) = delete;

  void Cancel() { FCancel = true; }
  bool Cancelled() const { return FCancel; }
  bool Full() {
    std::lock_guard guard(FLock);
    return FRunning >= FSlots;
  }
  bool Idle() {
    std::lock_guard guard(FLock);
    return FRunning == 0;
  }
  void WaitForChange() {
    std::unique_lock guard(FLock);
    FChanged.wait_for(guard, std::chrono::milliseconds(kProgressPollMs));
  }
  void Start(TPageJob job) {
    {
      std::lock_guard guard(FLock);
      ++FRunning;
    }
    FThreads.emplace_back([this, job = std::move(job)]() mutable { Work(job); });
  }
  // The pages read so far, by page.
  std::map<int, TOcrPage> Results() {
    std::lock_guard guard(FLock);
    return FResults;
  }

private:
  TToolRunOptions ToolOptions() const {
    TToolRunOptions options;
    options.Environment << QStringLiteral("OMP_THREAD_LIMIT=1");
    options.Cancel = &FCancel;
    return options;
  }

  // Reads the upright picture in mode psm into base.pdf; the confident
  // words, or -1 when cancelled.
  int Read(const QString &image, const QString &base, int dpi, int psm) {
    const QString tool = RequireTesseract();
    if (!RunTesseract(TextOnlyPdfArgs(tool, image, base, dpi, FOptions.Language, psm), base + QStringLiteral(".pdf"),
                      ToolOptions()))
      return -1;
    return ConfidentWords(base + QStringLiteral(".tsv"));
  }

  // Orientation needs no fine detail: half the resolution tells it as
  // surely in three quarters of the time.
  int DetectTurn(const TPageJob &job, const QString &pageImage) {
    if (job.Dpi < 2 * kOsdMinDpi) return UprightTurn(pageImage, job.Base, job.Dpi, ToolOptions());
    const QString half = job.Base + QStringLiteral("-osd.png");
    SavePageImage(job.Grey.scaled(job.Grey.width() / 2, job.Grey.height() / 2, Qt::IgnoreAspectRatio,
                                  Qt::SmoothTransformation),
                  half, job.Dpi / 2);
    const int turn = UprightTurn(half, job.Base, job.Dpi / 2, ToolOptions());
    QFile::remove(half);
    return turn;
  }

  // Mode 4 reads a page of lines best; when it finds almost nothing (a page
  // of scattered blocks) mode 3 reads it again and the better one stays.
  void ReadPage(TPageJob &job, TOcrPage &result) {
    const QString image = job.Base + QStringLiteral(".png");
    SavePageImage(job.Grey, image, job.Dpi);
    if (FOptions.DetectOrientation && !FCancel) result.Turn = DetectTurn(job, image);
    if (result.Turn != 0) SavePageImage(job.Grey.transformed(QTransform().rotate(result.Turn)), image, job.Dpi);
    job.Grey = QImage();
    if (FCancel) return;
    int words = Read(image, job.Base, job.Dpi, 4);
    if (words >= 0 && words < kFewWords && !FCancel) {
      const QString second = job.Base + QStringLiteral("-3");
      const int more = Read(image, second, job.Dpi, 3);
      if (more > words) {
        QFile::remove(job.Base + QStringLiteral(".pdf"));
        if (!QFile::rename(second + QStringLiteral(".pdf"), job.Base + QStringLiteral(".pdf"))) WriteFailed(job.Base);
        words = more;
        result.Psm = 3;
      }
    }
    QFile::remove(image);
    result.Outcome = words > 0 ? opRecognised : opNoText;
  }

  void Work(TPageJob &job) {
    TOcrPage result;
    result.Page = job.Page;
    result.Dpi = job.Dpi;
    try {
      ReadPage(job, result);
    } catch (const EKorvaneError &e) {
      result.Outcome = opFailed;
      result.Message = e.Message();
    } catch (const std::exception &e) {
      result.Outcome = opFailed;
      result.Message = QString::fromLocal8Bit(e.what());
    }
    std::lock_guard guard(FLock);
    --FRunning;
    FResults[job.Page] = result;
    FChanged.notify_all();
  }

  const TOcrOptions FOptions;
  const int FSlots;
  std::atomic<bool> FCancel{false};
  std::mutex FLock;
  std::condition_variable FChanged;
  int FRunning = 0;
  std::map<int, TOcrPage> FResults;
  std::vector<std::thread> FThreads;
};

std::atomic<int> ParallelLimit{0};

int CoreCount() {
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  const int limit = ParallelLimit.load();
  return limit > 0 ? std::min(cores, limit) : cores;
}

// qpdf's argument file: the text-only pages collected into textFile, each
// turned back the way its page lies.
void WriteCollectArgs(const QString &argFile, const QStringList &pageFiles, const QList<int> &turns,
                      const QString &textFile) {
  QStringList lines{QStringLiteral("--empty"), QStringLiteral("--pages")};
  lines << pageFiles << QStringLiteral("--");
  for (int turn : {90, 180, 270}) {
    QStringList pages;
    for (int i = 0; i < turns.size(); ++i)
      if (turns[i] == turn) pages << QString::number(i + 1);
    if (!pages.isEmpty())
      lines << QStringLiteral("--rotate=+%1:%2").arg(360 - turn).arg(pages.join(u','));
  }
  lines << textFile;
  const QByteArray data = (lines.join(u'\n') + u'\n').toUtf8();
  QSaveFile file(argFile);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) WriteFailed(argFile);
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
    WriteFailed(target);
  }
}

// "1-3, 5": the page numbers (from 1) of pages, in order.
QString PageRanges(QList<int> pages) {
  std::sort(pages.begin(), pages.end());
  QStringList parts;
  for (qsizetype i = 0; i < pages.size();) {
    qsizetype j = i;
    while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
    parts << (j == i ? QString::number(pages[i] + 1)
                     : QStringLiteral("%1–%2").arg(pages[i] + 1).arg(pages[j] + 1));
    i = j + 1;
  }
  return parts.join(QStringLiteral(", "));
}

// Why no page was read: the first failure, else the pages without text.
QString NoneReadReason(const TOcrReport &report) {
  for (const TOcrPage &page : report.Pages)
    if (page.Outcome == opFailed) return page.Message;
  return OcrReportLines(report).join(QStringLiteral("\r\n"));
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

int TOcrReport::Count(TOcrPageOutcome outcome) const {
  return static_cast<int>(
      std::count_if(Pages.cbegin(), Pages.cend(), [outcome](const TOcrPage &p) { return p.Outcome == outcome; }));
}

QString OcrPageNote(const TOcrPage &page) {
  switch (page.Outcome) {
  case opHasText: return Format(MsgText(kHasTextMsg), {QString::number(page.Page + 1)});
  case opNoText: return Format(MsgText(kNoTextMsg), {QString::number(page.Page + 1)});
  case opFailed: return Format(MsgText(kPageFailedMsg), {page.Page + 1, page.Message});
  case opRecognised: break;
  }
  return page.Dpi < kOcrDpi ? Format(MsgText(kReducedDpiMsg), {page.Page + 1, page.Dpi}) : QString();
}

QStringList OcrReportLines(const TOcrReport &report) {
  QList<int> withText, empty;
  QStringList single;
  for (const TOcrPage &page : report.Pages) {
    if (page.Outcome == opHasText)
      withText << page.Page;
    else if (page.Outcome == opNoText)
      empty << page.Page;
    else if (const QString note = OcrPageNote(page); !note.isEmpty())
      single << note;
  }
  QStringList lines;
  if (!withText.isEmpty()) lines << Format(MsgText(kHasTextMsg), {PageRanges(withText)});
  if (!empty.isEmpty()) lines << Format(MsgText(kNoTextMsg), {PageRanges(empty)});
  return lines + single;
}

bool PageNeedsOcr(const TPageCoverage &coverage, TOcrMode mode) {
  if (mode == omForce || coverage.TextChars == 0) return true;
  // A page read before carries its words invisibly; reading it again would double them.
  if (mode == omSkipText || coverage.InvisibleChars > 0) return false;
  return coverage.PictureArea >= kScanPictureShare * coverage.PageArea &&
         coverage.TextArea <= kScanTextShare * coverage.PictureArea;
}

bool PageNeedsOcr(TPdfDocument &doc, int page, TOcrMode mode) {
  if (mode == omForce) return true;
  return PageNeedsOcr(doc.PageCoverage(page), mode);
}

bool OcrDocument(const TPageList *list, const QString &target, const TOcrProgress &progress, TOcrReport &report,
                 const TOcrOptions &options) {
  report = TOcrReport{};
  RequireTesseract();
  if (!list || list->Count() == 0) throw EOcrError(kNothingToRecognise);
  const QString base = NewBase(QStringLiteral("-zdroj.pdf"));
  TTempFiles temps;
  const QString source = temps.Add(base + QStringLiteral("-zdroj.pdf"));
  const QString textFile = temps.Add(base + QStringLiteral("-text.pdf"));
  const QString argFile = temps.Add(base + QStringLiteral("-slozit.txt"));
  QpdfSaveList(list, source, false);

  std::map<int, TOcrPage> pages;
  {
    // Declared after the temporary files: the runs end before those go.
    TOcrRuns runs(options, CoreCount());
    const auto goOn = [&](int page) { return !progress || progress(page, report.PageCount); };
    TPdfDocument doc(source, QString());
    report.PageCount = doc.PageCount();
    for (int i = 0; i < report.PageCount; ++i) {
      if (!goOn(i + 1)) return false;
      if (!PageNeedsOcr(doc, i, options.Mode)) {
        pages[i] = TOcrPage{i, opHasText, kOcrDpi, 0, 4, QString()};
        continue;
      }
      TPageJob job{i, {}, kOcrDpi, base + QString::asprintf("-%.4d", i)};
      const QImage bitmap = RenderForOcr(doc, i, job.Dpi);
      if (bitmap.isNull()) {
        LogFmt(QStringLiteral("OCR dokumentu: stranku %d se nepodarilo vykreslit"), {i + 1});
        pages[i] = TOcrPage{i, opFailed, job.Dpi, 0, 4, Format(MsgText(kToolFailedMsg), {0})};
        continue;
      }
      job.Grey = bitmap.convertToFormat(QImage::Format_Grayscale8);
      for (const char *suffix : {".png", "-osd.png", ".osd", ".pdf", ".tsv", "-3.pdf", "-3.tsv"})
        temps.Add(job.Base + QLatin1String(suffix));
      while (runs.Full()) {
        if (!goOn(i + 1)) return false;
        runs.WaitForChange();
      }
      runs.Start(std::move(job));
    }
    while (!runs.Idle()) {
      if (!goOn(report.PageCount)) return false;
      runs.WaitForChange();
    }
    pages.merge(runs.Results());
  }
  QStringList pageFiles, targetPages;
  QList<int> turns;
  for (const auto &[page, result] : pages) {
    report.Pages << result;
    if (result.Outcome != opRecognised) continue;
    pageFiles << base + QString::asprintf("-%.4d.pdf", page);
    targetPages << QString::number(page + 1);
    turns << result.Turn;
  }
  const int recognised = static_cast<int>(pageFiles.size());
  if (recognised == 0) {
    if (report.Needed() == 0) return true;
    throw EOcrError(Format(MsgText(kNoneReadMsg), {report.Needed(), NoneReadReason(report)}));
  }
  WriteCollectArgs(argFile, pageFiles, turns, textFile);
  RunQpdf(QStringList{u'@' + argFile});
  OverlayText(source, textFile, targetPages, target);
  LogFmt(QStringLiteral("OCR dokumentu: rozpoznano %d z %d stranek, vystup %s"),
         {recognised, report.PageCount, target});
  return true;
}

bool OcrDocument(const TPageList *list, const QString &target, const TOcrProgress &progress, int &recognised,
                 const QString &language) {
  TOcrReport report;
  TOcrOptions options;
  options.Language = language;
  recognised = 0;
  const bool completed = OcrDocument(list, target, progress, report, options);
  recognised = report.Count(opRecognised);
  return completed;
}

// ---- Whole files: pictures and protected documents ---------------------------------------------

namespace {

// A resolution a scanner states; photos state none or a screen's.
int StatedDpi(const QImage &picture) {
  static const int unstated = QImage(1, 1, QImage::Format_RGB32).dotsPerMeterX();
  if (picture.dotsPerMeterX() == unstated) return 0;
  const int dpi = qRound(picture.dotsPerMeterX() * 0.0254);
  return dpi >= 100 && dpi <= 2400 ? dpi : 0;
}

bool IsJpegFile(const QString &file) {
  QImageReader reader(file);
  return reader.format() == "jpeg" || reader.format() == "jpg";
}

// Every picture of the file (each page of a TIFF) as a page of pdf: JPEG
// keeps its own bytes and orientation record, the others are stored as
// upright pictures first.
void PicturesToPdf(const QString &file, const QString &base, TTempFiles &temps, const QString &pdf) {
  const bool jpeg = IsJpegFile(file);
  const int count = jpeg ? 1 : std::max(1, QImageReader(file).imageCount());
  QStringList pictures;
  QList<TSizeF> sizes;
  for (int i = 0; i < count; ++i) {
    // A reader of its own for every page: reading on from the page before
    // loses the TIFF's start.
    QImageReader reader(file);
    reader.setAutoTransform(true);
    if (i > 0 && !reader.jumpToImage(i)) break;
    const QImage picture = reader.read();
    if (picture.isNull()) break;
    const int dpi = StatedDpi(picture);
    sizes << (dpi > 0 ? TSizeF{float(picture.width() * 72.0 / dpi), float(picture.height() * 72.0 / dpi)}
                      : TSizeF{0, 0});
    if (jpeg) {
      pictures << file;
      break;
    }
    pictures << temps.Add(base + QString::asprintf("-obrazek-%.4d.png", i));
    if (!picture.save(pictures.last(), "png", 100)) WriteFailed(pictures.last());
  }
  if (pictures.isEmpty()) throw EOcrError(Format(MsgText(kNotPdfOrPictureMsg), {QFileInfo(file).fileName()}));
  ImagesToPdf(pictures, pdf, sizes);
}

// Opens file with password; raises the program's own words for a locked
// file. True when the file is protected.
bool CheckOpens(const QString &file, const QString &password) {
  try {
    return TPdfDocument(file, password).Encrypted();
  } catch (const EPdfPasswordError &) {
    const QString name = QFileInfo(file).fileName();
    throw EOcrError(Format(MsgText(password.isEmpty() ? kLockedMsg : kWrongPasswordMsg), {name}));
  }
}

void CopyFile(const QString &from, const QString &to) {
  QFile in(from);
  QSaveFile out(to);
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) WriteFailed(to);
  if (out.write(in.readAll()) != in.size() || !out.commit()) WriteFailed(to);
}

bool LooksLikePdf(const QString &file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) && f.read(1024).contains("%PDF-");
}

}  // namespace

bool IsOcrPicture(const QString &file) { return !LooksLikePdf(file) && QImageReader(file).canRead(); }

bool OcrFile(const QString &file, const QString &password, const QString &target, const TOcrProgress &progress,
             TOcrReport &report, const TOcrOptions &options) {
  report = TOcrReport{};
  RequireTesseract();
  const QString base = NewBase(QStringLiteral("-soubor.pdf"));
  TTempFiles temps;
  const QString readable = temps.Add(base + QStringLiteral("-soubor.pdf"));
  const QString written = temps.Add(base + QStringLiteral("-vysledek.pdf"));
  bool isProtected = false;
  if (IsOcrPicture(file)) {
    PicturesToPdf(file, base, temps, readable);
  } else if (!LooksLikePdf(file) && QFileInfo(file).isFile()) {
    throw EOcrError(Format(MsgText(kNotPdfOrPictureMsg), {QFileInfo(file).fileName()}));
  } else {
    isProtected = CheckOpens(file, password);
    if (isProtected) QpdfDecrypt(file, readable, password);
  }
  const QString input = QFileInfo::exists(readable) ? readable : file;
  TPageList list;
  list.AddPages(input, TPdfDocument(input, QString()).PageCount());
  if (!OcrDocument(&list, written, progress, report, options)) return false;
  if (report.Count(opRecognised) == 0) {
    CopyFile(file, target);  // a PDF: a picture always needs reading
  } else if (isProtected) {
    // The source's own encryption: both passwords (also one nobody typed
    // here) and its permissions.
    TPdfProtection protection;
    protection.Template = file;
    protection.UserPassword = password;
    QpdfProtect(written, target, protection);
  } else {
    CopyFile(written, target);
  }
  return true;
}

void SetOcrParallelLimit(int runs) { ParallelLimit = std::max(0, runs); }
