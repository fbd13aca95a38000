/*
 * Builds the stamp picker. It draws eight built-in stamps from a fixed table and adds every
 * readable picture in the stamps folders, then shows them as a grid of clickable cells in a
 * fixed-size dialog. GalleryItems collects the items once, when the dialog is constructed, and
 * BuildCells lays them out in the scroll area. A click goes through TClickFilter to Choose, which
 * either renders a built-in to a PNG in the temporary folder or checks that the user's file still
 * exists. Every way out that picks something stores a path in FResult and accepts, and
 * AskGalleryStamp hands that path to the caller.
 */
#include "uStampGallery.h"

#include "uErrors.h"
#include "uFormat.h"
#include "uLang.h"
#include "uMsgBox.h"
#include "uSettings.h"
#include "uStampForm.h"
#include "uTiles.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace {

constexpr int kMsgTitle = msg::kStamp;
constexpr int kMsgHint = msg::kSelectStampAddCustom;
constexpr int kMsgPickImage = msg::kChooseImage;
constexpr int kMsgCancel = msg::kCancelAbout;
constexpr int kFormWidth = 736, kFormHeight = 520, kHeaderHeight = 88, kFooterHeight = 60;
// Each cell is 164x112 on a 176x124 pitch, so four columns end at 12 + 3*176 + 164 = 704 pixels,
// inside the 716-pixel content width that BuildCells leaves beside the scroll bar.
constexpr int kCellWidth = 164, kCellHeight = 112, kCellStepX = 176, kCellStepY = 124, kCellMargin = 12;
constexpr int kPreviewWidth = 152, kPreviewHeight = 84, kColumns = 4, kSavedWidth = 1200;
// Pictures over a hundred million pixels are refused before decoding, so 12000x9000 (108 million)
// is left out while 10000x10000 is still read.
constexpr qint64 kMaxPixels = 100'000'000;

// One row of the built-in table: Key names the saved PNG file, Message gives the caption text,
// Aspect is width over height, and Colour draws both the frame and the text.
struct TBuiltinStamp {
  const char *Key;
  int Message;
  double Aspect;
  QColor Colour;
};

// Built on the first call and shared after that. The entry order is the Builtin index used
// everywhere else, and indices 6 and 7 are the entries RenderGalleryStamp draws as shapes instead
// of framed text.
const std::array<TBuiltinStamp, kBuiltinStampCount> &Builtins() {
  static const std::array<TBuiltinStamp, kBuiltinStampCount> stamps = {{
      {"zaplaceno", msg::kPaid, 3.2, QColor(44, 143, 44)},
      {"schvaleno", msg::kApproved, 3.2, QColor(44, 143, 44)},
      {"duverne", msg::kConfidential, 3.2, QColor(192, 32, 32)},
      {"prijato", msg::kReceived, 3.2, QColor(26, 107, 181)},
      {"zkontrolovano", msg::kChecked, 3.6, QColor(26, 107, 181)},
      {"podepsat", msg::kSignHere, 3.2, QColor(192, 32, 32)},
      {"fajfka", msg::kCheckmark, 1.0, QColor(44, 143, 44)},
      {"krizek", msg::kCrossmark, 1.0, QColor(192, 32, 32)},
  }};
  return stamps;
}

// Decides by file name only, using the suffix after the last dot, lower-cased: "Logo.PNG" passes,
// while "scan.tiff" or a name without a suffix does not.
bool IsStampPictureName(const QString &name) {
  const QString suffix = QFileInfo(name).suffix().toLower();
  return suffix == QLatin1String("png") || suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") ||
         suffix == QLatin1String("bmp");
}

