/*
 * Builds the option bar's two rows, draw and markup, as two child bars placed at the same origin;
 * ShowFor makes one of them visible and sizes the widget to that bar. Every control writes into
 * the shape editor's Settings, and Refresh then redraws the captions, menu checks and swatches
 * from those settings. Colour choices also ask the editor to recolour the selected shape. The
 * swatch labels have no click handling of their own; this widget's eventFilter turns their
 * left-button releases into colour dialogs or the fill menu. UpdateStrings must follow Build,
 * because it sets texts and then lays out labels by the width of those texts.
 */
#include "uDrawOptions.h"

#include "uFormat.h"
#include "uLang.h"

#include <QActionGroup>
#include <QColorDialog>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace {

// The 28 px row starts 8 px down in a 44 px bar, leaving 8 px above and below.
constexpr int kBarHeight = 44, kRowTop = 8, kRowHeight = 28, kSwatch = 28;
// Names are found as an offset from a first message id: kind k uses kMsgKindNames + k, and markup
// tile k uses kMsgMarkTiles + k. Their message ids must follow one another in enum order.
constexpr int kMsgKindNames = msg::kRectangle;
constexpr int kMsgStroke = msg::kBorderColor;
constexpr int kMsgFill = msg::kFillColor;
constexpr int kMsgPickColour = msg::kChooseColor;
constexpr int kMsgWidth = msg::kWidthN;
constexpr int kMsgSolid = msg::kLineSolid;
constexpr int kMsgDashed = msg::kLineDashed;
constexpr int kMsgMarkTiles = msg::kUnderline;
constexpr int kMsgHighColour = msg::kHighlightColor;
constexpr int kMsgLineColour = msg::kLineColor;
// The icons are indexed in the same order as the menu actions and the casts to TPdfShapeKind and
// TMarkupKind.
const char *const kKindIcons[5] = {"MENU_RECT", "MENU_ELLIPSE", "MENU_LINE", "MENU_ARROW", "MENU_PENCIL"};
const char *const kMarkIcons[3] = {"FMT_UNDERLINE", "FMT_STRIKE", "FMT_HIGHLIGHT"};
const QColor kCross(44, 44, 44);

// A black line of that pixel width on white, as the width menu shows it.
QPixmap WidthPicture(int width) {
  // The 40 px width matches the width menu's 40px icon style. The flat cap keeps the line from
  // growing past its ends at large widths.
  QPixmap picture(40, 24);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  painter.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::FlatCap));
  painter.drawLine(3, 12, 37, 12);
  return picture;
}

}  // namespace

QPixmap SwatchPicture(unsigned color, QSize size) {
  QPixmap picture(size);
  // The border is drawn at size − 1, so it stays inside the pixmap. The no-fill cross is inset 4
  // px from each corner.
  picture.fill(color == kNoColor ? QColor(Qt::white) : ColorOfRef(color));
  QPainter painter(&picture);
  painter.setPen(QPen(QColor(200, 200, 200), 1));
  painter.drawRect(0, 0, size.width() - 1, size.height() - 1);
  if (color == kNoColor) {
    painter.setPen(QPen(kCross, 2));
    painter.drawLine(4, 4, size.width() - 5, size.height() - 5);
    painter.drawLine(size.width() - 5, 4, 4, size.height() - 5);
  }
  return picture;
}

TDrawOptions::TDrawOptions(TShapeEditor *shapes, QWidget *parent) : QWidget(parent), FShapes(shapes) {
  // QColorDialog::getColor returns an invalid colour on cancel, which every Pick method treats as
  // no change.
  AskColor = [this](const QColor &current) { return QColorDialog::getColor(current, this); };
  FDrawBar = new QWidget(this);
  FMarkBar = new QWidget(this);
  Build();
  setFixedHeight(kBarHeight);
  UpdateStrings();
  ShowFor(false);
}

static QLabel *NewSwatch(QWidget *parent, QObject *filter) {
  auto *swatch = new QLabel(parent);
  swatch->setCursor(Qt::PointingHandCursor);
  // Clicks on the swatch reach eventFilter through the filter installed here.
  swatch->installEventFilter(filter);
  return swatch;
}

void TDrawOptions::Build() {
  BuildDrawControls();
  BuildMarkupControls();
}

