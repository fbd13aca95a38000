#include "uPageRenderer.h"

#include "uPageNavigator.h"
#include "uPageOverlay.h"

#include "uLog.h"

#include <QPainter>
#include <QRegion>
#include <QTimer>

#include <algorithm>

namespace {

QString RatioKey(const TPageRef &ref) {
  return ref.SourceFile + u'|' + QString::number(ref.SourceIndex) + u'|' + QString::number(ref.Rotation);
}

}  // namespace

TPageRenderer::TPageRenderer(TPageNavigator &nav, QObject *parent) : QObject(parent), FNav(nav) {}

TPageRenderer::~TPageRenderer() = default;

int TPageRenderer::TiledAbove() { return kMaxPageWidth; }

void TPageRenderer::SetPages(TPageList *pages) {
  FPages = pages;
  FLayoutValid = false;
}

// ---- Page ratios -------------------------------------------------------------------------------

void TPageRenderer::CachePageRatios(const QString &fileName) {
  std::unique_ptr<TPdfDocument> own;
  TPdfDocument *doc = DocumentOrOwn(fileName, own);
  for (int i = 0; i < FPages->Count(); ++i) {
    const TPageRef ref = FPages->Items(i);
    if (!SameSourceFile(ref.SourceFile, fileName) || ref.SourceIndex >= doc->PageCount()) continue;
    const TSizeF size = doc->PageSizeFast(ref.SourceIndex);
    if (size.Width <= 0 || size.Height <= 0) continue;
    const bool turned = QuarterTurns(ref.Rotation) % 2 == 1;
    FRatios.insert(RatioKey(ref), turned ? size.Width / double(size.Height) : size.Height / double(size.Width));
  }
  FRatioFiles.append(fileName);
}

void TPageRenderer::ForgetFile(const QString &fileName) {
  FRatioFiles.removeIf([&](const QString &known) { return SameSourceFile(known, fileName); });
  const QString prefix = fileName + u'|';
  FRatios.removeIf([&](const QHash<QString, double>::iterator it) { return it.key().startsWith(prefix); });
  FLayoutValid = false;
  ForgetTiles();
}

bool TPageRenderer::DerivedRatio(const TPageRef &ref, double &ratio) const {
  // The same page under another quarter turn: a turned page swaps its sides.
  TPageRef other = ref;
  for (int turn = 1; turn < 4; ++turn) {
    other.Rotation = (ref.Rotation + 90 * turn) % 360;
    const auto it = FRatios.constFind(RatioKey(other));
    if (it == FRatios.constEnd()) continue;
    ratio = turn % 2 == 1 ? 1 / *it : *it;
    return true;
  }
  return false;
}

bool TPageRenderer::RatiosRead(const QString &fileName) const {
  return std::any_of(FRatioFiles.cbegin(), FRatioFiles.cend(),
                     [&](const QString &known) { return SameSourceFile(known, fileName); });
}

bool TPageRenderer::RatiosKnown() const {
  const QStringList files = FPages ? FPages->SourceFiles() : QStringList();
  return std::all_of(files.cbegin(), files.cend(), [this](const QString &file) { return RatiosRead(file); });
}

double TPageRenderer::PageRatio(int index) {
  const TPageRef ref = FPages->Items(index);
  const QString key = RatioKey(ref);
  auto it = FRatios.constFind(key);
  if (it != FRatios.constEnd()) return *it;
  double ratio = 0;
  if (DerivedRatio(ref, ratio)) {
    FRatios.insert(key, ratio);
    return ratio;
  }
  if (!RatiosRead(ref.SourceFile)) {
    try {
      CachePageRatios(ref.SourceFile);
    } catch (const EPdfError &e) {
      // Not tried again for every page of the file: they all take A4.
      LogFmt(QStringLiteral("PROHLIZEC pomer stranek: %s"), {e.Message()});
      FRatioFiles.append(ref.SourceFile);
    }
  }
  it = FRatios.constFind(key);
  if (it != FRatios.constEnd()) return *it;
  FRatios.insert(key, kA4Ratio);
  return kA4Ratio;
}

// ---- The layout --------------------------------------------------------------------------------

