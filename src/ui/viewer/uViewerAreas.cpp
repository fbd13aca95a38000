// The viewer's area modes: redaction (areas dragged on the page, taken from
// the text selection or found by a search term, black or white), text from
// an area (recognised and put on the clipboard) and the placement of a
// certificate signature. Redaction areas are pending edits, kept as the page
// is shown (its own rotation applied) and written on commit.

#include "uViewerForm.h"

#include "uEditModes.h"
#include "uModeBar.h"
#include "uSelectionBar.h"
#include "uViewerWidgets.h"
#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uPageEditor.h"
#include "uRedactSearch.h"
#include "uSignForm.h"
#include "uTextSelection.h"
#include "uTiles.h"
#include "uWriteEdit.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Rubber bands at most this size (pixels, either side) add no area.
constexpr int kMaxIgnoredRedactDrag = 7;
constexpr int kMinSignatureDrag = 24;
constexpr int kRedactBarHeight = 44;

constexpr int kMsgRedactFindLabel = 391, kMsgWhiteFindLabel = 392, kMsgMarkAll = 393, kMsgNotFound = 394,
              kMsgMarkedBlack = 395, kMsgMarkedWhite = 396, kMsgWhiteTile = 388;

const QColor kRedactFrame(255, 0, 0);

bool IsAreaMode(TEditMode mode) { return mode == emRedact || mode == emOcr || mode == emCertSign; }

// How far the mouse went while dragging the band (its corners are the press
// and the release).
int BandWidth(const QRect &band) { return band.isNull() ? 0 : band.width() - 1; }
int BandHeight(const QRect &band) { return band.isNull() ? 0 : band.height() - 1; }
// The band with two points as its corners, in either order (QRect's own
// normalizing moves the corners of a reversed rectangle by a pixel).
QRect BandBetween(QPoint a, QPoint b) {
  return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())), QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

QRectF AsQRect(const TRectF &r) { return QRectF(QPointF(r.Left, r.Top), QPointF(r.Right, r.Bottom)).normalized(); }
TRectF AsTRect(const QRectF &r) {
  return TRectF{float(r.left()), float(r.top()), float(r.right()), float(r.bottom())};
}

// The page-area events of the area modes, ahead of the text editor's.
class TAreaModeFilter : public QObject {
public:
  TAreaModeFilter(QWidget *area, std::function<bool(QEvent *)> handle)
      : QObject(area), FArea(area), FHandle(std::move(handle)) {
    FArea->installEventFilter(this);
  }
  ~TAreaModeFilter() override { FArea->removeEventFilter(this); }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override { return watched == FArea && FHandle(event); }

private:
  QWidget *FArea;
  std::function<bool(QEvent *)> FHandle;
};

}  // namespace

// ---- Building ------------------------------------------------------------------------

void TViewerForm::BuildAreaTools() {
  FModeBar->SetAvailable(mdCert, true);
  FModeBar->SetAvailable(mdOcr, true);
  FModeBar->SetAvailable(mdRedact, true);
  FEditor->Modes.CanSignWithCertificate = [this] {
    if (!FPages || FPages->Count() == 0) return false;
    return AreaDialogs.AlreadySigned ? !AreaDialogs.AlreadySigned() : !CheckAlreadySigned(this, FPages->SourceFiles());
  };
  new TAreaModeFilter(FPageBox, [this](QEvent *event) { return AreaEvent(event); });

  FRedactBar = new QWidget(FSecondBar);
  FRedactLabel = new QLabel(FRedactBar);
  FRedactFind = new QLineEdit(FRedactBar);
  FTileMarkAll = FRedactTiles.Add(new QWidget(FRedactBar), QString(), [this](QWidget *) { FindAndRedact(); });
  FTileWhite = FRedactTiles.Add(new QWidget(FRedactBar), QString(), [this](QWidget *) { SetRedactWhite(!FRedactWhite); });
  connect(FRedactFind, &QLineEdit::returnPressed, this, [this] { FindAndRedact(); });
  FRedactBar->setFixedHeight(kRedactBarHeight);
  FRedactBar->hide();
  Label([this] {
    FTileMarkAll->SetCaption(MsgText(kMsgMarkAll));
    FTileWhite->SetCaption(MsgText(kMsgWhiteTile));
    LayOutRedactBar();
  });

  connect(FSelBar, &TSelectionBar::Triggered, this, [this](TSelectionAction action) {
    if (action == saRedactBlack) RedactSelection(false);
    if (action == saRedactWhite) RedactSelection(true);
    if (action == saRedactRewrite) WhiteoutAndOverwrite();
  });
  for (TSelectionAction action : {saRedactBlack, saRedactWhite, saRedactRewrite}) FSelBar->SetAvailable(action, true);
}

