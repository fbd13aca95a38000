/*
 * Builds the visible look of a signature stamp and reads existing signatures through the engine.
 * SignatureRect picks a box from one of nine page positions, SignatureAppearanceItems fills it
 * with text items (the name large on the left, a signed-by block with the date on the right) laid
 * along the reading direction of a turned page, and SignatureBackground gives a faint icon image
 * to put behind them. SignatureCount, SignatureContents and ReadSignatures open the file with no
 * password, hold the engine lock while signature objects are read, and copy each signature's
 * contents, byte range, reason, time and sub-filter out of engine buffers.
 */
#include "uPdfSignature.h"
#include "uPdfiumEngine.h"

#include "uAppIcon.h"
#include "uFormat.h"
#include "uLang.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kMsgSignedBy = msg::kDigitallySignedBy;  // "Digitálně podepsal"
constexpr int kBackgroundOpacity = 38;  // of 255
// Boxes shorter than this along either reading axis get no text at all.
constexpr double kMinBoxSide = 8;
// Gap between the stamp and the page edge for the outer grid columns and rows.
constexpr double kSignatureMargin = 24;

// The first of the longest lines.
QString LongestLine(const QStringList &lines) {
  // Only a strictly longer line replaces the kept one, so the first of equal lengths wins; an
  // empty list gives an empty string.
  QString longest;
  for (const QString &line : lines)
    if (line.size() > longest.size()) longest = line;
  return longest;
}

QStringList NameLines(const QString &name) {
  const QString trimmed = name.trimmed();
  // Splits at the last space, so "A B C" gives "A B" and "C"; a name without a space stays one
  // line.
  const qsizetype space = trimmed.lastIndexOf(u' ');
  if (space < 0) return {trimmed};
  return {trimmed.left(space), trimmed.mid(space + 1)};
}

QStringList SignedByLines(const QString &name, const QDateTime &time) {
  QStringList lines{MsgText(kMsgSignedBy), name.trimmed()};
  const QString date = PdfDateString(time);
  // PdfDateString puts a space between date and time, so that split normally applies and the time
  // with its offset gets its own line.
  const qsizetype space = date.indexOf(u' ');
  if (space < 0) {
    lines << MsgText(msg::kDate) + date;
  } else {
    lines << MsgText(msg::kDate) + date.left(space) << date.mid(space + 1);
  }
  return lines;
}

// A point given as offsets along the reading direction and down across it,
// in the page space of a box turned by quarter turns.
TPointF BoxPoint(double x1, double y1, double x2, double y2, int turns, double along, double down) {
  // Turns 0 measures along from the left edge and down from the top (y2): in box (0,0,100,50),
  // along 10 and down 5 gives (10,45). Each further turn starts from the next corner.
  switch (turns) {
    case 1: return {float(x1 + down), float(y1 + along)};
    case 2: return {float(x2 - along), float(y1 + down)};
    case 3: return {float(x2 - down), float(y2 - along)};
    default: return {float(x1 + along), float(y2 - down)};
  }
}

// A text of an engine string call that reports its length first (8-bit,
// zero-terminated).
template <class TCall>
QByteArray EngineBytes(TCall call) {
  // The first call with no buffer asks for the needed length; min guards against a second call
  // reporting more than was allocated, and trailing terminators are chopped afterwards.
  const unsigned long length = call(nullptr, 0);
  if (length == 0) return {};
  std::vector<char> buffer(length);
  const unsigned long got = std::min(call(buffer.data(), length), length);
  QByteArray bytes(buffer.data(), qsizetype(got));
  while (bytes.endsWith('\0')) bytes.chop(1);
  return bytes;
}

QByteArray ContentsOf(FPDF_SIGNATURE signature) {
  const TPdfiumApi &api = Engine();
  const unsigned long length = api.FPDFSignatureObj_GetContents(signature, nullptr, 0);
  if (length == 0) return {};
  // Contents are binary, so the bytes are kept as returned, trailing zeros included.
  QByteArray bytes(qsizetype(length), '\0');
  const unsigned long got = api.FPDFSignatureObj_GetContents(signature, bytes.data(), length);
  bytes.truncate(qsizetype(std::min(got, length)));
  return bytes;
}

QList<int> ByteRangeOf(FPDF_SIGNATURE signature) {
  const TPdfiumApi &api = Engine();
  const unsigned long count = api.FPDFSignatureObj_GetByteRange(signature, nullptr, 0);
  // Zero means no range; more than 1<<20 numbers is refused to bound the allocation.
  if (count == 0 || count > (1u << 20)) return {};
  std::vector<int> numbers(count);
  const long got = long(api.FPDFSignatureObj_GetByteRange(signature, numbers.data(), count));
  QList<int> range;
  for (long i = 0; i < std::clamp(got, 0L, long(count)); ++i) range << numbers[size_t(i)];
  return range;
}

