/*
 * The dialog frame for content settings: a page thumbnail that shows either text lines or one
 * picture as they would be stamped, groups of option tiles where one is active, and a base dialog
 * that builds the frame, footer tiles and input helpers. Every numbering box, checkbox and option
 * tile added through the helpers redraws the preview when it changes. Confirm redraws once more
 * and then lets Validate decide whether to accept. Number fields are parsed by ReadWholeNumber
 * against fixed ranges, and text that fails keeps the earlier value.
 */
#include "uContentFrame.h"

#include "uErrors.h"
#include "uFormat.h"
#include "uLang.h"
#include "uPdfImages.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImageReader>
#include <QLabel>
#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QTransform>

#include <cmath>
#include <map>

namespace {

// The family name of the program's font file of that family, registered
// with the application on first use; empty when the file is missing.
QString PreviewFamily(TStampFont font) {
  // The cache is shared by every call. A missing file or failed registration is stored too, as an
  // empty family, so each font is registered at most once.
  static std::map<int, QString> families;
  const auto found = families.find(font);
  if (found != families.end()) return found->second;
  QString family;
  const QString file = FontFileFor(font, 0);
  if (!file.isEmpty()) {
    // addApplicationFont returns a negative id on failure, which leaves the family empty.
    const int id = QFontDatabase::addApplicationFont(file);
    if (id >= 0) family = QFontDatabase::applicationFontFamilies(id).value(0);
  }
  families.emplace(font, family);
  return family;
}

QFont PreviewFont(TStampFont font, double pixels) {
  const QString family = PreviewFamily(font);
  // With no family the interface font is used. The pixel size is rounded and kept at least 1, so
  // 0.4 pixels becomes 1.
  QFont result = family.isEmpty() ? UiFont(12) : QFont(family);
  result.setPixelSize(std::max(1, qRound(pixels)));
  return result;
}

}  // namespace

// Surrounding whitespace is ignored and both bounds are inclusive: " 12 " in 6..96 sets 12, while
// "120" returns false. On failure value is left untouched, which ReadNumbering relies on to keep
// its fallback.
bool ReadWholeNumber(const QString &text, int low, int high, int &value) {
  bool ok = false;
  const int number = text.trimmed().toInt(&ok);
  if (!ok || number < low || number > high) return false;
  value = number;
  return true;
}

QImage LoadPreviewPicture(const QString &path) {
  QImageReader reader(path);
  // Applies the orientation stored in the file so the picture appears upright. A failed read gives
  // a null image, which the preview does not draw.
  reader.setAutoTransform(true);
  return reader.read();
}

// ---- Preview ---------------------------------------------------------------------------

TContentPreview::TContentPreview(QWidget *parent) : QWidget(parent) {}

void TContentPreview::SetPage(const TPreviewPage &page) {
  FPage = page;
  // A page without a positive size gets a fixed size, so paintEvent never divides by a zero page
  // width.
  if (FPage.Size.width() <= 0 || FPage.Size.height() <= 0) FPage.Size = QSizeF(595, 842);
  update();
}

void TContentPreview::SetLines(const QList<TPreviewLine> &lines) {
  FLines = lines;
  // Lines and picture exclude each other: SetLines clears the picture and SetPicture clears the
  // lines.
  FPicture = QImage();
  update();
}

void TContentPreview::SetPicture(const QImage &picture, TStampPosition position, int percent) {
  FLines.clear();
  FPicture = picture;
  FPicturePosition = position;
  FPicturePercent = percent;
  update();
}

QRectF TContentPreview::LineBox(const TPreviewLine &line) const {
  // Measured large and scaled down: the box does not depend on screen size.
  const QFontMetricsF metrics(PreviewFont(line.Font, 100));
  const double scale = line.Size / 100.0;
  const QSizeF box(metrics.horizontalAdvance(line.Text) * scale, (metrics.ascent() + metrics.descent()) * scale);
  if (line.Angle == 0) return TextLineRectInView(FPage.Size, box, line.Position, line.Offset);
  const QPointF centre(FPage.Size.width() / 2, FPage.Size.height() / 2);
  const QRectF straight(centre.x() - box.width() / 2, centre.y() - box.height() / 2, box.width(), box.height());
  QTransform turn;
  turn.translate(centre.x(), centre.y()).rotate(line.Angle).translate(-centre.x(), -centre.y());
  return turn.mapRect(straight);
}

