// Size reduction against Ghostscript's ebook setting on a generated scan: ten
// A4 pages scanned at 300 ppi (grey paper with noise, lines of text, a
// photo), the last of them run through tesseract so that it carries an
// invisible text layer. The program's 150 dpi / quality 75 level (ShrinkPdf,
// then QpdfCompress as the save does) must give a file no larger than 1.1
// times `gs -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook` of the same input, and
// the recognised text must still be there.
//   shrink_bench [work folder]     (run through shrink-bench.sh, which installs Ghostscript when missing)
// Exit code 0 when the goal is met, 1 when it is missed, 2 when a tool failed.

#include "uPdfImages.h"
#include "uPdfRedact.h"
#include "uQpdf.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kPages = 10;
constexpr int kPpi = 300;
constexpr int kWidth = 2480, kHeight = 3508;  // A4 at 300 ppi

QByteArray Run(const QString &program, const QStringList &args) {
  QProcess process;
  process.start(program, args);
  if (!process.waitForFinished(600000) || process.exitCode() != 0) {
    std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
    std::exit(2);
  }
  return process.readAllStandardOutput();
}

// A page as a flatbed scanner gives it: paper tone and sensor noise, text,
// a photograph; saved as a 300 ppi JPEG of quality 85.
QString ScanPage(const QString &folder, int page) {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(QColor(246, 244, 238));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font(QStringLiteral("DejaVu Serif"));
  font.setPixelSize(42);
  painter.setFont(font);
  painter.setPen(QColor(30, 30, 35));
  painter.drawText(QRect(200, 180, 2000, 80), Qt::AlignLeft,
                   QStringLiteral("Quarterly report %1 of %2").arg(page + 1).arg(kPages));
  for (int line = 0; line < 55; ++line)
    painter.drawText(
        QRect(200, 320 + line * 56, 2100, 56), Qt::AlignLeft,
        QStringLiteral("Line %1: the measured values stayed within the agreed limits for every site.").arg(line + 1));
  QLinearGradient sky(0, 0, 0, 700);
  sky.setColorAt(0, QColor(90, 140, 200));
  sky.setColorAt(1, QColor(200, 170, 120));
  painter.fillRect(QRect(1500, 2500, 800, 700), sky);
  painter.end();
  QRandomGenerator noise(quint32(page + 1));
  for (int y = 0; y < kHeight; ++y) {
    auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < kWidth; ++x) {
      const int n = int(noise.bounded(9)) - 4;
      row[x] =
          qRgb(qBound(0, qRed(row[x]) + n, 255), qBound(0, qGreen(row[x]) + n, 255), qBound(0, qBlue(row[x]) + n, 255));
    }
  }
  image.setDotsPerMeterX(int(kPpi / 0.0254 + 0.5));
  image.setDotsPerMeterY(int(kPpi / 0.0254 + 0.5));
  const QString path = folder + QStringLiteral("/scan%1.jpg").arg(page + 1, 2, 10, QLatin1Char('0'));
  image.save(path, "JPEG", 85);
  return path;
}

qint64 SizeOf(const QString &path) { return QFileInfo(path).size(); }

QString PageText(const QString &pdf, int page) {
  return QString::fromUtf8(
             Run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                               QString::number(page), pdf, QStringLiteral("-")}))
      .simplified();
}

}  // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir temp;
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
  QDir().mkpath(folder);

  QStringList scans;
  for (int page = 0; page < kPages; ++page) scans << ScanPage(folder, page);
  // Pages 1..9 as the program places scans; page 10 recognised by tesseract.
  ImagesToPdf(scans.mid(0, kPages - 1), folder + "/scans.pdf", QList<TSizeF>(kPages - 1, TSizeF{595.28f, 841.89f}));
  Run(QStringLiteral("tesseract"),
      {scans.last(), folder + "/ocr", QStringLiteral("-l"), QStringLiteral("eng"), QStringLiteral("pdf")});
  const QString input = folder + "/input.pdf";
  RunQpdf(QStringList{QStringLiteral("--empty"), QStringLiteral("--pages"), folder + "/scans.pdf", folder + "/ocr.pdf",
                      QStringLiteral("--"), input});
  const QString ocrBefore = PageText(input, kPages);

  QElapsedTimer timer;
  timer.start();
  const int replaced = ShrinkPdf(input, folder + "/shrunk.pdf", 150, 75);
  const qint64 shrinkMs = timer.restart();
  QpdfCompress(folder + "/shrunk.pdf", folder + "/ours.pdf", 75);
  const qint64 packMs = timer.restart();
  Run(QStringLiteral("gs"), {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                             QStringLiteral("-dSAFER"), QStringLiteral("-sDEVICE=pdfwrite"),
                             QStringLiteral("-dPDFSETTINGS=/ebook"), "-sOutputFile=" + folder + "/gs.pdf", input});
  const qint64 gsMs = timer.elapsed();

  const QString ocrAfter = PageText(folder + "/ours.pdf", kPages);
  const double ratio = double(SizeOf(folder + "/ours.pdf")) / double(SizeOf(folder + "/gs.pdf"));
  const bool textKept = !ocrBefore.isEmpty() && ocrAfter == ocrBefore;
  std::printf("input                       %10lld bytes\n", SizeOf(input));
  std::printf("ShrinkPdf 150 dpi, q75      %10lld bytes  %6lld ms  (%d images replaced)\n",
              SizeOf(folder + "/shrunk.pdf"), shrinkMs, replaced);
  std::printf("  + QpdfCompress q75        %10lld bytes  %6lld ms\n", SizeOf(folder + "/ours.pdf"), packMs);
  std::printf("gs pdfwrite /ebook          %10lld bytes  %6lld ms\n", SizeOf(folder + "/gs.pdf"), gsMs);
  std::printf("ours / gs                   %10.3f  (goal <= 1.10)\n", ratio);
  std::printf("text layer of page %d        %s (%lld characters)\n", kPages, textKept ? "kept" : "CHANGED",
              qint64(ocrAfter.size()));
  const bool met = ratio <= 1.10 && textKept;
  std::printf("%s\n", met ? "GOAL MET" : "GOAL MISSED");
  return met ? 0 : 1;
}
