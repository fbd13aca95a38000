/*
 * Turns a sign request into the options the PDF writer takes, then signs one file. PlacementsAt
 * lays a box out on each page as it is shown and maps it into the page's own space. SignOptionsFor
 * can move each box off the signature widgets already on its page. It uses the first placement for
 * the main widget and the rest as more widgets. It draws the look upright at the shown size, on a
 * blank one-page PDF written to scratch files. SignDocument checks the source, builds the signed
 * bytes with a certificate signer and writes them after the long-term extension.
 */
#include "uSignDocument.h"

#include "uLang.h"
#include "uPdfSignature.h"
#include "uPdfStructure.h"
#include "uTempName.h"

#include <QFile>

#include <cmath>

namespace {

// At this resolution a box 72 points wide gets 300 pixels of background.
constexpr double kBackgroundDpi = 300;
constexpr float kAvoidGap = 6;
constexpr int kAvoidSteps = 12;

// Points are turned into pixels and rounded: 100 points gives lround(416.67) = 417.
int BackgroundPixels(double points) { return int(std::lround(points * kBackgroundDpi / 72)); }

// Corners may come in either order. Every comparison is strict, so boxes that only touch along an
// edge do not overlap.
bool Overlaps(const TRectF &a, const TRectF &b) {
  const float ax1 = std::min(a.Left, a.Right), ax2 = std::max(a.Left, a.Right);
  const float ay1 = std::min(a.Top, a.Bottom), ay2 = std::max(a.Top, a.Bottom);
  const float bx1 = std::min(b.Left, b.Right), bx2 = std::max(b.Left, b.Right);
  const float by1 = std::min(b.Top, b.Bottom), by2 = std::max(b.Top, b.Bottom);
  return ax1 < bx2 && bx1 < ax2 && ay1 < by2 && by1 < ay2;
}

// True for an empty list of rects.
bool Free(const TRectF &box, const QList<TRectF> &rects) {
  for (const TRectF &r : rects)
    if (Overlaps(box, r)) return false;
  return true;
}

// Edges lying on the page border still count as inside.
bool InsidePage(const TRectF &box, float width, float height) {
  return std::min(box.Left, box.Right) >= 0 && std::max(box.Left, box.Right) <= width &&
         std::min(box.Top, box.Bottom) >= 0 && std::max(box.Top, box.Bottom) <= height;
}

TRectF Shifted(const TRectF &r, float dx, float dy) { return {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy}; }

// A page with nothing on it, width x height points.
QByteArray BlankPdf(double width, double height) {
  // Written with three decimals: 200 x 80 gives "200.000 80.000" in the MediaBox.
  const QByteArray size = QByteArray::number(width, 'f', 3) + ' ' + QByteArray::number(height, 'f', 3);
  const QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + size + "] /Resources << >> >>"};
  QByteArray pdf = "%PDF-1.7\n";
  // Each object's byte offset is taken before the object is appended, for the cross-reference
  // table.
  QList<qsizetype> offsets;
  for (qsizetype i = 0; i < objects.size(); ++i) {
    offsets << pdf.size();
    pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  // startxref must point at the byte where "xref" begins.
  const qsizetype xref = pdf.size();
  // The table holds objects.size()+1 entries: entry 0 is the free head, then one per object,
  // numbered from 1.
  pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f\r\n";
  // Each offset is zero-padded to 10 digits so that every entry, with its CRLF, keeps the fixed
  // xref width.
  for (const qsizetype offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n\r\n";
  return pdf + "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
}

// Removes the look's scratch files on every path.
struct TScratchFiles {
  QStringList Paths;
  // Removal happens in the destructor, so scratch files go away even when writing or reading
  // throws.
  ~TScratchFiles() {
    for (const QString &path : Paths) QFile::remove(path);
  }
};

}  // namespace

QList<TSignPlacement> PlacementsAt(const QString &file, const QList<int> &pages, TStampPosition position) {
  TPdfDocument document(file, QString());
  QList<TSignPlacement> placements;
  for (const int index : pages) {
    // Indexes outside the document are skipped, so fewer placements than pages can come back.
    if (index < 0 || index >= document.PageCount()) continue;
    // The engine reports the size with /Rotate applied: the page as shown.
    const TSizeF shown = document.PageSize(index);
    const int rotation = PageRotation(document, index);
    const TRectF box = SignatureRect(shown, position);
    // On a page turned by an odd number of quarter turns, width and height swap. A shown size of
    // 842x595 with rotation 90 gives PageWidth 595 and PageHeight 842.
    const bool turned = QuarterTurns(rotation) % 2 == 1;
    placements << TSignPlacement{index, ShownRectToPage(box, shown, rotation), rotation,
                                 turned ? shown.Height : shown.Width, turned ? shown.Width : shown.Height};
  }
  return placements;
}

TSignPlacement AvoidRects(const TSignPlacement &placement, const QList<TRectF> &rects) {
  // Returned as it is when it is already free or the page size is unknown (0).
  if (Free(placement.Rect, rects) || placement.PageWidth <= 0 || placement.PageHeight <= 0) return placement;
  // Each step moves by the box's size plus the gap: a box 50 high moves 56 points per vertical
  // step.
  const float w = std::abs(placement.Rect.Right - placement.Rect.Left) + kAvoidGap;
  const float h = std::abs(placement.Rect.Bottom - placement.Rect.Top) + kAvoidGap;
  // Candidates are tried at growing distances, in the order +dy, -dy, +dx, -dx, and the first that
  // fits wins. That makes at most 12 x 4 = 48 tries.
  for (int step = 1; step <= kAvoidSteps; ++step) {
    for (const auto &[dx, dy] : {std::pair{0.f, h * step}, std::pair{0.f, -h * step}, std::pair{w * step, 0.f},
                                 std::pair{-w * step, 0.f}}) {
      const TRectF moved = Shifted(placement.Rect, dx, dy);
      if (InsidePage(moved, placement.PageWidth, placement.PageHeight) && Free(moved, rects)) {
        TSignPlacement result = placement;
        result.Rect = moved;
        return result;
      }
    }
  }
  return placement;
}

QByteArray SignatureLookPdf(double width, double height, const QString &signerName, const QDateTime &time) {
  const QList<TPdfTextItem> items =
      SignatureAppearanceItems(0, TRectF{0, 0, float(width), float(height)}, 0, signerName, time);
  // A box too small for text returns empty before any scratch file is named.
  if (items.isEmpty()) return {};
  // Declared before the files are named, so both are removed even when writing fails.
  TScratchFiles scratch;
  const QString blank = NewTempFileName(QStringLiteral("vzhled-prazdny-%d.pdf"));
  const QString look = NewTempFileName(QStringLiteral("vzhled-%d.pdf"));
  scratch.Paths << blank << look;
  WritePdfBytes(blank, BlankPdf(width, height));
  WriteTextItemsToPdf(blank, look, items);
  return ReadFileOrFail(look);
}

TSignOptions SignOptionsFor(const TPdfFile &file, const TSignRequest &request) {
  TSignOptions options;
  options.SignerName = request.SignerName;
  options.LockDocument = request.LockDocument;
  options.TsaUrl = request.TsaUrl;
  // When the request has no time, the clock is read once here, and that time serves both the look
  // and the signing time.
  options.Time = request.Time.isValid() ? request.Time : QDateTime::currentDateTime();
  QList<TSignPlacement> placements = request.Placements;
  if (request.AvoidEarlier)
    for (TSignPlacement &place : placements) place = AvoidRects(place, SignatureWidgetRects(file, place.PageIndex));
  // With no placements the signature is invisible and gets no background and no look.
  if (placements.isEmpty()) return options;
  const TSignPlacement &first = placements.first();
  options.PageIndex = first.PageIndex;
  options.Rect = first.Rect;
  options.Rotation = first.Rotation;
  for (qsizetype i = 1; i < placements.size(); ++i)
    options.MoreWidgets << TSignWidget{placements[i].PageIndex, placements[i].Rect, placements[i].Rotation};
  // The look is drawn upright, as the box is shown on its page.
  const bool turned = QuarterTurns(first.Rotation) % 2 == 1;
  // A box 50 wide and 120 tall in page space, with rotation 90, is drawn as 120x50.
  const double width = std::abs(first.Rect.Right - first.Rect.Left);
  const double height = std::abs(first.Rect.Bottom - first.Rect.Top);
  const double shownWidth = turned ? height : width, shownHeight = turned ? width : height;
  options.Background = SignatureBackground(BackgroundPixels(shownWidth), BackgroundPixels(shownHeight));
  options.LookPdf = SignatureLookPdf(shownWidth, shownHeight, request.SignerName, options.Time);
  return options;
}

void SignDocument(const QString &source, const QString &target, const TCertHandle &cert,
                  const TSignRequest &request, const TWithoutTimestamp &withoutTimestamp) {
  // Refused before the key is asked for: the time stamp over the data needs a server.
  if (request.LongTerm == TLongTerm::Lta && request.TsaUrl.trimmed().isEmpty())
    throw ELongTermError(MsgText(longtermmsg::kNoTsa));
  const TPdfFile file = ReadPdfForUpdate(source);
  // The signature is appended for good: the file must be one that needs no repair.
  RefuseDamagedForAppending(source, file.Data);
  // The options, and with them the look's scratch files, are made only after the file has passed
  // the damage check.
  const TSignOptions options = SignOptionsFor(file, request);
  const QByteArray signedBytes =
      BuildSignedPdf(file, options, CertificateSigner(cert, options.TsaUrl, withoutTimestamp));
  // The long-term extension works on the signed bytes in memory, and the target is written once,
  // with the final result.
  WritePdfBytes(target, ExtendSignedPdf(signedBytes, request.LongTerm, request.TsaUrl));
}
