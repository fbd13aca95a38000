#pragma once

// The frame of the organizer's small dialogs: a header with the title, a
// body in the window colour and a footer with the dialog's tiles.

#include "uTiles.h"

#include <QRect>
#include <QString>

#include <functional>

class QDialog;
class QLabel;
class QWidget;

struct TDialogFrame {
  QWidget *Header = nullptr;
  QLabel *Title = nullptr;
  QWidget *Body = nullptr;
  QWidget *Footer = nullptr;
};

// Sets the form's fixed client size, caption and font, centres it on the
// screen and lays out header (64 high), body and footer (60 high).
TDialogFrame BuildDialogFrame(QDialog *form, int width, int height, const QString &caption);

// A tile on a panel of the frame; the accent scheme for the dialog's main
// command, the light one otherwise.
TTile *AddFrameTile(TTileList &tiles, QWidget *parent, const QRect &bounds, const QString &caption, bool accent,
                    std::function<void()> click);

// A label at a place of the body, optionally grey and word-wrapped.
QLabel *AddFrameLabel(QWidget *parent, const QRect &bounds, const QString &text, int pixelSize = 15,
                      bool bold = false);

// Makes the control's font smaller (down to 11 px) until its text fits its
// width: the interface font of this platform may run wider than the one the
// layout was drawn for.
void FitTextToWidth(QWidget *control);