QString ReasonOf(FPDF_SIGNATURE signature) {
  const TPdfiumApi &api = Engine();
  const unsigned long length = api.FPDFSignatureObj_GetReason(signature, nullptr, 0);
  // The length is in bytes of UTF-16 including a two-byte terminator: 10 bytes give four
  // characters, and 2 or less means an empty reason.
  if (length <= 2) return {};
  std::vector<char16_t> buffer((length + 1) / 2);
  api.FPDFSignatureObj_GetReason(signature, buffer.data(), length);
  return QString::fromUtf16(buffer.data(), qsizetype((length - 2) / 2));
}

TPdfSignatureRaw ReadSignature(FPDF_SIGNATURE signature) {
  const TPdfiumApi &api = Engine();
  TPdfSignatureRaw raw;
  raw.Contents = ContentsOf(signature);
  raw.ByteRange = ByteRangeOf(signature);
  raw.Reason = ReasonOf(signature);
  raw.Time = QString::fromLatin1(EngineBytes([&](char *buffer, unsigned long length) {
    return api.FPDFSignatureObj_GetTime(signature, buffer, length);
  }));
  raw.SubFilter = QString::fromLatin1(EngineBytes([&](char *buffer, unsigned long length) {
                                        return api.FPDFSignatureObj_GetSubFilter(signature, buffer, length);
                                      })).trimmed();
  return raw;
}

}  // namespace

QString PdfDateString(const QDateTime &local) {
  const int offset = local.offsetFromUtc();
  // The offset is in seconds: -5400 gives 90 minutes and the suffix "-01'30'".
  const int minutes = std::abs(offset) / 60;
  return local.toString(QStringLiteral("yyyy.MM.dd HH:mm:ss")) + u' ' + (offset < 0 ? u'-' : u'+') +
         Format(QStringLiteral("%.2d'%.2d'"), {minutes / 60, minutes % 60});
}

QImage SignatureBackground(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  QImage result(width, height, QImage::Format_RGB32);
  result.fill(Qt::white);
  // The icon is a square of the shorter side, centred on the white image.
  const int side = std::min(width, height);
  const QImage icon = AppIcon(side);
  if (!icon.isNull()) {
    // The icon is first laid on white, then that square is blended as a
    // whole: its transparent corners stay white instead of showing through.
    QImage square(side, side, QImage::Format_RGB32);
    square.fill(Qt::white);
    QPainter(&square).drawImage(0, 0, icon);
    QPainter painter(&result);
    painter.setOpacity(kBackgroundOpacity / 255.0);
    painter.drawImage((width - side) / 2, (height - side) / 2, square);
  }
  // The result carries no alpha channel.
  return result.convertToFormat(QImage::Format_RGB888);
}

TRectF SignatureRect(const TSizeF &pageSize, TStampPosition position) {
  const double w = pageSize.Width, h = pageSize.Height;
  // The stamp is 0.4 of the page width and a third of that high; position counts row by row, and
  // row 0 is at the top because page y grows upward. A 600-wide page gives a 240 by 80 box, and
  // position 0 puts its corner at (24, h-104).
  const double b = 0.4 * w;
  const int column = position % 3, row = position / 3;
  const double x = column == 0 ? kSignatureMargin : column == 1 ? (w - b) / 2 : w - b - kSignatureMargin;
  const double y = row == 0 ? h - b / 3 - kSignatureMargin : row == 1 ? (h - b / 3) / 2 : kSignatureMargin;
  return {float(x), float(y), float(x + b), float(y + b / 3)};
}

double FitFontSize(const QString &text, double width, double max) {
  if (text.trimmed().isEmpty()) return max;
  // Assumes about 0.55 em per character: 20 characters in width 100 give 100/11, about 9.1, below
  // a maximum of 11.
  return std::min(max, width / (text.size() * 0.55));
}