// Blank lines are skipped here exactly as paintEvent skips them, so the rects match what is drawn.
QList<QRectF> TContentPreview::PlacedRects() const {
  QList<QRectF> rects;
  for (const TPreviewLine &line : FLines)
    if (!line.Text.trimmed().isEmpty()) rects << LineBox(line);
  if (!FPicture.isNull())
    rects << StampRectInView(FPage.Size, QSizeF(FPicture.size()), FPicturePosition, FPicturePercent);
  return rects;
}

// The largest page-shaped rectangle inside the widget less a 4-pixel margin, centred. Example: a
// 208x308 widget gives a 200x300 room; a 595x842 page is width-bound at 200x283, placed 8.5 pixels
// down.
QRectF TContentPreview::PageArea() const {
  const QRectF room = QRectF(rect()).adjusted(4, 4, -4, -4);
  QSizeF size = FPage.Size;
  size.scale(room.size(), Qt::KeepAspectRatio);
  return QRectF(room.left() + (room.width() - size.width()) / 2, room.top() + (room.height() - size.height()) / 2,
                size.width(), size.height());
}

void TContentPreview::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF area = PageArea();
  if (FPage.Image.isNull())
    painter.fillRect(area, Qt::white);
  else
    painter.drawImage(area, FPage.Image);
  painter.setPen(Pal().Border);
  painter.drawRect(area);
  // s is widget pixels per page point. toWidget flips y because page rects count up from the
  // bottom, so a rect with bottom 0 lands on area.bottom().
  const double s = area.width() / FPage.Size.width();
  // Page points (y upward) to the widget.
  const auto toWidget = [&](const QRectF &r) {
    return QRectF(area.left() + r.left() * s, area.bottom() - r.bottom() * s, r.width() * s, r.height() * s);
  };
  // Keeps stamps that overhang the page inside the thumbnail.
  painter.setClipRect(area);
  if (!FPicture.isNull()) {
    const QRectF box = StampRectInView(FPage.Size, QSizeF(FPicture.size()), FPicturePosition, FPicturePercent);
    painter.drawImage(toWidget(box), FPicture);
  }
  for (const TPreviewLine &line : FLines) {
    if (line.Text.trimmed().isEmpty()) continue;
    QColor colour = line.Color;
    colour.setAlpha(std::clamp(line.Alpha, 0, 255));
    painter.setPen(colour);
    // The size is scaled by s so the drawn text fits the page-point box that LineBox measured.
    painter.setFont(PreviewFont(line.Font, line.Size * s));
    const QFontMetricsF metrics(painter.font());
    // save and restore undo each rotated line's translate and rotate before the next line.
    painter.save();
    if (line.Angle != 0) {
      painter.translate(area.center());
      painter.rotate(-line.Angle);  // counter-clockwise on the page, y grows down here
      // Drawn around the area centre, matching LineBox's page centre. The (ascent - descent)/2
      // baseline centres the glyph height on that point.
      painter.drawText(QPointF(-metrics.horizontalAdvance(line.Text) / 2,
                               (metrics.ascent() - metrics.descent()) / 2),
                       line.Text);
    } else {
      const QRectF box = toWidget(LineBox(line));
      // The baseline sits one descent above the box bottom, since LineBox's height is ascent plus
      // descent.
      painter.drawText(QPointF(box.left(), box.bottom() - metrics.descent()), line.Text);
    }
    painter.restore();
  }
}

// ---- Option groups ---------------------------------------------------------------------

void TOptionGroup::SetIndex(int index) {
  // The index is clamped into range, and only the tile at that index is active.
  FIndex = std::clamp(index, 0, Count() - 1);
  for (int i = 0; i < Count(); ++i) FTiles[i]->SetActive(i == FIndex);
}

// ---- The frame -------------------------------------------------------------------------