void TDrawOptions::BuildDrawControls() {
  FShapeMenu = new QMenu(this);
  // The QActionGroup is exclusive, so checking the current kind in Refresh unchecks the others.
  auto *kinds = new QActionGroup(FShapeMenu);
  for (int k = 0; k < 5; ++k) {
    QAction *action = FShapeMenu->addAction(QString());
    action->setCheckable(true);
    action->setIcon(QPixmap::fromImage(LoadIconBitmap(QString::fromLatin1(kKindIcons[k]), 24)));
    kinds->addAction(action);
    connect(action, &QAction::triggered, this, [this, k] { ChooseKind(static_cast<TPdfShapeKind>(k)); });
  }
  FWidthMenu = new QMenu(this);
  FWidthMenu->setStyleSheet(QStringLiteral("QMenu::icon { width: 40px; }"));
  auto *widths = new QActionGroup(FWidthMenu);
  for (int i = 0; i < int(kDrawWidths.size()); ++i) {
    QAction *action = FWidthMenu->addAction(QIcon(WidthPicture(int(kDrawWidths[i]))), QString::number(kDrawWidths[i]));
    action->setCheckable(true);
    widths->addAction(action);
    connect(action, &QAction::triggered, this, [this, i] { ChooseWidth(i); });
  }
  // UpdateStrings reaches these two actions by position: index 0 is "no fill" and index 1 opens
  // the colour dialog.
  FFillMenu = new QMenu(this);
  // The colour dialog opens once the menu has closed.
  connect(FFillMenu->addAction(QString()), &QAction::triggered, this, [this] { PickFill(true); });
  connect(FFillMenu->addAction(QString()), &QAction::triggered, this,
          [this] { QTimer::singleShot(0, this, [this] { PickFill(false); }); });

  FShapeTile = FTiles.Add(new QWidget(FDrawBar), QString(), [this](QWidget *sender) {
    FShapeMenu->popup(sender->mapToGlobal(QPoint(0, sender->height())));
  });
  FStrokeLabel = new QLabel(FDrawBar);
  FStroke = NewSwatch(FDrawBar, this);
  FFillLabel = new QLabel(FDrawBar);
  FFill = NewSwatch(FDrawBar, this);
  FWidthTile = FTiles.Add(new QWidget(FDrawBar), QString(), [this](QWidget *sender) {
    FWidthMenu->popup(sender->mapToGlobal(QPoint(0, sender->height())));
  });
  // The dash toggle only changes the settings for the next figures; unlike the colours, it does
  // not touch a selected shape.
  FDashTile = FTiles.Add(new QWidget(FDrawBar), QString(), [this](QWidget *) {
    FShapes->Settings.Dashed = !FShapes->Settings.Dashed;
    Refresh();
  });
}

void TDrawOptions::BuildMarkupControls() {
  for (int k = 0; k < 3; ++k) {
    FMarkTiles[k] = FTiles.Add(new QWidget(FMarkBar), QString(), [this, k](QWidget *) {
      // A markup tile does nothing when no Markup handler is set.
      if (Markup) Markup(static_cast<TMarkupKind>(k));
    });
    FMarkTiles[k]->SetIconName(QString::fromLatin1(kMarkIcons[k]));
    FMarkTiles[k]->SetIconLeft(true);
    FMarkTiles[k]->SetIconSize(20);
  }
  FHighLabel = new QLabel(FMarkBar);
  FHighSwatch = NewSwatch(FMarkBar, this);
  FSeparator = new QWidget(FMarkBar);
  SetBackColour(FSeparator, Pal().Line);
  FLineLabel = new QLabel(FMarkBar);
  FLineSwatch = NewSwatch(FMarkBar, this);
}

// Labels take the width of their text in the interface language.
void TDrawOptions::LayOut() {
  int x = 8;
  // A label placed with width 0 takes its text width plus 6. For example, 50 px of text gives a
  // width of 56, and the next control starts 62 px further right.
  const auto place = [&x](QWidget *w, int width) {
    if (auto *label = qobject_cast<QLabel *>(w); label && width == 0)
      width = label->fontMetrics().horizontalAdvance(label->text()) + 6;
    w->setGeometry(x, kRowTop, width, kRowHeight);
    x += width + 6;
  };
  place(FShapeTile->Panel(), 140);
  place(FStrokeLabel, 0);
  place(FStroke, kSwatch);
  place(FFillLabel, 0);
  place(FFill, kSwatch);
  place(FWidthTile->Panel(), 110);
  place(FDashTile->Panel(), 130);
  FDrawBar->setGeometry(0, 0, x + 6, kBarHeight);
  // The markup row restarts at x = 8 because both bars share the same origin.
  x = 8;
  for (TTile *tile : FMarkTiles) place(tile->Panel(), 120);
  place(FHighLabel, 0);
  place(FHighSwatch, kSwatch);
  FSeparator->setGeometry(x, kRowTop, 1, kRowHeight);
  // The 1 px separator plus a 6 px gap.
  x += 7;
  place(FLineLabel, 0);
  place(FLineSwatch, kSwatch);
  FMarkBar->setGeometry(0, 0, x + 6, kBarHeight);
  resize(ControlsWidth(), kBarHeight);
}

void TDrawOptions::ShowFor(bool markup) {
  FMarkup = markup;
  FDrawBar->setVisible(!markup);
  FMarkBar->setVisible(markup);
  resize(ControlsWidth(), kBarHeight);
  Refresh();
}

int TDrawOptions::ControlsWidth() const { return (FMarkup ? FMarkBar : FDrawBar)->width(); }