QList<TPdfTextItem> SignatureAppearanceItems(int pageIndex, const TRectF &box, int rotation, const QString &name,
                                            const QDateTime &time) {
  const double x1 = std::min(box.Left, box.Right), x2 = std::max(box.Left, box.Right);
  const double y1 = std::min(box.Top, box.Bottom), y2 = std::max(box.Top, box.Bottom);
  const int turns = QuarterTurns(rotation);
  const bool upright = turns % 2 == 0;
  // For a quarter-turned page the box's height is the length along the text.
  const double along = upright ? x2 - x1 : y2 - y1;
  const double across = upright ? y2 - y1 : x2 - x1;
  // Written so that NaN sizes give no text either.
  if (!(along >= kMinBoxSide && across >= kMinBoxSide)) return {};

  // The left column spans from m to 0.44 of the length, the right one from 0.46 to the far margin;
  // each font size is the smaller of what fits the widest line and what fits all lines at 1.3 or
  // 1.35 line spacing.
  const double m = 0.06 * std::min(along, across);
  const double rightStart = 0.46 * along;
  const double leftWidth = 0.44 * along - m;
  const double rightWidth = along - rightStart - m;
  const QStringList left = NameLines(name);
  const QStringList right = SignedByLines(name, time);
  const double rightSize =
      std::min(FitFontSize(LongestLine(right), rightWidth, 11), (across - 2 * m) / (right.size() * 1.3));
  const double leftSize =
      std::min(FitFontSize(LongestLine(left), leftWidth, 40), (across - 2 * m) / (left.size() * 1.35));

  QList<TPdfTextItem> items;
  const auto add = [&](const QString &text, double a, double down, double size) {
    if (text.trimmed().isEmpty()) return;
    const TPointF at = BoxPoint(x1, y1, x2, y2, turns, a, down);
    TPdfTextItem item;
    item.PageIndex = pageIndex;
    item.X = at.X;
    item.Y = at.Y;
    item.Text = text;
    item.Font = sfSans;
    // Sizes are rounded to whole points and never below 4.
    item.FontSize = std::max(4.0, double(std::lround(size)));
    item.Rotation = rotation;
    items << item;
  };
  const qsizetype n = left.size();
  for (qsizetype i = 0; i < n; ++i)
    add(left[i], m, (across - n * leftSize * 1.35) / 2 + leftSize + i * leftSize * 1.35, leftSize);
  for (qsizetype i = 0; i < right.size(); ++i) add(right[i], rightStart, m + rightSize + i * 1.3 * rightSize, rightSize);
  return items;
}

TRectF ShownRectToPage(const TRectF &rect, const TSizeF &shownSize, int rotation) {
  const float x0 = std::min(rect.Left, rect.Right), x1 = std::max(rect.Left, rect.Right);
  const float y0 = std::min(rect.Top, rect.Bottom), y1 = std::max(rect.Top, rect.Bottom);
  const float w = shownSize.Width, h = shownSize.Height;
  switch (QuarterTurns(rotation)) {
    // Maps a rectangle given in rotated view coordinates back to page space; shownSize is the page
    // as shown. With 600 by 800 and a half turn, (0,0,100,50) becomes (500,750,600,800).
    case 1: return {h - y1, x0, h - y0, x1};
    case 2: return {w - x1, h - y1, w - x0, h - y0};
    case 3: return {y0, w - x1, y1, w - x0};
    default: return {x0, y0, x1, y1};
  }
}

int PageRotation(TPdfDocument &document, int index) {
  TEngineLock lock;
  const TPdfiumApi &api = Engine();
  // A missing engine function or an index out of range counts as no rotation.
  if (!api.FPDFPage_GetRotation || index < 0 || index >= document.PageCount()) return 0;
  TPagePtr page(api.FPDF_LoadPage(document.Handle(), index));
  // Only the low two bits of the engine's quarter-turn count are used, giving 0, 90, 180 or 270.
  return page ? (api.FPDFPage_GetRotation(page.get()) & 3) * 90 : 0;
}

int SignatureCount(const QString &path) {
  TPdfDocument document(path, QString());
  TEngineLock lock;
  return document.SignatureCount();
}

QByteArray SignatureContents(const QString &path, int index) {
  TPdfDocument document(path, QString());
  TEngineLock lock;
  // An index out of range gives empty contents instead of asking the engine.
  if (index < 0 || index >= document.SignatureCount()) return {};
  FPDF_SIGNATURE signature = Engine().FPDF_GetSignatureObject(document.Handle(), index);
  return signature ? ContentsOf(signature) : QByteArray();
}

QList<TPdfSignatureRaw> ReadSignatures(const QString &path) {
  TPdfDocument document(path, QString());
  TEngineLock lock;
  QList<TPdfSignatureRaw> signatures;
  const int count = document.SignatureCount();
  for (int i = 0; i < count; ++i)
    if (FPDF_SIGNATURE signature = Engine().FPDF_GetSignatureObject(document.Handle(), i))
      signatures << ReadSignature(signature);
  return signatures;
}
