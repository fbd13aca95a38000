#pragma once

// The viewer's search box in the top bar with its find-next tile: runs the
// search through the document (on from the hits of the page shown, in the
// background over the other pages), reports it in the status line, and
// offers recognition once per document when there is no text to search.

#include "uSearchBarHost.h"
#include "uTiles.h"

#include <QList>
#include <QWidget>

#include <functional>

class QLineEdit;
class QKeyEvent;
class TPageList;
class TTextSearch;
struct TRectF;

class TSearchBar : public QWidget {
  Q_OBJECT
public:
  TSearchBar(TSearchBarHost &host, std::function<TPageList *()> pages, QWidget *parent);

  // Searches for the box's term from the hits of the page shown, or from it.
  void Start(bool backward);
  void FindNext() { Start(false); }
  void FindPrevious() { Start(true); }
  void Focus();
  // Esc: ends a running search (true when there was one).
  bool Cancel();
  // Another document: no search runs, and its recognition may be offered.
  void ForgetDocument();
  // The box and its tile work only while pages are shown.
  void SetDocumentShown(bool shown, const QString &tileHint);
  bool Running() const;

  const TSearchHits &Hits() const;
  TTextSearch *TextSearch() const { return FSearch; }
  QLineEdit *Edit() const { return FEdit; }
  TTile *FindNextTile() const { return FTileFindNext; }

signals:
  // The user agreed to have the whole document recognised.
  void RecognitionRequested();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void Found(int index, const QList<TRectF> &rects, const QList<int> &starts);
  void NotFound(bool anyText);
  void Progress(int visited, int total);
  bool Key(QKeyEvent *key);
  // Once per document: a document without any text offers its recognition
  // when the user runs a search in it; true when it was offered (the search
  // would find nothing).
  bool OfferRecognition();
  // The list, or null before a session is attached.
  TPageList *Pages() const { return FPages(); }

  TSearchBarHost &FHost;
  std::function<TPageList *()> FPages;
  TTileList FTiles;
  QLineEdit *FEdit = nullptr;
  TTile *FTileFindNext = nullptr;
  TTextSearch *FSearch = nullptr;
  bool FOcrOffered = false;
};