void TDrawOptions::UpdateStrings() {
  // This assumes the shape menu's five actions are still in the order they were built.
  const QList<QAction *> kinds = FShapeMenu->actions();
  for (int k = 0; k < 5; ++k) kinds[k]->setText(MsgText(kMsgKindNames + k));
  FStrokeLabel->setText(MsgText(kMsgStroke));
  FFillLabel->setText(MsgText(kMsgFill));
  FFillMenu->actions()[0]->setText(MsgText(msg::kNoFill));
  FFillMenu->actions()[1]->setText(MsgText(kMsgPickColour));
  for (int k = 0; k < 3; ++k) FMarkTiles[k]->SetCaption(MsgText(kMsgMarkTiles + k));
  FHighLabel->setText(MsgText(kMsgHighColour));
  FLineLabel->setText(MsgText(kMsgLineColour));
  LayOut();
  Refresh();
}

void TDrawOptions::Refresh() {
  const TDrawSettings &s = FShapes->Settings;
  // Checking the action at WidthIndex assumes the index lies within kDrawWidths; ChooseWidth only
  // stores indices in that range.
  FShapeTile->SetCaption(Format(MsgText(msg::kShape), {MsgText(kMsgKindNames + int(s.Kind))}));
  FShapeMenu->actions()[int(s.Kind)]->setChecked(true);
  FWidthTile->SetCaption(Format(MsgText(kMsgWidth), {int(s.Width())}));
  FWidthMenu->actions()[s.WidthIndex]->setChecked(true);
  FDashTile->SetCaption(MsgText(s.Dashed ? kMsgDashed : kMsgSolid));
  const QSize swatch(kSwatch, kRowHeight);
  FStroke->setPixmap(SwatchPicture(s.Stroke, swatch));
  FFill->setPixmap(SwatchPicture(s.Fill, swatch));
  FHighSwatch->setPixmap(SwatchPicture(s.MarkHigh, swatch));
  FLineSwatch->setPixmap(SwatchPicture(s.MarkLine, swatch));
}

void TDrawOptions::SetMarkupEnabled(bool enabled) {
  for (TTile *tile : FMarkTiles) tile->SetEnabled(enabled);
}

void TDrawOptions::ChooseKind(TPdfShapeKind kind) {
  FShapes->Settings.Kind = kind;
  Refresh();
}

// The width is for the next figures; a selected shape keeps its own.
void TDrawOptions::ChooseWidth(int index) {
  // An index outside kDrawWidths is ignored, and nothing is refreshed.
  if (index < 0 || index >= int(kDrawWidths.size())) return;
  FShapes->Settings.WidthIndex = index;
  Refresh();
}

void TDrawOptions::PickStroke() {
  // Without an AskColor, the colour is invalid and nothing changes. The new stroke is shown before
  // the selected shape is recoloured.
  const QColor chosen = AskColor ? AskColor(ColorOfRef(FShapes->Settings.Stroke)) : QColor();
  if (!chosen.isValid()) return;
  FShapes->Settings.Stroke = ColorRefOf(chosen);
  Refresh();
  FShapes->ApplyStrokeOrFill(true);
}

void TDrawOptions::PickFill(bool none) {
  if (none) {
    // "No fill" is set at once, with no dialog.
    FShapes->Settings.Fill = kNoColor;
  } else {
    const unsigned fill = FShapes->Settings.Fill;
    // When there is no fill, the dialog starts from white.
    const QColor chosen = AskColor ? AskColor(fill == kNoColor ? QColor(Qt::white) : ColorOfRef(fill)) : QColor();
    if (!chosen.isValid()) return;
    FShapes->Settings.Fill = ColorRefOf(chosen);
  }
  Refresh();
  FShapes->ApplyStrokeOrFill(false);
}

void TDrawOptions::PickMarkupColour(bool highlight) {
  // A reference to the chosen setting lets one path set either the highlight colour or the line
  // colour.
  unsigned &colour = highlight ? FShapes->Settings.MarkHigh : FShapes->Settings.MarkLine;
  const QColor chosen = AskColor ? AskColor(ColorOfRef(colour)) : QColor();
  if (!chosen.isValid()) return;
  colour = ColorRefOf(chosen);
  Refresh();
  FShapes->ApplyMarkupColour(highlight);
}

bool TDrawOptions::eventFilter(QObject *watched, QEvent *event) {
  // Only left-button releases are handled; everything else goes to the base filter.
  if (event->type() != QEvent::MouseButtonRelease || static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
    return QWidget::eventFilter(watched, event);
  if (watched == FStroke) PickStroke();
  else if (watched == FFill) FFillMenu->popup(FFill->mapToGlobal(QPoint(0, FFill->height())));
  else if (watched == FHighSwatch) PickMarkupColour(true);
  else if (watched == FLineSwatch) PickMarkupColour(false);
  else return QWidget::eventFilter(watched, event);
  // Returning true consumes the click, so the label never sees it.
  return true;
}