// A preview of a user picture, upright; null when it cannot be read or is
// too large to be placed.
QImage PreviewOf(const QString &file) {
  QImageReader reader(file);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (!size.isValid() || qint64(size.width()) * size.height() > kMaxPixels) return {};
  // reader.size() is the stored size before the orientation tag is applied, so a quarter turn
  // swaps width and height for the fit test.
  const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
  const QSize upright = turned ? size.transposed() : size;
  if (upright.width() > kPreviewWidth || upright.height() > kPreviewHeight) {
    // Fits the upright size into 152x84 keeping proportions, then turns it back, because the
    // scaled size applies before the rotation. A 4000x3000 picture stored turned is upright
    // 3000x4000, is fitted to 63x84 and is requested as 84x63. expandedTo keeps a very thin
    // picture from getting a zero side.
    const QSize fitted = upright.scaled(kPreviewWidth, kPreviewHeight, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    reader.setScaledSize(turned ? fitted.transposed() : fitted);
  }
  // Returns a null image when decoding fails, and GalleryItems uses that to drop the file.
  return reader.read();
}

// Calls click on a left-button release over the widget or its children.
class TClickFilter : public QObject {
public:
  TClickFilter(QObject *parent, std::function<void()> click) : QObject(parent), FClick(std::move(click)) {}

protected:
  // Consumes the release so the watched widget does not also handle it; every other event,
  // including right or middle releases, passes on untouched.
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() != QEvent::MouseButtonRelease || static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
      return false;
    FClick();
    return true;
  }

private:
  std::function<void()> FClick;
};

}  // namespace

QStringList StampsFolders() {
  // The program folder comes first and the user folder second. GalleryItems lists them in this
  // order and skips the second when both resolve to the same path.
  return {QCoreApplication::applicationDirPath() + QStringLiteral("/stamps"), StampsFolder()};
}

QString StampsFolder() { return TSettings::ConfigFolder() + QStringLiteral("/stamps"); }