// Label (12, 14); find box 200 x 24 at label width + 18; the mark-all and
// white tiles (130 x 32) at label width + 224 and + 374.
void TViewerForm::LayOutRedactBar() {
  FRedactLabel->setText(MsgText(FRedactWhite ? kMsgWhiteFindLabel : kMsgRedactFindLabel));
  const int label = FRedactLabel->fontMetrics().horizontalAdvance(FRedactLabel->text()) + 4;
  FRedactLabel->setGeometry(12, 14, label, 18);
  FRedactFind->setGeometry(label + 18, 10, 200, 24);
  FTileMarkAll->Panel()->setGeometry(label + 224, 6, 130, 32);
  FTileWhite->Panel()->setGeometry(label + 374, 6, 130, 32);
  FTileWhite->SetActive(FRedactWhite);
  FRedactBar->setGeometry(0, 0, label + 524, kRedactBarHeight);
}

int TViewerForm::RedactBarWidth() const { return FRedactBar && !FRedactBar->isHidden() ? FRedactBar->width() : 0; }

void TViewerForm::SetRedactWhite(bool white) {
  FRedactWhite = white;
  LayOutRedactBar();
  LayOutHint();
  ComposeView();
}

// ---- Mouse ---------------------------------------------------------------------------

bool TViewerForm::AreaEvent(QEvent *event) {
  if (!FEditor || !IsAreaMode(FEditor->Modes.Mode())) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto *mouse = static_cast<QMouseEvent *>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      AreaPress(mouse->position().toPoint());
      return true;
    }
    case QEvent::MouseMove:
      if (!FAreaDragging) return false;
      FAreaBand = BandBetween(FAreaFrom, static_cast<QMouseEvent *>(event)->position().toPoint());
      ComposeView();
      return true;
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton || !FAreaDragging) return false;
      AreaRelease();
      return true;
    default: return false;
  }
}

void TViewerForm::AreaPress(QPoint areaPoint) {
  if (!FPages || FPages->Count() == 0) return;
  if (FEditor->Modes.Mode() == emRedact) {
    FEdits.SelRedact = HitRedaction(areaPoint);
    if (FEdits.SelRedact >= 0) {
      UpdateModeUi();
      ComposeView();
      return;
    }
  }
  FAreaDragging = true;
  FAreaFrom = areaPoint;
  FAreaBand = QRect(areaPoint, QSize(0, 0));
  UpdateModeUi();
  ComposeView();
}

void TViewerForm::AreaRelease() {
  FAreaDragging = false;
  const QRect band = FAreaBand;
  FAreaBand = QRect();
  switch (FEditor->Modes.Mode()) {
    case emRedact:
      if (BandWidth(band) > kMaxIgnoredRedactDrag && BandHeight(band) > kMaxIgnoredRedactDrag) {
        FEdits.PushUndo(*FPages, FNav.Index());
        AddRedaction(BandToPage(band), FRedactWhite);
      }
      break;
    case emOcr: RecognizeArea(band); break;
    case emCertSign: PlaceSignature(band); break;
    default: break;
  }
  UpdateModeUi();
  ComposeView();
}

// The band's corners on the shown page, normalized.
TRectF TViewerForm::BandToPage(const QRect &band) const {
  const QPoint at = ImagePos();
  const TPointF a = ScreenToPage(FView, band.left() - at.x(), band.top() - at.y());
  const TPointF b = ScreenToPage(FView, band.right() - at.x(), band.bottom() - at.y());
  return NormalizedRect(a, b);
}