TLayoutParams TPageRenderer::CurrentLayoutParams() const {
  const QSize area = AreaSize();
  return {area.width(), area.height(), FNav.DualPage(), FNav.FitPage(), FNav.PageWidth()};
}

bool TPageRenderer::LayoutUpToDate() const {
  const TPageSnapshot pages = FPages ? FPages->Snapshot() : TPageSnapshot();
  const bool samePages = pages.constData() == FLayoutPages.constData() && pages.size() == FLayoutPages.size();
  return FLayoutValid && samePages && CurrentLayoutParams() == FLayoutParams;
}

const TScrollLayout &TPageRenderer::Layout() {
  // The list is shared with the organizer and has no change signal. Holding
  // a copy of its (implicitly shared) page array makes any change detach the
  // list's array, so a different data pointer means a changed list, and an
  // unchanged list costs no ratio look-ups.
  if (LayoutUpToDate()) return FLayout;
  const TPageSnapshot pages = FPages ? FPages->Snapshot() : TPageSnapshot();
  const TLayoutParams params = CurrentLayoutParams();
  QList<double> ratios(pages.size());
  for (int i = 0; i < pages.size(); ++i) ratios[i] = PageRatio(i);
  FLayout.Build(ratios, params);
  FLayoutParams = params;
  FLayoutPages = pages;
  FLayoutValid = true;
  return FLayout;
}

// ---- Rendering ---------------------------------------------------------------------------------

int TPageRenderer::TargetPixelWidth(const TPageView &view) const {
  const bool turned = QuarterTurns(view.Rotation) % 2 == 1;
  const double w = turned ? view.PageH : view.PageW;
  const double h = turned ? view.PageW : view.PageH;
  return FNav.TargetPixelWidth(w, h, AreaSize(), Dpi());
}

void TPageRenderer::RenderCurrent() {
  const TPageRef ref = FPages->Items(FNav.Index());
  try {
    TPdfDocument *doc = ViewDocument(ref.SourceFile);
    // Read from the page dictionary: the render below parses the page once.
    const TSizeF size = doc->PageSizeFast(ref.SourceIndex);
    if (size.Width <= 0 || size.Height <= 0) return;
    TPageView view{size.Width, size.Height, 1, ref.Rotation};
    const int width = ClampPageWidth(TargetPixelWidth(view));
    FNav.ZoomTaken();
    view.Scale = ScaleForWidth(view, width);
    const QSize pixels = PixelSize(view);
    // Rendered again or at another size, the page's tiles are out of date.
    ForgetTiles();
    if (width > TiledAbove()) {
      FPageBmp = QImage();
      FSpareBmp = QImage();
      FTiled = true;
    } else {
      // The spare picture is shown nowhere, so the engine draws straight
      // into it; the shown one stays until the new one is complete.
      doc->RenderPage(ref.SourceIndex, FSpareBmp, pixels.width(), pixels.height(), ref.Rotation);
      std::swap(FPageBmp, FSpareBmp);
      FTiled = false;
      FFailedRender.clear();
    }
    FNav.Rendered(width);
    FView = view;
    FPicture.FSize = pixels;
  } catch (const EPdfError &e) {
    ReportFailure(RatioKey(ref), e.Message());
  }
}

void TPageRenderer::ReportFailure(const QString &key, const QString &message) {
  // Shown once per page until it is shown: the view is shown again by
  // resizes and layout, also while the message is open.
  if (key == FFailedRender) return;
  FFailedRender = key;
  emit RenderFailed(message);
}

void TPageRenderer::RenderSecond() {
  FPageBmp2 = QImage();
  FSecondShown = false;
  if (!FNav.DualPage() || FNav.Index() + 1 >= FPages->Count() || FNav.PageWidth() <= 0) return;
  const TPageRef ref = FPages->Items(FNav.Index() + 1);
  try {
    // The view keeps the left page's document; a right page from another
    // file is read from a document of its own.
    std::unique_ptr<TPdfDocument> other;
    TPdfDocument *doc = DocumentOrOwn(ref.SourceFile, other);
    const TSizeF size = doc->PageSizeFast(ref.SourceIndex);
    if (size.Width <= 0 || size.Height <= 0) return;
    TPageView view{size.Width, size.Height, 1, ref.Rotation};
    view.Scale = ScaleForWidth(view, FNav.PageWidth());
    const QSize pixels = PixelSize(view);
    if (!FTiled) doc->RenderPage(ref.SourceIndex, FPageBmp2, pixels.width(), pixels.height(), ref.Rotation);
    FView2 = view;
    FSecondShown = true;
  } catch (const EPdfError &) {
    FPageBmp2 = QImage();  // the right page just stays empty
  }
}