void RenderGalleryStamp(QImage &bitmap, int index, int width) {
  // The clamp keeps the table lookup inside the eight entries for any index.
  const TBuiltinStamp &stamp = Builtins().at(static_cast<std::size_t>(std::clamp(index, 0, kBuiltinStampCount - 1)));
  // The size follows the stamp's aspect, with floors of 24 wide and 12 high: width 1200 at aspect
  // 3.2 gives 1200x375, and width 152 gives 152x48.
  const int w = std::max(24, width);
  const int h = std::max(12, static_cast<int>(std::lround(w / stamp.Aspect)));
  bitmap = QImage(w, h, QImage::Format_RGB32);
  bitmap.fill(Qt::white);
  // The pen width is 5.5 per cent of the height but never below 2: height 375 gives 21, height 48
  // gives 3, and a height of 27 or less rounds to 1 and falls back to 2.
  const int scaled = static_cast<int>(std::lround(0.055 * h));
  const int p = scaled > 1 ? scaled : 2;
  QPainter painter(&bitmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(QPen(stamp.Colour, p, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  // Maps fractions of the bitmap to pixels, so the shapes below scale with any size.
  const auto at = [&](double x, double y) { return QPoint(int(std::lround(x * w)), int(std::lround(y * h))); };
  if (index == 6) {
    const QPoint tick[3] = {at(0.16, 0.54), at(0.40, 0.78), at(0.84, 0.22)};
    painter.drawPolyline(tick, 3);
    return;
  }
  if (index == 7) {
    painter.drawLine(at(0.2, 0.2), at(0.8, 0.8));
    painter.drawLine(at(0.8, 0.2), at(0.2, 0.8));
    return;
  }
  // The frame is inset by half the pen plus one so the stroke stays inside the bitmap. For
  // 1200x375 the pen is 21, the inset 11 and the corner radius 113.
  const int inset = p / 2 + 1;
  const int radius = static_cast<int>(std::lround(0.3 * h));
  painter.drawRoundedRect(QRect(inset, inset, w - 2 * inset, h - 2 * inset), radius, radius);
  const QString caption = MsgText(stamp.Message);
  QFont font(QStringLiteral("Arial"));
  font.setBold(true);
  // The text starts at 52 per cent of the height and shrinks in 8 per cent steps until it fits
  // between margins of three pen widths on each side, or until the size drops below 7. At 1200x375
  // it starts at 195 pixels and must fit within 1074.
  int height = static_cast<int>(std::lround(0.52 * h));
  font.setPixelSize(std::max(1, height));
  while (QFontMetrics(font).horizontalAdvance(caption) > w - 6 * p && height >= 7) {
    height = static_cast<int>(std::lround(height * 0.92));
    font.setPixelSize(std::max(1, height));
  }
  painter.setFont(font);
  painter.drawText(QRect(0, 0, w, h), Qt::AlignCenter, caption);
}

QString SaveGalleryStamp(int index, int width) {
  QImage bitmap;
  RenderGalleryStamp(bitmap, index, width);
  const TBuiltinStamp &stamp = Builtins().at(static_cast<std::size_t>(std::clamp(index, 0, kBuiltinStampCount - 1)));
  // The file name comes from the entry's fixed key, so each built-in has one file, and a later
  // save of the same stamp writes over it.
  const QString path = AppTempDir() + u'/' + Format(QStringLiteral("razitko-%s.png"), {QString::fromLatin1(stamp.Key)});
  if (!bitmap.save(path, "PNG")) throw EFileError(Format(QStringLiteral("Soubor %s nelze zapsat."), {path}));
  return path;
}

QList<TStampItem> GalleryItems(const QStringList &folders) {
  QList<TStampItem> items;
  // Built-ins come first, in table order, so their positions in the list equal their Builtin
  // numbers.
  for (int i = 0; i < kBuiltinStampCount; ++i) {
    TStampItem item;
    item.Builtin = i;
    // Only the check mark and the cross get a caption under the cell; the other built-ins already
    // show their text inside the picture.
    if (i >= 6) item.Caption = MsgText(Builtins()[i].Message);
    // The preview width follows the aspect at 84 pixels high, capped at 152: aspect 3.2 asks for
    // 269 and gets 152, while the square marks get 84.
    const int width = std::min(kPreviewWidth, static_cast<int>(std::lround(Builtins()[i].Aspect * kPreviewHeight)));
    RenderGalleryStamp(item.Preview, i, width);
    items.append(item);
  }
  QStringList seen;
  for (const QString &folder : folders) {
    // A missing folder gives an empty canonical path and is skipped. Comparing canonical paths
    // stops a folder reached twice from listing its pictures twice.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || seen.contains(canonical)) continue;
    seen.append(canonical);
    // Takes only the folder's own readable files, sorted by name; sub-folders are not entered.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &file : files) {
      if (!IsStampPictureName(file.fileName())) continue;
      TStampItem item;
      item.Preview = PreviewOf(file.absoluteFilePath());
      if (item.Preview.isNull()) continue;  // a broken or oversized file is left out
      item.FileName = file.absoluteFilePath();
      item.Caption = file.completeBaseName();
      items.append(item);
    }
  }
  return items;
}

// ---- The window ---------------------------------------------------------------------

TGalleryForm::TGalleryForm(QWidget *owner) : QDialog(owner), FItems(GalleryItems(StampsFolders())) {
  setWindowTitle(MsgText(kMsgTitle));
  setFixedSize(kFormWidth, kFormHeight);
  SetBackColour(this, Pal().FormBack);
  auto *tiles = new TTileList;
  // The tile list is deleted through the destroyed signal of a child object, which ties its
  // lifetime to the dialog's.
  auto *owned = new QObject(this);
  connect(owned, &QObject::destroyed, [tiles] { delete tiles; });

  QWidget *header = NewColourPanel(this, Pal().HeaderBack);
  header->setGeometry(0, 0, kFormWidth, kHeaderHeight);
  auto *title = new QLabel(MsgText(kMsgTitle), header);
  title->setFont(UiFont(22));
  title->setGeometry(20, 10, kFormWidth - 40, 34);
  auto *hint = new QLabel(MsgText(kMsgHint) + u' ' + QDir::toNativeSeparators(StampsFolder()), header);
  hint->setFont(UiFont(13));
  hint->setWordWrap(true);
  hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
  hint->setGeometry(20, 46, kFormWidth - 40, 36);
  SetLabelColour(hint, Pal().HintText);

  // The scroll area must exist before BuildCells runs, because BuildCells installs the grid into
  // it.
  FScroll = new QScrollArea(this);
  FScroll->setGeometry(0, kHeaderHeight, kFormWidth, kFormHeight - kHeaderHeight - kFooterHeight);
  FScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FScroll->setFrameShape(QFrame::NoFrame);
  BuildCells();

  QWidget *footer = NewColourPanel(this, Pal().BarBack);
  footer->setGeometry(0, kFormHeight - kFooterHeight, kFormWidth, kFooterHeight);
  // Each footer button is a tile panel whose callback ignores the widget argument and runs the
  // given action.
  const auto add = [&](const QRect &bounds, int message, std::function<void()> click) {
    TTile *tile = tiles->Add(NewColourPanel(footer, Pal().BarBack), MsgText(message), [click](QWidget *) { click(); });
    tile->SetColors(TileColorsLight());
    tile->Panel()->setGeometry(bounds);
  };
  // Picking a file or cancelling closes the dialog; opening the folder leaves it open.
  add(QRect(12, 11, 170, 38), kMsgPickImage, [this] { PickFile(); });
  add(QRect(194, 11, 170, 38), msg::kOpenFolder, [this] { OpenFolder(); });
  add(QRect(kFormWidth - 12 - 130, 11, 130, 38), kMsgCancel, [this] { reject(); });
  AddEscCloser(this);
}

int TGalleryForm::ScrollRange() const {
  // Whole rows times the row pitch, plus one margin. Ten items make 3 rows: 3*124 + 12 = 384,
  // which is the last cell's bottom (260 + 112 = 372) plus the margin.
  return (int(FItems.size()) + kColumns - 1) / kColumns * kCellStepY + kCellMargin;
}

void TGalleryForm::BuildCells() {
  // Created without a parent; setWidget at the end hands it to the scroll area.
  QWidget *content = NewColourPanel(nullptr, Pal().ContentBack);
  content->resize(kFormWidth - 20, ScrollRange());
  for (int i = 0; i < FItems.size(); ++i) {
    const TStampItem &item = FItems[i];
    QWidget *cell = NewColourPanel(content, Pal().CellBack);
    // Cells fill row by row, so item 5 sits in column 1, row 1, at (188, 136).
    cell->setGeometry(kCellMargin + kCellStepX * (i % kColumns), kCellMargin + kCellStepY * (i / kColumns), kCellWidth,
                      kCellHeight);
    cell->setCursor(Qt::PointingHandCursor);
    auto *picture = new QLabel(cell);
    picture->setGeometry(6, 6, kPreviewWidth, kPreviewHeight);
    picture->setAlignment(Qt::AlignCenter);
    // Scaling to the box keeps proportions and also enlarges a smaller preview until one side
    // reaches 152 or 84.
    picture->setPixmap(QPixmap::fromImage(
        item.Preview.scaled(kPreviewWidth, kPreviewHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // One filter, owned by the cell, is installed on the cell, its picture and its caption, so a
    // click anywhere in the cell chooses item i.
    auto *filter = new TClickFilter(cell, [this, i] { Choose(i); });
    cell->installEventFilter(filter);
    picture->installEventFilter(filter);
    if (!item.Caption.isEmpty()) {
      auto *caption = new QLabel(cell);
      caption->setFont(UiFont(12));
      caption->setAlignment(Qt::AlignCenter);
      caption->setGeometry(6, 6 + kPreviewHeight + 2, kPreviewWidth, 16);
      caption->setText(caption->fontMetrics().elidedText(item.Caption, Qt::ElideRight, kPreviewWidth));
      SetLabelColour(caption, Pal().HintText);
      caption->installEventFilter(filter);
    }
  }
  FScroll->setWidget(content);
}

bool TGalleryForm::Choose(int index) {
  // An out-of-range index changes nothing and leaves the dialog open.
  if (index < 0 || index >= FItems.size()) return false;
  const TStampItem &item = FItems[index];
  if (item.Builtin >= 0) {
    try {
      // Built-ins are rendered 1200 pixels wide. A write failure shows its message and keeps the
      // dialog open for another choice.
      FResult = SaveGalleryStamp(item.Builtin, kSavedWidth);
    } catch (const EKorvaneError &e) {
      ShowMsg(e.Message(), mtError);
      return false;
    }
  } else {
    // The file may have been removed since the list was built; the click is then ignored without a
    // message.
    if (!QFileInfo::exists(item.FileName)) return false;
    FResult = item.FileName;
  }
  accept();
  return true;
}

void TGalleryForm::PickFile() {
  // An empty path means the file dialog was cancelled, and the gallery then stays open.
  const QString path = AskPictureFile(this, kMsgPickImage);
  if (path.isEmpty()) return;
  FResult = path;
  accept();
}

void TGalleryForm::OpenFolder() {
  const QString folder = StampsFolder();
  // mkpath also succeeds when the folder already exists, so the user's folder is created on first
  // use before the desktop opens it.
  if (!QDir().mkpath(folder)) {
    ShowMsg(Format(QStringLiteral("Složku %s nelze vytvořit."), {folder}), mtWarning);
    return;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

bool AskGalleryStamp(QWidget *owner, QString &path) {
  TGalleryForm form(owner);
  // Writes to the caller's string only when the dialog was accepted and the path is not empty;
  // otherwise path is left as it was.
  if (form.exec() != QDialog::Accepted || form.Result().isEmpty()) return false;
  path = form.Result();
  return true;
}