int TViewerForm::HitRedaction(QPoint areaPoint) {
  const QPoint inImage = areaPoint - ImagePos();
  return FEdits.RedactAt(FNav.Index(), ScreenToPage(FView, inImage.x(), inImage.y()));
}

// ---- Redaction -----------------------------------------------------------------------

void TViewerForm::AddRedaction(const TRectF &rect, bool white) {
  TRectF area = NormalizedRect({rect.Left, rect.Top}, {rect.Right, rect.Bottom});
  if (area.Right <= area.Left || area.Bottom <= area.Top) return;
  if (FPages && FNav.Index() >= 0 && FNav.Index() < FPages->Count()) {
    // Snapping works in the page's own space.
    if (TPdfDocument *doc = ShownDocument()) {
      try {
        const int page = FPages->Items(FNav.Index()).SourceIndex;
        const QTransform toPage = doc->ShownToPage(page);
        const TRectF own = AsTRect(toPage.mapRect(AsQRect(area)));
        area = AsTRect(toPage.inverted().mapRect(AsQRect(SnapRedaction(*doc, page, own))));
      } catch (const EPdfError &) {
        // the rectangle as drawn
      }
    }
  }
  FEdits.Redacts.append(TPdfRedactItem{FNav.Index(), area, white});
  FEdits.Dirty = true;
}

void TViewerForm::RedactSelection(bool white) {
  if (!HasTextSelection()) return;
  FEdits.PushUndo(*FPages, FNav.Index());
  const TPageTextSelection selection = TextSelection();
  // The areas go onto the selection's page (in two-page view possibly the
  // right one) without showing it.
  const int shown = FNav.Index();
  const QSignalBlocker quiet(&FNav);
  FNav.SetIndex(selection.PageIndex);
  for (const TRectF &r : selection.Rects)
    if (r.Right > r.Left && r.Bottom > r.Top) AddRedaction(r, white);
  FNav.SetIndex(shown);
  ClearTextSelection();
  UpdateModeUi();
  ComposeView();
}

int TViewerForm::FindAndRedact() {
  const QString term = FRedactFind ? FRedactFind->text().trimmed() : QString();
  if (term.isEmpty() || !FPages) return 0;
  FEdits.PushUndo(*FPages, FNav.Index());
  // Each page's own document; the search runs in the page's own space and
  // the areas are kept as the page is shown.
  QHash<QString, std::shared_ptr<TPdfDocument>> docs;
  const auto docOf = [&docs](const QString &file) -> TPdfDocument * {
    if (!docs.contains(file)) {
      try {
        docs.insert(file, std::make_shared<TPdfDocument>(file, QString()));
      } catch (const EPdfError &e) {
        LogError(QStringLiteral("PROHLIZEC hledani k zacerneni"), &e);
        docs.insert(file, nullptr);
      }
    }
    return docs.value(file).get();
  };
  QList<TPdfRedactItem> found;
  try {
    found = FindRedactions(
        FPages->Count(),
        [&](int page) {
          const TPageRef ref = FPages->Items(page);
          return TRedactSearchPage{docOf(ref.SourceFile), ref.SourceIndex};
        },
        term, FRedactWhite);
  } catch (const EPdfError &e) {
    Msg(e.Message(), mtError);
  }
  for (TPdfRedactItem &area : found) {
    const TPageRef ref = FPages->Items(area.PageIndex);
    const QTransform toShown = docOf(ref.SourceFile)->ShownToPage(ref.SourceIndex).inverted();
    area.Rect = AsTRect(toShown.mapRect(AsQRect(area.Rect)));
    FEdits.Redacts.append(area);
  }
  const int hits = static_cast<int>(found.size());
  if (hits > 0) FEdits.Dirty = true;
  if (hits > 0)
    Msg(Format(MsgText(FRedactWhite ? kMsgMarkedWhite : kMsgMarkedBlack), {hits}), mtInformation);
  else
    Msg(Format(MsgText(kMsgNotFound), {term}), mtInformation);
  UpdateModeUi();
  ComposeView();
  return hits;
}

// ---- Whiteout and overwrite ----------------------------------------------------------

