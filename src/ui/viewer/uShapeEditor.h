#pragma once

// The page area's mouse and keys for what is drawn rather than typed:
// figures drawn in draw mode and moved there, text markup made from a
// selection, and pictures placed in image or stamp mode (rubber band, then
// moving, resizing from a corner and scaling with the wheel until Enter or a
// press beside it) or picked up again in the arrow and markup modes. Every
// finished step is one undo step of the pending edits. The window hosts it
// over its page area next to the text editor and recomposes on Changed.

#include "uPageEditor.h"
#include "uShapeTools.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>

#include <functional>

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

class TShapeEditor : public QObject {
  Q_OBJECT
public:
  // Figures whose ends are closer than this (pixels) are clicks.
  static constexpr double kMinFigure = 6;

  TShapeEditor(QWidget *pageArea, TPageEditor *editor, TPendingEdits &edits, TPageList &pages,
               TTextSession::TPlaceFn place);
  ~TShapeEditor() override;

  TDrawSettings Settings;
  // The picture to place in image mode (an open dialog; empty: none).
  std::function<QString()> AskImageFile;
  // Shows an error to the user.
  std::function<void(const QString &text)> Report;

  // ---- State, for the window and for tests ----
  bool Drawing() const { return FDrawing; }
  bool Placing() const { return FPlacing; }
  QRect PlacementRect() const { return FOverlayRect; }  // page-image pixels
  const QString &PlacementFile() const { return FOverlayFile; }
  QRect RubberBand() const { return FBand; }            // page-image pixels
  // Whether anything of this editor is to be drawn on the page.
  bool HasMarks(int page) const;
  // Draws the shapes and pictures of the page, the figure in progress, the
  // rubber band and the picture being placed. page: the page image's rectangle.
  void Draw(QPainter &painter, const QRect &page) const;

  // ---- Commands ----
  // Markup over selection rectangles (page space) of a page; false when
  // none made a shape.
  bool AddMarkup(int page, const QList<TRectF> &rects, TMarkupKind kind);
  // The colour swatches: a selected shape takes the new colour.
  void ApplyStrokeOrFill(bool stroke);
  void ApplyMarkupColour(bool highlight);
  // Image placement (band in page-image pixels).
  void BeginPlacement(const QString &file, const QRect &band);
  bool EditImage(int index);
  void ConfirmPlacement();
  void EndPlacement();
  void ScalePlacement(bool up);
  // Delete during placement: an image being edited is removed.
  void DeletePlacement();
  // Enter, Esc and Delete while a picture is being placed; true when taken.
  bool HandleKey(QKeyEvent *event);

signals:
  void Changed();
  void ModeChanged();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  bool MousePress(QMouseEvent *event);
  bool MouseMove(QMouseEvent *event);
  bool MouseRelease();
  bool PlacementPress(QPoint p);
  void PlacementDrag(QPoint p);
  void PlacementCursor(QPoint p);
  void FinishFigure();
  void FinishBand();
  void ModeLeft();
  TEditPlace Place() const;
  QSize PageSize() const;
  TPointF ToPage(QPoint imagePoint) const;
  void Done();

  QWidget *FArea;
  TPageEditor *FEditor;
  TPendingEdits &FEdits;
  TPageList &FPages;
  TTextSession::TPlaceFn FPlace;
  mutable TStampPictures FPictures;

  bool FDrawing = false;
  QList<QPointF> FDrawPts;
  bool FShapeDragging = false;
  TPointF FShapeDragFrom;
  bool FBanding = false;
  QPoint FBandFrom;
  QRect FBand;
  bool FPlacing = false;
  QImage FOverlay;
  QString FOverlayFile;
  QRect FOverlayRect;
  QRect FOverlayStart;  // where a move started
  bool FOverlayDrag = false;
  QPoint FOverlayDragFrom;
  int FOverlayCorner = 0;
  QPoint FOverlayAnchor;
};
