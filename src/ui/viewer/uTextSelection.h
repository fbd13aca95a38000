#pragma once

// Page text as the viewer shows it, and the text selected with the mouse.
//
// The viewer places everything in a page's shown space: the page upright as
// its own /Rotate turns it, origin at the lower-left corner, y upward (the
// space of ScreenToPage and of the pending edits). The engine gives text,
// search results and links in the page's own space; TShownPageText converts
// between the two. No widgets.

#include "uPdfium.h"

#include <QList>
#include <QString>
#include <QTransform>

// A page-space rectangle (y upward; Top is the lower edge) mapped by an
// affine map that keeps axes parallel (quarter turns, shifts, scales).
TRectF MapRect(const QTransform &map, const TRectF &rect);

// The text of one source page through the engine. Cheap to make: it reads
// the page's geometry once; the character queries reuse the document's
// cached text page. Construction raises EPdfError when the page cannot be
// loaded; the queries answer "nothing" where the engine has no text.
class TShownPageText {
public:
  TShownPageText(TPdfDocument &doc, int sourceIndex);

  // The character at a shown point, -1 when none.
  int CharAt(TPointF shown) const;
  // The rectangles (shown space and page space) and the text of a character
  // range, in either order.
  QList<TRectF> Range(int from, int to, QString &text, QList<TRectF> *sourceRects = nullptr) const;
  int Length() const;
  // The engine's matches (see TPdfDocument::FindText) in the shown space.
  QList<TRectF> Find(const QString &term, QList<int> *matchStarts = nullptr) const;
  TPdfLink LinkAt(TPointF shown) const;
  TRectF ToShown(const TRectF &pageRect) const { return MapRect(FToShown, pageRect); }
  TPointF ToPage(TPointF shown) const;

private:
  TPdfDocument &FDoc;
  int FIndex;
  QTransform FToPage, FToShown;
};

// The text selected on one page of the list, as the tools that work on
// selected text take it (copy, markup, redaction). Empty when nothing is
// selected.
struct TPageTextSelection {
  int PageIndex = -1;          // index into the viewer's page list
  QList<TRectF> Rects;         // one per line or run, in the page's shown space
  QList<TRectF> SourceRects;   // the same in the page's own space (the engine's)
  QString Text;                // as the engine gives it, lines ended by CR LF
  bool IsEmpty() const { return Rects.isEmpty(); }
};

// The selection made by a mouse drag (or select-all) on one page: from the
// character pressed to the character the mouse is over now.
class TTextSelection {
public:
  // A press on a page: starts at the character pressed; a press outside
  // text (charIndex < 0) starts nothing. Any earlier selection is dropped.
  void Begin(int pageIndex, int charIndex);
  // The mouse over a character while dragging; true when the selection
  // changed. Points between characters (charIndex < 0) keep the last end.
  bool Extend(int charIndex, const TShownPageText &text);
  // The button released: true when text is selected.
  bool Finish();
  // All characters of the page; false when the page has none.
  bool SelectAll(int pageIndex, const TShownPageText &text);
  // True when rectangles were selected before.
  bool Clear();

  bool Selecting() const { return FSelecting; }
  int From() const { return FFrom; }
  int To() const { return FTo; }
  bool HasSelection() const { return !FCurrent.IsEmpty(); }
  const TPageTextSelection &Current() const { return FCurrent; }

private:
  void Update(const TShownPageText &text);

  int FFrom = -1, FTo = -1;
  bool FSelecting = false;
  TPageTextSelection FCurrent;
};

// The text as it goes to the clipboard: the engine's CR LF line ends become
// the platform's.
QString ClipboardText(const QString &selected);
