// Redaction on real files: on the first pages of each PDF given, a few words
// in the middle of lines (a neighbour on each side) are redacted at once,
// and the result is measured against the source:
//  - changed: the share of pixels outside the boxes (widened by 2 pt) that
//    differ by more than 32 grey levels at 100 dpi (goal: at most 0.05 %),
//  - shift: how far any other word moved in pdftotext -bbox (goal: 0.5 pt),
//  - lost: words outside the boxes that pdftotext no longer finds (goal: 0),
//  - left: redacted words still found at their place (goal: 0),
//  - pictures: pages that had to become pictures (no text left).
//   redact_bench FILE.pdf...    (redact-bench.sh supplies files of several producers;
//                                a document written by Qt's PDF writer is always measured)
// Exit code 0 when every file meets the goals, 1 otherwise.

#include "PageMeasures.h"
#include "uPdfRedact.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>

using korvane::test::ChangedShareOutside;
using korvane::test::PlacedWords;
using korvane::test::PopplerGrey;
using korvane::test::TPlacedWord;

namespace {

constexpr int kPagesPerFile = 4;
constexpr int kWordsPerPage = 3;

bool SameLine(const QRectF &a, const QRectF &b) { return std::abs(a.bottom() - b.bottom()) < 0.5; }

// Words of at least four letters with a close neighbour on either side.
QList<QRectF> Targets(const QList<TPlacedWord> &words) {
  QList<QRectF> targets;
  for (qsizetype i = 1; i + 1 < words.size() && targets.size() < kWordsPerPage; i += 7) {
    const TPlacedWord &w = words[i];
    if (w.Text.size() < 4 || !std::all_of(w.Text.begin(), w.Text.end(), [](QChar c) { return c.isLetter(); })) continue;
    const QRectF &l = words[i - 1].Box, &r = words[i + 1].Box;
    if (!SameLine(l, w.Box) || !SameLine(r, w.Box) || w.Box.left() - l.right() > 15 || r.left() - w.Box.right() > 15)
      continue;
    targets << w.Box.adjusted(0.3, 0, -0.3, 0);
  }
  return targets;
}

struct TPageResult {
  double Changed = 0, Shift = 0;
  int Lost = 0, Left = 0;
  bool Picture = false;
};

TPageResult Measure(const QString &source, const QString &out, int page, double height, const QList<QRectF> &boxes) {
  TPageResult result;
  result.Changed =
      ChangedShareOutside(PopplerGrey(source, page, 100), PopplerGrey(out, page, 100), boxes, 2, height, 100);
  const QList<TPlacedWord> before = PlacedWords(source, page), after = PlacedWords(out, page);
  result.Picture = !before.isEmpty() && after.isEmpty();
  const auto underBox = [&](const QRectF &r) {
    return std::any_of(boxes.begin(), boxes.end(), [&](const QRectF &b) { return b.intersects(r); });
  };
  for (const TPlacedWord &w : before) {
    if (underBox(w.Box)) {
      result.Left += std::count_if(after.begin(), after.end(),
                                   [&](const TPlacedWord &a) { return a.Text == w.Text && a.Box.intersects(w.Box); });
      continue;
    }
    double best = 1e9;
    for (const TPlacedWord &a : after)
      if (a.Text == w.Text)
        best =
            std::min(best, std::max({std::abs(a.Box.left() - w.Box.left()), std::abs(a.Box.right() - w.Box.right()),
                                     std::abs(a.Box.top() - w.Box.top()), std::abs(a.Box.bottom() - w.Box.bottom())}));
    // pdftotext may group the glyphs of a line differently once a word is
    // gone (dot leaders, for one): a word inside a word at its place counts.
    const bool regrouped = std::any_of(after.begin(), after.end(), [&](const TPlacedWord &a) {
      return a.Box.intersects(w.Box) && (a.Text.contains(w.Text) || w.Text.contains(a.Text));
    });
    if (best <= 0.5)
      result.Shift = std::max(result.Shift, best);
    else if (!regrouped)
      ++result.Lost;
  }
  return result;
}

// A document as Qt's PDF writer makes it (composite TrueType subsets, text
// placed glyph run by glyph run), so that one producer is always measured.
QString WriteQtSample(const QString &folder) {
  const QString path = folder + QStringLiteral("/qt-sample.pdf");
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setResolution(72);
  QPainter painter(&writer);
  const QStringList families{QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Serif")};
  for (int page = 0; page < 2; ++page) {
    if (page > 0) writer.newPage();
    painter.setFont(QFont(families[page], 11));
    for (int line = 0; line < 40; ++line)
      painter.drawText(QPointF(50, 60 + line * 18),
                       QStringLiteral("Line %1 says: Vavřinec, AVATAR and Tomáš agreed on the yearly budget figures.")
                           .arg(line + 1));
    painter.fillRect(QRectF(50, 800 - 60, 300, 30), QColor(220, 230, 245));
  }
  return path;
}

}  // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir temp;
  bool allMet = true;
  std::printf("%-34s %5s %5s %10s %8s %5s %5s %8s %8s\n", "file", "pages", "boxes", "changed%", "shift", "lost", "left",
              "pictures", "ms");
  QStringList files{WriteQtSample(temp.path())};
  for (int a = 1; a < argc; ++a) files << QString::fromLocal8Bit(argv[a]);
  for (int a = 0; a < files.size(); ++a) {
    const QString &source = files[a];
    TPdfDocument doc(source, QString());
    QList<TPdfRedactItem> items;
    QMap<int, QList<QRectF>> boxes;
    for (int page = 0; page < std::min(doc.PageCount(), kPagesPerFile); ++page)
      for (const QRectF &box : Targets(PlacedWords(source, page))) {
        boxes[page] << box;
        items << TPdfRedactItem{
            page, {float(box.left()), float(box.top()), float(box.right()), float(box.bottom())}, false};
      }
    if (items.isEmpty()) continue;
    const QString out = temp.path() + QStringLiteral("/out%1.pdf").arg(a);
    QElapsedTimer timer;
    timer.start();
    RedactPdf(source, out, items);
    const qint64 ms = timer.elapsed();
    TPageResult total;
    int pictures = 0;
    for (auto it = boxes.begin(); it != boxes.end(); ++it) {
      const TPageResult r = Measure(source, out, it.key(), doc.PageSize(it.key()).Height, it.value());
      total.Changed = std::max(total.Changed, r.Changed);
      total.Shift = std::max(total.Shift, r.Shift);
      total.Lost += r.Lost;
      total.Left += r.Left;
      pictures += r.Picture ? 1 : 0;
    }
    const bool met = total.Changed <= 0.0005 && total.Shift <= 0.5 && total.Lost == 0 && total.Left == 0;
    allMet = allMet && met;
    std::printf("%-34s %5lld %5lld %10.4f %8.3f %5d %5d %8d %8lld %s\n",
                qPrintable(QFileInfo(source).fileName().left(34)), qint64(boxes.size()), qint64(items.size()),
                total.Changed * 100, total.Shift, total.Lost, total.Left, pictures, ms, met ? "" : "MISSED");
  }
  return allMet ? 0 : 1;
}
