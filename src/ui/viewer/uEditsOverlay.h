#pragma once

// The edits on the page as one overlay: it owns the text editor (typed text
// and text boxes) and the shape editor (figures, markup, pictures and
// stamps), takes their keys and draws the pending content of the shown page.
// The editors watch the page area's mouse themselves: the text editor from
// the start, the shape editor once built, ahead of the overlays the window
// put before the text editor.

#include "uPageOverlay.h"
#include "uWriteEdit.h"

#include <QObject>
#include <QPointer>

class QWidget;
class TPageEditor;
class TShapeEditor;

class TEditsOverlay : public QObject, public TPageOverlay {
  Q_OBJECT
public:
  TEditsOverlay(TPageViewHost &host, QWidget *pageArea, TPendingEdits &edits, TPageList &pages,
                TTextSession::TPlaceFn place, QObject *parent = nullptr);
  ~TEditsOverlay() override;

  TPageEditor *Editor() const;
  // Null until BuildShapes.
  TShapeEditor *Shapes() const;
  TShapeEditor *BuildShapes();

  // The pending text, shapes and pictures of the shown page, the frames of
  // the selected boxes and the rubber bands.
  void Draw(TPageCanvas &canvas, int pageIndex, const TPageView &view) const override;
  // A picture being placed takes Enter, Esc and Delete first; then the text
  // editor's keys (delete and nudge the selected boxes).
  bool Key(QKeyEvent *key) override;
  // Whether the shown page has anything of the edits to draw.
  bool HasMarks() const;

private:
  TPageViewHost &FHost;
  QWidget *FArea;
  TPendingEdits &FEdits;
  TPageList &FPages;
  TTextSession::TPlaceFn FPlace;
  // Children of the page area too: whichever goes first takes them.
  QPointer<TPageEditor> FEditor;
  QPointer<TShapeEditor> FShapes;
};