void TViewerForm::WhiteoutAndOverwrite() {
  if (!HasTextSelection()) return;
  const TPageTextSelection selection = TextSelection();
  QString text = selection.Text;
  const bool multi = selection.Rects.size() > 1;
  const TRectF first = selection.Rects.first();
  TRectF all = first;
  double tallest = 0;
  for (const TRectF &r : selection.Rects) {
    all = TRectF{std::min(all.Left, r.Left), std::min(all.Top, r.Top), std::max(all.Right, r.Right),
                 std::max(all.Bottom, r.Bottom)};
    tallest = std::max<double>(tallest, r.Bottom - r.Top);
  }
  RedactSelection(true);
  TTextSession *session = FEditor->Session();
  if (FEditor->Modes.Mode() != emWrite) {
    FEditor->PressTile(mdText);
    if (FEditor->Modes.Mode() != emWrite) return;
  }
  if (tallest > 0) session->Settings.Size = std::clamp(static_cast<int>(std::lround(tallest * 0.8)), 4, 300);
  if (multi) {
    const QPoint a = PageToScreen(FView, all.Left, all.Bottom), b = PageToScreen(FView, all.Right, all.Top);
    session->StartNewTextBox(QRect(a, b).normalized());
  } else {
    session->StartNewText(PageToScreen(FView, first.Left, (first.Top + first.Bottom) / 2));
  }
  if (!text.isEmpty() && session->Editor()) {
    if (!multi) text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\r', u' ').replace(u'\n', u' ');
    QTextCursor cursor = session->Editor()->textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(text);
    session->Editor()->setTextCursor(cursor);
    session->AutoGrow();
  }
  UpdateModeUi();
  ComposeView();
}

// ---- Certificate signature -----------------------------------------------------------

void TViewerForm::PlaceSignature(const QRect &band) {
  if (BandWidth(band) < kMinSignatureDrag || BandHeight(band) < kMinSignatureDrag) return;
  TSignPlace place;
  place.PageIndex = FNav.Index();
  place.Rect = AsQRect(BandToPage(band));
  place.Rotation = FView.Rotation;
  TSignChoice choice;
  const bool chosen = AreaDialogs.Signature ? AreaDialogs.Signature(choice) : ChooseSignature(this, false, false, choice);
  if (!chosen) return;
  if (!ApplyEditsForService()) return;
  FEditor->SetArrowMode();
  UpdateTitleAndControls();
  if (AreaDialogs.Sign)
    AreaDialogs.Sign(place, choice);
  else if (FSession)
    FSession->Sign(choice, &place);
  choice.Release();
}

// ---- Drawing -------------------------------------------------------------------------

// White areas go under the other pending content and black ones over it;
// white ones get their red frame only in redaction mode.
void TViewerForm::DrawRedactions(QPainter &painter, bool white) const {
  const bool redactMode = FEditor && FEditor->Modes.Mode() == emRedact;
  for (int i = 0; i < FEdits.Redacts.size(); ++i) {
    const TPdfRedactItem &area = FEdits.Redacts[i];
    if (area.PageIndex != FNav.Index() || area.White != white) continue;
    const QRect r = PageRectToScreen(FView, area.Rect).adjusted(-1, -1, 1, 1);
    painter.fillRect(r, white ? Qt::white : Qt::black);
    if (white && !redactMode) continue;
    QPen pen(kRedactFrame, i == FEdits.SelRedact ? 3 : 1, Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
  }
}

void TViewerForm::DrawAreaBand(QPainter &painter, QPoint imagePos) const {
  if (FAreaBand.isNull() || !FEditor) return;
  const QColor colour = FEditor->Modes.Mode() == emRedact ? kRedactFrame : palette().color(QPalette::Highlight);
  painter.setPen(QPen(colour, 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(FAreaBand.translated(-imagePos));
}

bool TViewerForm::HasAreaMarks() const {
  if (!FAreaBand.isNull()) return true;
  return std::any_of(FEdits.Redacts.cbegin(), FEdits.Redacts.cend(),
                     [this](const TPdfRedactItem &r) { return r.PageIndex == FNav.Index(); });
}