TContentForm::TContentForm(QWidget *owner, int width, int height, int titleId, int confirmId,
                           const TPreviewPage *preview, int confirmWidth)
    : QDialog(owner) {
  // The preview column widens the window only when a preview page is given.
  const int total = width + (preview ? kPreviewColumn : 0);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
  FFrame = BuildDialogFrame(this, total, height, MsgText(titleId));
  if (owner) move(owner->geometry().center() - rect().center());
  SetBackColour(FFrame.Body, Pal().ContentBack);
  // The confirm tile sits left of the 100-wide cancel tile with a 16 margin and a 12 gap. For a
  // total of 600 and confirmWidth 140, confirm starts at x=332 and cancel at x=484.
  FConfirm = AddFrameTile(FTiles, FFrame.Footer, QRect(total - 16 - 100 - 12 - confirmWidth, 11, confirmWidth, 38),
                          MsgText(confirmId), true, [this] { Confirm(); });
  AddFrameTile(FTiles, FFrame.Footer, QRect(total - 16 - 100, 11, 100, 38), MsgText(msg::kCancelAbout), false,
               [this] { reject(); });
  if (preview) {
    FPreview = new TContentPreview(FFrame.Body);
    FPreview->setGeometry(width, 16, kPreviewColumn - 20, height - 64 - 60 - 32);
    FPreview->SetPage(*preview);
  }
  AddEscCloser(this);
}

void TContentForm::Confirm() {
  UpdatePreview();  // what is confirmed is what the preview shows
  if (Validate()) accept();
}

QString TContentForm::ErrorText() const { return FLbError ? FLbError->text() : QString(); }

// Returns the first tile added under that message id by AddBodyTile or AddOptions; nullptr when
// none was.
TTile *TContentForm::TileByCaption(int messageId) const {
  for (const auto &[tile, id] : FCaptions)
    if (id == messageId) return tile;
  return nullptr;
}

QLabel *TContentForm::AddLabel(const QRect &bounds, int messageId, QWidget *parent) {
  QLabel *label = AddFrameLabel(parent ? parent : Body(), bounds, MsgText(messageId), 15);
  label->setWordWrap(true);
  return label;
}

QLabel *TContentForm::AddHint(const QRect &bounds, int messageId, int pixelSize) {
  QLabel *label = AddFrameLabel(Body(), bounds, MsgText(messageId), pixelSize);
  label->setWordWrap(true);
  SetLabelColour(label, Pal().HintText);
  return label;
}

QLineEdit *TContentForm::AddNumberBox(const QRect &bounds, int value, QWidget *parent) {
  auto *box = new QLineEdit(QString::number(value), parent ? parent : Body());
  box->setGeometry(bounds);
  box->setMaxLength(6);
  box->setAlignment(Qt::AlignRight);
  return box;
}

namespace {
constexpr int kMsgStartAt = msg::kFirstPageNumber;
constexpr int kMsgSkipFirst = msg::kDoNotNumberFirst;
constexpr int kMsgBadStart = msg::kEnterStartingPageNumber;
constexpr int kMsgBadSize = msg::kEnterFontSizeNumber;
constexpr int kMinFontSize = 6, kMaxFontSize = 96, kMaxStartAt = 9999;
}  // namespace

// Builds the numbering controls at the given places, filled from last, and hands them back through
// the reference parameters.
void TContentForm::AddNumberingBoxes(const TNumberingPlaces &at, const TNumbering &last, QLineEdit *&size,
                                     QLineEdit *&start, QCheckBox *&skip) {
  AddLabel(at.SizeLabel, msg::kFontSize);
  size = AddNumberBox(at.SizeBox, last.FontSize);
  AddLabel(at.StartLabel, kMsgStartAt);
  start = AddNumberBox(at.StartBox, last.StartAt);
  skip = new QCheckBox(MsgText(kMsgSkipFirst), Body());
  skip->setGeometry(at.Skip);
  skip->setChecked(last.SkipFirst);
  for (QLineEdit *box : {size, start}) connect(box, &QLineEdit::textChanged, this, [this] { UpdatePreview(); });
  connect(skip, &QCheckBox::toggled, this, [this] { UpdatePreview(); });
}

