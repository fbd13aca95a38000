/*
 * Builds the shared dialog frame. BuildDialogFrame stacks three colour panels in a column with no
 * margins or spacing: header and footer have fixed heights and the body takes the rest. It also
 * puts the bold title label on the header. AddFrameTile and AddFrameLabel then place tiles and
 * labels at absolute positions on those panels.
 */
#include "uDialogFrame.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QWidget *FramePanel(QWidget *parent, const QColor &colour, int height) {
  QWidget *panel = NewColourPanel(parent, colour);
  // A height of 0 leaves the panel free to stretch, which is what the body needs.
  if (height > 0) panel->setFixedHeight(height);
  return panel;
}

}  // namespace

QLabel *AddFrameLabel(QWidget *parent, const QRect &bounds, const QString &text, int pixelSize, bool bold) {
  auto *label = new QLabel(text, parent);
  label->setGeometry(bounds);
  label->setFont(UiFont(pixelSize, bold));
  return label;
}

TDialogFrame BuildDialogFrame(QDialog *form, int width, int height, const QString &caption) {
  form->setWindowTitle(caption);
  form->setFont(UiFont(15));
  form->setFixedSize(width, height);
  // Centring uses the fixed size set just above; without a primary screen the window stays where
  // the system places it.
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    form->move(screen->availableGeometry().center() - form->rect().center());
  auto *column = new QVBoxLayout(form);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  TDialogFrame frame;
  frame.Header = FramePanel(form, Pal().HeaderBack, 64);
  // The title spans the header width less 24 px on each side, e.g. 472 px in a 520-wide form.
  frame.Title = AddFrameLabel(frame.Header, QRect(24, 16, width - 48, 32), caption, 21, true);
  SetLabelColour(frame.Title, Pal().TitleText);
  frame.Body = FramePanel(form, Pal().ContentBack, 0);
  frame.Footer = FramePanel(form, Pal().BarBack, 60);
  column->addWidget(frame.Header);
  column->addWidget(frame.Body, 1);
  column->addWidget(frame.Footer);
  return frame;
}

TTile *AddFrameTile(TTileList &tiles, QWidget *parent, const QRect &bounds, const QString &caption, bool accent,
                    std::function<void()> click) {
  auto *panel = new QWidget(parent);
  panel->setGeometry(bounds);
  // The callback is wrapped so that an empty one does nothing; the panel the tile passes in is
  // dropped.
  TTile *tile = tiles.Add(panel, caption, [click = std::move(click)](QWidget *) {
    if (click) click();
  });
  tile->SetColors(accent ? TileColorsAccent() : TileColorsLight());
  return tile;
}

void FitTextToWidth(QWidget *control) {
  QFont font = control->font();
  // Each step re-reads sizeHint, since setFont changes it; below 12 px the loop stops even if the
  // text still overflows.
  while (control->sizeHint().width() > control->width() && font.pixelSize() > 11) {
    font.setPixelSize(font.pixelSize() - 1);
    control->setFont(font);
  }
}
