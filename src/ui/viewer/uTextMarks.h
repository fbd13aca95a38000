#pragma once

// The page view's text marks: selecting text with the mouse (the selection
// drawn in the highlight colour) and the hits of a search (red frames, the
// current one thicker). It owns the selection and the hits; the window's
// search fills the hits and its commands take the selected text.

#include "uPageOverlay.h"
#include "uTextSearch.h"
#include "uTextSelection.h"

#include <QColor>
#include <QObject>

#include <functional>
#include <memory>

class TTextMarksOverlay : public QObject, public TPageOverlay {
  Q_OBJECT
public:
  explicit TTextMarksOverlay(TPageViewHost &host, QObject *parent = nullptr);

  void Draw(TPageCanvas &canvas, int pageIndex, const TPageView &view) const override;
  // A press starts a selection at the character under it; a drag extends
  // it; the release ends it.
  bool Press(QPoint areaPoint) override;
  bool Drag(QPoint areaPoint) override;
  bool Release(QPoint areaPoint) override;
  // The I-beam over the shown page's text.
  bool Cursor(QPoint areaPoint, Qt::CursorShape &shape) override;

  // ---- The selection ----
  const TPageTextSelection &Selection() const { return FSel.Current(); }
  bool HasSelection() const { return FSel.HasSelection(); }
  // Drops the selection; true when text was selected.
  bool ClearSelection() { return FSel.Clear(); }
  // Selects the shown page's text; true when the selection changed.
  bool SelectAll();
  // The selection's bounds in page-area pixels (empty when none is shown).
  QRect SelectionInArea() const;
  // The selection's colour (the window's highlight colour).
  std::function<QColor()> SelectionColour;

  // ---- Search hits on the shown pages ----
  TSearchHits &Hits() { return FHits; }
  const TSearchHits &Hits() const { return FHits; }

  // The text of the shown page; report: a page that cannot be read says so
  // in the status line.
  std::unique_ptr<TShownPageText> ShownText(bool report);

signals:
  // A press dropped the selection (its bar goes too).
  void SelectionDropped();
  // The selection changed other than by dragging (to be shown again).
  void SelectionChanged();
  // A drag ended with the selection it made.
  void SelectionFinished();

private:
  // The character under a point: -1 beside the left page, between
  // characters or on a page without text.
  int CharUnder(QPoint areaPoint, bool report);
  TPageViewHost &FHost;
  TTextSelection FSel;
  TSearchHits FHits;
};