TNumbering TContentForm::ReadNumbering(const QLineEdit *size, const QLineEdit *start, const QCheckBox *skip,
                                       const TNumbering &fallback) {
  // A field that fails its range keeps fallback's value; a font size of "3" is below 6 and keeps
  // fallback.FontSize.
  TNumbering numbering = fallback;
  ReadWholeNumber(size->text(), kMinFontSize, kMaxFontSize, numbering.FontSize);
  ReadWholeNumber(start->text(), 1, kMaxStartAt, numbering.StartAt);
  numbering.SkipFirst = skip->isChecked();
  return numbering;
}

QString TContentForm::NumberingWarning(const QLineEdit *size, const QLineEdit *start) {
  int number = 0;
  // The font size is checked first, so when both fields are bad only its message is returned.
  // Empty text means both are valid.
  if (!ReadWholeNumber(size->text(), kMinFontSize, kMaxFontSize, number)) return MsgText(kMsgBadSize);
  if (!ReadWholeNumber(start->text(), 1, kMaxStartAt, number)) return MsgText(kMsgBadStart);
  return {};
}

TTile *TContentForm::AddBodyTile(const QRect &bounds, int messageId, std::function<void()> click, QWidget *parent) {
  TTile *tile = AddFrameTile(FTiles, parent ? parent : Body(), bounds, MsgText(messageId), false, std::move(click));
  FCaptions.append({tile, messageId});
  return tile;
}

TOptionGroup *TContentForm::AddOptions(const QList<int> &messageIds, const std::function<QRect(int)> &place,
                                       int captionPixels, int activeIndex, QWidget *parent) {
  // FGroups owns the group, so the returned pointer lives as long as the form. A click sets the
  // index, then calls OnChange, then redraws the preview.
  auto group = std::make_unique<TOptionGroup>();
  TOptionGroup *raw = group.get();
  for (int i = 0; i < messageIds.size(); ++i) {
    TTile *tile = AddFrameTile(FTiles, parent ? parent : Body(), place(i), MsgText(messageIds[i]), false, [this, raw, i] {
      raw->SetIndex(i);
      if (raw->OnChange) raw->OnChange(i);
      UpdatePreview();
    });
    tile->SetColors(TileColorsSoft());
    tile->SetCaptionFont(UiFont(captionPixels));
    FCaptions.append({tile, messageIds[i]});
    raw->Add(tile);
  }
  raw->SetIndex(activeIndex);
  FGroups.push_back(std::move(group));
  return raw;
}

TOptionGroup *TContentForm::AddPositionGrid(QPoint origin, TStampPosition active) {
  const QList<int> ids{msg::kTopLeft,    msg::kTop,    msg::kTopRight,    msg::kLeft,       msg::kCenter,
                       msg::kRight,      msg::kBottomLeft, msg::kBottom, msg::kBottomRight};
  // A 3x3 grid in reading order, with 118x36 tiles stepping 124 across and 42 down. Index 5
  // (right) is column 2, row 1, at origin + (248, 42). The active position value is used directly
  // as the tile index.
  return AddOptions(ids, [origin](int i) { return QRect(origin.x() + 124 * (i % 3), origin.y() + 42 * (i / 3), 118, 36); },
                    13, active);
}

void TContentForm::PlaceErrorLabel(const QRect &bounds) {
  // ShowError does nothing until this label has been placed.
  FLbError = AddFrameLabel(Body(), bounds, QString(), 14);
  FLbError->setWordWrap(true);
  SetLabelColour(FLbError, Pal().Danger);
}

void TContentForm::ShowError(const QString &text) {
  if (FLbError) FLbError->setText(text);
}

QString TContentForm::UnshowableMessage(const QString &text, TStampFont font) {
  try {
    const QString lacking = CharactersFontLacks(text, font);
    // Empty when the font has every character; otherwise the lacking characters are put into the
    // message.
    return lacking.isEmpty() ? QString() : Format(MsgText(kMsgFontLacksCharacters), {lacking});
  } catch (const EKorvaneError &) {
    return QString();  // a missing font file: the writer itself says so
  }
}
