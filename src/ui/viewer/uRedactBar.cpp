/*
 * Provides a bar, hidden at first, for marking text to redact: a label, a find field, a mark-all
 * tile and a white tile. Return in the field or the mark-all tile runs FindAndRedact. It searches
 * every page of the page list for the term and appends each hit to TPendingEdits as a redaction
 * area, in the colour given by the host's white setting. The white tile flips that setting. The
 * page list is fetched through a callback on each search and may be null. The host supplies the
 * page index, messages, relabelling and recomposition.
 */
#include "uRedactBar.h"

#include "uLang.h"
#include "uMsgIds.h"
#include "uPageGeometry.h"
#include "uPendingEdits.h"

#include "uFormat.h"
#include "uLog.h"
#include "uPageList.h"
#include "uPdfium.h"
#include "uRedactSearch.h"

#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QTransform>

#include <memory>

namespace {

constexpr int kRedactBarHeight = 44;

constexpr int kMsgRedactFindLabel = msg::kFindRedact;
constexpr int kMsgWhiteFindLabel = msg::kFindWhiteout;
constexpr int kMsgNotFound = msg::kRedactTextNotFound;
constexpr int kMsgMarkedBlack = msg::kMarkedForRedactionN;
constexpr int kMsgMarkedWhite = msg::kMarkedForWhiteoutN;
constexpr int kMsgWhiteTile = msg::kWhiteout;


}  // namespace

TRedactBar::TRedactBar(TRedactBarHost &host, TPendingEdits &edits, std::function<TPageList *()> pages,
                       QWidget *parent)
    : QWidget(parent), FHost(host), FEdits(edits), FPages(std::move(pages)) {
  FLabel = new QLabel(this);
  FFind = new QLineEdit(this);
  FTileMarkAll = FTiles.Add(new QWidget(this), QString(), [this](QWidget *) { FindAndRedact(); });
  FTileWhite = FTiles.Add(new QWidget(this), QString(), [this](QWidget *) { SetWhite(!FHost.RedactWhite()); });
  connect(FFind, &QLineEdit::returnPressed, this, [this] { FindAndRedact(); });
  setFixedHeight(kRedactBarHeight);
  hide();
  // Label runs the lambda now and again on each language change, so captions and layout are set
  // before the bar is first shown.
  FHost.Label([this] {
    FTileMarkAll->SetCaption(MsgText(msg::kMarkAll));
    FTileWhite->SetCaption(MsgText(kMsgWhiteTile));
    LayOut();
  });
}

// Label (12, 14); find box 200 x 24 at label width + 18; the mark-all and
// white tiles (130 x 32) at label width + 224 and + 374.
void TRedactBar::LayOut() {
  FLabel->setText(MsgText(FHost.RedactWhite() ? kMsgWhiteFindLabel : kMsgRedactFindLabel));
  // Everything right of the label shifts by this width. Example: a label of 100 puts the find box
  // at 118, the tiles at 324 and 474, and makes the bar 624 wide.
  const int label = FLabel->fontMetrics().horizontalAdvance(FLabel->text()) + 4;
  FLabel->setGeometry(12, 14, label, 18);
  FFind->setGeometry(label + 18, 10, 200, 24);
  FTileMarkAll->Panel()->setGeometry(label + 224, 6, 130, 32);
  FTileWhite->Panel()->setGeometry(label + 374, 6, 130, 32);
  FTileWhite->SetActive(FHost.RedactWhite());
  setGeometry(0, 0, label + 524, kRedactBarHeight);
}

void TRedactBar::SetWhite(bool white) {
  // The host's setting changes first because LayOut reads it back for the label text and the
  // tile's active state.
  FHost.SetAreasWhite(white);
  LayOut();
  FHost.LayOutHint();
  FHost.ComposeAgain();
}

int TRedactBar::FindAndRedact() {
  TPageList *pages = FPages();
  const QString term = FFind->text().trimmed();
  if (term.isEmpty() || !pages) return 0;
  // A single step is pushed before the result is known, so all the areas added below undo
  // together.
  FEdits.PushUndo(*pages, FHost.PageIndex());
  // Each page's own document; the search runs in the page's own space and
  // the areas are kept as the page is shown.
  QHash<QString, std::shared_ptr<TPdfDocument>> docs;
  // Opens each source file at most once per search. A file that fails to open is logged and cached
  // as null, so it is not opened again.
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
  const bool white = FHost.RedactWhite();
  QList<TPdfRedactItem> found;
  try {
    found = FindRedactions(
        pages->Count(),
        [&](int page) {
          const TPageRef ref = pages->Items(page);
          return TRedactSearchPage{docOf(ref.SourceFile), ref.SourceIndex};
        },
        term, white);
  } catch (const EPdfError &e) {
    // After a PDF error found stays empty, so the not-found message follows.
    FHost.Msg(e.Message(), mtError);
  }
  for (TPdfRedactItem &area : found) {
    const TPageRef ref = pages->Items(area.PageIndex);
    // The search returns rectangles in the page's own space. The inverse of ShownToPage maps them
    // into the page as shown, which is how the areas are kept.
    const QTransform toShown = docOf(ref.SourceFile)->ShownToPage(ref.SourceIndex).inverted();
    area.Rect = AsTRect(toShown.mapRect(AsQRect(area.Rect)));
    FEdits.Redacts.append(area);
  }
  const int hits = static_cast<int>(found.size());
  // Only hits make the document dirty.
  if (hits > 0) FEdits.Dirty = true;
  if (hits > 0)
    FHost.Msg(Format(MsgText(white ? kMsgMarkedWhite : kMsgMarkedBlack), {hits}), mtInformation);
  else
    FHost.Msg(Format(MsgText(kMsgNotFound), {term}), mtInformation);
  // The mode's controls and the composed page are refreshed whether or not anything was found.
  FHost.UpdateModeUi();
  FHost.ComposeAgain();
  return hits;
}