void TPageRenderer::ForgetTiles() {
  FTiles.Clear();
  FTileDoc.reset();
}

// ---- Composition -------------------------------------------------------------------------------

bool TPageRenderer::Compose(const TMarks &marks) {
  if (FPicture.isNull() || (!FTiled && FPageBmp.isNull())) return false;
  FPageRects = {QRect(QPoint(0, 0), FPicture.size())};
  if (FSecondShown) FPageRects.append(QRect(QPoint(FPicture.width() + kPageMargin, 0), PixelSize(FView2)));
  if (FTiled) {
    FComposed = QImage();
    return true;
  }
  // Pending edits are drawn onto a copy of the current page; the grey page
  // frames are drawn by the page area.
  QImage page = FPageBmp;
  {
    TPageCanvas canvas(page);
    marks(canvas, FNav.Index(), FView);
  }
  if (!FSecondShown) {
    FComposed = page;
    return true;
  }
  QImage second = FPageBmp2;
  {
    TPageCanvas canvas(second);
    marks(canvas, FNav.Index() + 1, FView2);
  }
  const QRect right = FPageRects.last();
  QImage pair(right.right() + 1, std::max(FPageBmp.height(), FPageBmp2.height()), QImage::Format_RGB32);
  pair.fill(Qt::white);
  QPainter painter(&pair);
  painter.drawImage(0, 0, page);
  painter.drawImage(right.topLeft(), second);
  painter.end();
  FComposed = pair;
  return true;
}

QSize TPageRenderer::ComposedSize() const {
  if (!FTiled) return FComposed.size();
  QRect all;
  for (const QRect &r : FPageRects) all |= r;
  return all.size();
}

TTiledPage TPageRenderer::TiledPageOf(int index, const TPageView &view) const {
  const TPageRef ref = FPages->Items(index);
  return {ref.SourceFile, ref.SourceIndex, ref.Rotation, PixelSize(view)};
}

void TPageRenderer::PaintPart(QPainter &painter, const QRect &part, const TMarks &marks) {
  if (!FTiled || !FPages) return;
  QRegion beside(part);
  for (const QRect &r : FPageRects) beside -= r;
  for (const QRect &r : beside) painter.fillRect(r, Qt::white);
  for (int which = 0; which < FPageRects.size(); ++which) {
    const QRect page = FPageRects[which];
    const QRect shown = part.intersected(page);
    if (shown.isEmpty() || !FNav.Contains(FNav.Index() + which)) continue;
    painter.save();
    painter.setClipRect(shown, Qt::IntersectClip);
    painter.translate(page.topLeft());
    const QRect local = shown.translated(-page.topLeft());
    PaintTiles(painter, which, local);
    {
      TPageCanvas canvas(painter, local);
      marks(canvas, FNav.Index() + which, which == 0 ? FView : FView2);
    }
    painter.restore();
  }
}

void TPageRenderer::PaintTiles(QPainter &painter, int which, const QRect &part) {
  const int index = FNav.Index() + which;
  const TTiledPage page = TiledPageOf(index, which == 0 ? FView : FView2);
  try {
    // The right page of a pair may come from another file, kept open while
    // its tiles are drawn.
    TPdfDocument *doc = FTileDoc && SameSourceFile(FTileDoc->FileName(), page.File)
                            ? FTileDoc.get()
                            : DocumentOrOwn(page.File, FTileDoc);
    FTiles.Draw(painter, *doc, page, part);
    if (which == 0) FFailedRender.clear();
  } catch (const EPdfError &e) {
    if (which != 0) return;  // the right page just stays white
    // Not from inside the paint: the message comes once the paint is over.
    const QString key = RatioKey(FPages->Items(index));
    const QString message = e.Message();
    QTimer::singleShot(0, this, [this, key, message] { ReportFailure(key, message); });
  }
}
