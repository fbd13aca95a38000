/*
 * Writes the viewer's pending edits into its page list and saves the document. Each commit step
 * saves the current list to a temporary PDF, lets a writer make a new file from it, and replaces
 * the whole list with that file's pages. CommitAll runs the steps in a fixed order, and positions
 * kept as the page is shown (its /Rotate applied) are mapped into the page's own space before
 * writing. SaveDocument first snapshots the list with its edits still pending, then commits, keeps
 * a copy of the file for undo, calls the save service and writes the bookmarks. It then restores
 * the snapshot, so the view goes back to the pending, still editable items.
 */
#include "uViewerSave.h"

#include "uErrors.h"
#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uPdfImages.h"
#include "uPdfOutline.h"
#include "uPdfRedact.h"
#include "uPdfSignature.h"

#include <QHash>
#include <memory>
#include "uPdfium.h"
#include "uQpdf.h"
#include "uSettings.h"
#include "uTextWriter.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Milliseconds since the epoch; EditTempName counts upward from this value.
qint64 Tick() { return QDateTime::currentMSecsSinceEpoch(); }

// Written whole beside the target, then renamed over it.
void CopyOver(const QString &source, const QString &target) {
  // The whole source is read into memory. QSaveFile writes beside the target and renames only on
  // commit, so a failure leaves the target as it was.
  QFile in(source);
  QSaveFile out(target);
  const auto fail = [&target] { return EFileError(Format(QStringLiteral("Soubor %s nelze zapsat."), {target})); };
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) throw fail();
  // A short write or a failed commit raises the same error as a failed open.
  if (out.write(in.readAll()) != in.size() || !out.commit()) throw fail();
}

// A point of the page as shown (its own /Rotate applied) in the page's own
// space; shown is the page's size as shown.
TPointF ShownPointToPage(TPointF p, const TSizeF &shown, int rotation) {
  const float w = shown.Width, h = shown.Height;
  // For one quarter turn with shown 842 x 595, p (100, 50) maps to (595 - 50, 100) = (545, 100).
  switch (QuarterTurns(rotation)) {
    case 1: return {h - p.Y, p.X};
    case 2: return {w - p.X, h - p.Y};
    case 3: return {p.Y, w - p.X};
    default: return p;
  }
}

// The own rotation and shown size of the list's pages, read from their
// source files, so that what was drawn on a turned page lands where the
// reader saw it.
class TShownPages {
public:
  // Keeps a reference, so it must not outlive the list.
  explicit TShownPages(const TPageList &pages) : FPages(pages) {}
  // False when the page cannot be read (its items are written as given).
  bool Read(int pageIndex, int &rotation, TSizeF &shown) {
    if (pageIndex < 0 || pageIndex >= FPages.Count()) return false;
    try {
      const TPageRef ref = FPages.Items(pageIndex);
      // Each source file is opened once and reused for later pages of the same file.
      if (!FDocs.contains(ref.SourceFile))
        FDocs.insert(ref.SourceFile, std::make_shared<TPdfDocument>(ref.SourceFile, QString()));
      TPdfDocument &doc = *FDocs.value(ref.SourceFile);
      rotation = PageRotation(doc, ref.SourceIndex);
      shown = doc.PageSize(ref.SourceIndex);
      return true;
    } catch (const EKorvaneError &) {
      return false;
    }
  }

private:
  const TPageList &FPages;
  QHash<QString, std::shared_ptr<TPdfDocument>> FDocs;
};

}  // namespace

// Tries numbers upward from the current milliseconds until no file of that name exists. The
// pattern takes the number as %d.
QString EditTempName(const QString &pattern) {
  qint64 tick = Tick();
  QString name;
  do name = AppTempDir() + u'/' + Format(pattern, {tick++});
  while (QFile::exists(name));
  return name;
}

// By default a text check asks the engine whether text lies in the area; the field can be
// replaced.
TEditCommitter::TEditCommitter(TPageList &pages, TPendingEdits &edits)
    : TextLeftIn([](TPdfDocument &doc, int page, const TRectF &area) { return doc.HasTextIn(page, area); }),
      FPages(pages), FEdits(edits) {}

// Without a Report callback messages are dropped.
void TEditCommitter::Show(const QString &text, TMsgDlgType kind) {
  if (Report) Report(text, kind);
}

void TEditCommitter::ReplaceWithFile(const QString &file, int &index) {
  // The file is opened only to count its pages.
  const TPdfDocument doc(file, QString());
  FPages.Clear();
  FPages.AddPages(file, doc.PageCount());
  // The index is kept within the new list; an empty list gives 0.
  index = std::clamp(index, 0, std::max(0, FPages.Count() - 1));
  FPages.SetEdited(true);
}

// ---- The commit steps -------------------------------------------------------------

bool TEditCommitter::WriteStep(const QString &inPattern, const QString &outPattern,
                               const std::function<void(const QString &, const QString &)> &write, int &index) {
  // Any engine error is logged, shown and turned into false. The list changes only in the final
  // ReplaceWithFile.
  try {
    const QString input = EditTempName(inPattern);
    QpdfSaveList(&FPages, input, false);
    const QString output = EditTempName(outPattern);
    write(input, output);
    ReplaceWithFile(output, index);
    return true;
  } catch (const EKorvaneError &e) {
    LogError(QStringLiteral("PROHLIZEC zapis uprav"), &e);
    Show(e.Message(), mtError);
    return false;
  }
}

bool TEditCommitter::CommitText(int &index) {
  // Nothing pending counts as success, and no file is written.
  if (FEdits.Items.isEmpty()) return true;
  LogFmt(QStringLiteral("PROHLIZEC zapis textu: %d kusu"), {static_cast<int>(FEdits.Items.size())});
  // A copy is written, so the pending list is cleared only after the step succeeds.
  const QList<TPdfTextItem> items = FEdits.Items;
  const auto write = [&items](const QString &in, const QString &out) { WriteTextItemsToPdf(in, out, items); };
  if (!WriteStep(QStringLiteral("predvepsanim-%d.pdf"), QStringLiteral("vepsano-%d.pdf"), write, index)) return false;
  FEdits.ClearText();
  return true;
}

bool TEditCommitter::CommitShapes(int &index) {
  if (FEdits.Shapes.isEmpty()) return true;
  LogFmt(QStringLiteral("PROHLIZEC zapis objektu: %d kusu"), {static_cast<int>(FEdits.Shapes.size())});
  QList<TPdfShapeItem> shapes = FEdits.Shapes;
  TShownPages shown(FPages);
  for (TPdfShapeItem &shape : shapes) {
    int rotation = 0;
    TSizeF size;
    // Points of an unreadable page are written as given.
    if (!shown.Read(shape.PageIndex, rotation, size)) continue;
    for (TPointF &p : shape.Points) p = ShownPointToPage(p, size, rotation);
  }
  const auto write = [&shapes](const QString &in, const QString &out) { WriteShapesToPdf(in, out, shapes); };
  if (!WriteStep(QStringLiteral("kresba-%d.pdf"), QStringLiteral("objekty-%d.pdf"), write, index)) return false;
  FEdits.Shapes.clear();
  FEdits.SelShape = -1;
  return true;
}

bool TEditCommitter::CommitImages(int &index) {
  if (FEdits.Stamps.isEmpty()) return true;
  QList<TPdfStampItem> stamps = FEdits.Stamps;
  TShownPages shown(FPages);
  for (TPdfStampItem &stamp : stamps) {
    int rotation = 0;
    TSizeF size;
    // The rectangle of a stamp on an unreadable page is written as given.
    if (shown.Read(stamp.PageIndex, rotation, size)) stamp.Rect = ShownRectToPage(stamp.Rect, size, rotation);
  }
  const auto write = [&stamps](const QString &in, const QString &out) { PlaceImagesInPdf(in, out, stamps); };
  if (!WriteStep(QStringLiteral("work-%d.pdf"), QStringLiteral("stamped-%d.pdf"), write, index)) return false;
  FEdits.Stamps.clear();
  FEdits.StampEdit = -1;
  return true;
}

// The areas are kept as the page is shown (its own /Rotate applied); the
// writer takes them in the page's own space.
QList<TPdfRedactItem> TEditCommitter::RedactsInPageSpace(const QList<TPdfRedactItem> &areas) const {
  QList<TPdfRedactItem> mapped;
  QHash<QString, std::shared_ptr<TPdfDocument>> docs;
  // Each area is taken by value, so only the copy is remapped.
  for (TPdfRedactItem area : areas) {
    try {
      const TPageRef ref = FPages.Items(area.PageIndex);
      if (!docs.contains(ref.SourceFile))
        docs.insert(ref.SourceFile, std::make_shared<TPdfDocument>(ref.SourceFile, QString()));
      // The rectangle is normalized first and mapped to its bounding rectangle in page space.
      const QRectF r = docs.value(ref.SourceFile)->ShownToPage(ref.SourceIndex)
                           .mapRect(QRectF(QPointF(area.Rect.Left, area.Rect.Top), QPointF(area.Rect.Right, area.Rect.Bottom))
                                        .normalized());
      area.Rect = TRectF{float(r.left()), float(r.top()), float(r.right()), float(r.bottom())};
    } catch (const EKorvaneError &) {
      // a page the engine cannot read is written as it was given
    }
    mapped.append(area);
  }
  return mapped;
}

bool TEditCommitter::CommitRedacts(bool white, int &index) {
  QList<TPdfRedactItem> shown;  // they leave the pending list only once written
  for (const TPdfRedactItem &area : FEdits.Redacts)
    if (area.White == white) shown.append(area);
  // No areas of this colour means success with no file written.
  if (shown.isEmpty()) return true;
  const QList<TPdfRedactItem> areas = RedactsInPageSpace(shown);
  LogFmt(QStringLiteral("PROHLIZEC zacerneni (bile: %s): %d oblasti"),
         {white ? QStringLiteral("True") : QStringLiteral("False"), static_cast<int>(areas.size())});
  QList<int> textLeft;
  QStringList notes;
  // Both results come from the written output, before the list is replaced.
  const auto write = [&](const QString &in, const QString &out) {
    notes = RedactPdf(in, out, areas);
    textLeft = PagesWithTextLeft(out, areas);
  };
  if (!WriteStep(QStringLiteral("predzacernenim-%d.pdf"), QStringLiteral("zacerneno-%d.pdf"), write, index))
    return false;
  if (!notes.isEmpty()) Show(notes.join(u'\n'), mtInformation);
  // Only the areas of this pass's colour leave the pending list.
  FEdits.TakeRedacts(white);
  FEdits.SelRedact = -1;
  // Pages where text survived are turned into pictures. The warning lists them 1-based, for
  // example "3, 7".
  const QList<int> rasterized = RasterizePages(textLeft);
  if (!rasterized.isEmpty()) {
    FPages.SetEdited(true);
    QStringList numbers;
    for (int page : rasterized) numbers << QString::number(page + 1);
    Show(Format(MsgText(msg::kOnThesePagesContent), {numbers.join(QStringLiteral(", "))}), mtWarning);
  }
  return true;
}

// The pages where the engine left extractable text inside a written area.
QList<int> TEditCommitter::PagesWithTextLeft(const QString &file, const QList<TPdfRedactItem> &areas) {
  TPdfDocument doc(file, QString());
  QList<int> pages;
  // Each page is added once, however many of its areas hold text. Indices outside the file are
  // skipped.
  for (const TPdfRedactItem &area : areas)
    if (area.PageIndex >= 0 && area.PageIndex < doc.PageCount() && !pages.contains(area.PageIndex) &&
        TextLeftIn(doc, area.PageIndex, area.Rect))
      pages.append(area.PageIndex);
  return pages;
}

// Replaces each page by a 300 dpi picture of itself; returns the pages done.
QList<int> TEditCommitter::RasterizePages(const QList<int> &pageIndices) {
  QList<int> done;
  // One tick for the whole batch; the page index keeps the names apart.
  const qint64 tick = Tick();
  for (int pageIndex : pageIndices) {
    if (pageIndex < 0 || pageIndex >= FPages.Count()) continue;
    try {
      // A failed page is reported and left as it is; the rest continue.
      RasterizePage(pageIndex, tick);
      done.append(pageIndex);
    } catch (const EKorvaneError &e) {
      Show(e.Message(), mtError);
    }
  }
  return done;
}

void TEditCommitter::RasterizePage(int pageIndex, qint64 tick) {
  constexpr double kDpi = 300;
  const TPageRef ref = FPages.Items(pageIndex);
  QImage picture;
  {
    TPdfDocument doc(ref.SourceFile, QString());
    doc.SetPrintMode(true);
    const TSizeF size = doc.PageSize(ref.SourceIndex);
    // Points to pixels: a 595 x 842 pt page gives 2479 x 3508 px at 300 dpi. Each side is at least
    // 1.
    const int width = std::max(1, static_cast<int>(std::lround(size.Width * kDpi / 72)));
    const int height = std::max(1, static_cast<int>(std::lround(size.Height * kDpi / 72)));
    // The scope closes the source document before the list is changed.
    doc.RenderPage(ref.SourceIndex, picture, width, height, 0);
  }
  const QString base = AppTempDir() + u'/' + Format(QStringLiteral("zacerneno-rastr-%d-%d"), {tick, pageIndex});
  const QString jpeg = base + QStringLiteral(".jpg");
  const QString pdf = base + QStringLiteral(".pdf");
  struct TRemove {
    QString Path;
    // The JPEG is removed on every exit, including a throw. The PDF stays, because the list now
    // reads its page from it.
    ~TRemove() { QFile::remove(Path); }
  } removeJpeg{jpeg};
  if (picture.isNull() || !picture.save(jpeg, "JPEG", 92))
    throw EFileError(Format(QStringLiteral("Soubor %s nelze zapsat."), {jpeg}));
  // The size comes back from the pixels: 2479 * 72 / 300 = 594.96 pt.
  const TSizeF pageSize{static_cast<float>(picture.width() * 72 / kDpi),
                        static_cast<float>(picture.height() * 72 / kDpi)};
  ImagesToPdf({jpeg}, pdf, {pageSize});
  // The picture page goes in first, so the old page is then at pageIndex + 1.
  FPages.InsertPages(pageIndex, pdf, 1);
  FPages.DeletePage(pageIndex + 1);
}

// Text, shapes and images land on the white areas; the black areas cover
// everything, also what was added here.
void TEditCommitter::CommitAll(int &index) {
  // Step results are ignored. A failed step leaves its items pending, which callers detect through
  // HasPendingEdits.
  CommitRedacts(true, index);
  CommitText(index);
  CommitShapes(index);
  CommitImages(index);
  CommitRedacts(false, index);
}

bool TEditCommitter::ApplyPendingEdits(int &index) {
  // Form filling is committed first; its failure stops all other steps.
  if (CommitFormFill && !CommitFormFill()) return false;
  CommitAll(index);
  return !FEdits.HasPendingEdits();
}

// ---- Saving -----------------------------------------------------------------------

// The file is about to be written over: the undo steps that show its pages
// read them from a copy of it as it is now.
void TEditCommitter::KeepForUndo(const QString &file) {
  // A copy is made only when undo steps read pages from this file.
  if (file.isEmpty() || !FEdits.UndoRefersTo(file)) return;
  const QString copy = EditTempName(QStringLiteral("puvodni-%d.pdf"));
  CopyOver(file, copy);
  FEdits.RepointUndo(file, copy);
}

bool TEditCommitter::SaveDocument(const TSaveService &service, int &index, bool overwritesDocFile) {
  // Without a save service nothing is done.
  if (!service) return false;
  if (CommitFormFill && !CommitFormFill()) return false;
  std::unique_ptr<TViewerStep> prepared;
  // The snapshot is taken after the list is assembled into one temporary file, so it does not
  // depend on the file about to be overwritten. If this fails, it is only logged and nothing is
  // restored later.
  if (FEdits.HasPendingEdits()) {
    try {
      const QString assembled = EditTempName(QStringLiteral("predulozenim-%d.pdf"));
      QpdfSaveList(&FPages, assembled, false);
      ReplaceWithFile(assembled, index);
      prepared = std::make_unique<TViewerStep>(FEdits.MakeStep(FPages, index));
    } catch (const EKorvaneError &e) {
      LogError(QStringLiteral("PROHLIZEC priprava ulozeni"), &e);
    }
  }
  const auto restorePrepared = [&] {
    if (!prepared) return;
    FPages.Restore(prepared->Pages);
    FEdits.RestoreEdits(*prepared);
    index = std::clamp(prepared->Index, 0, std::max(0, FPages.Count() - 1));
  };

  CommitAll(index);
  // A step that left edits pending restores the snapshot and fails the save.
  if (FEdits.HasPendingEdits()) {
    restorePrepared();
    return false;
  }
  const QString docFile = FPages.DocFile();
  if (overwritesDocFile) {
    try {
      // The copy must exist before the service writes over the document file.
      KeepForUndo(docFile);
    } catch (const EKorvaneError &e) {
      LogError(QStringLiteral("PROHLIZEC kopie pro zpet"), &e);
      Show(e.Message(), mtError);
      restorePrepared();
      return false;
    }
  }
  const TDocResult result = service();
  // Bookmarks go into the file just written, and only if it was written.
  if (result.Written()) SaveBookmarks(result.File);
  // The snapshot is restored whether or not the save succeeded.
  restorePrepared();
  if (!result.Written()) return false;
  FEdits.Dirty = false;
  FEdits.SavedAll = true;
  // After a successful save the undo steps are marked as unsaved.
  FEdits.MarkStepsUnsaved();
  return true;
}

void TEditCommitter::SaveBookmarks(const QString &file) {
  // The assembled file keeps the document's own outline, with every item's
  // exact destination; the list (titles and whole pages) replaces it only
  // when the user changed it.
  if (!FEdits.BmDirty || !QFile::exists(file)) return;
  try {
    // A protected document is written protected: the outline goes into its
    // decrypted pages, which are then protected again.
    const TPdfProtection &protection = FPages.Protection();
    const QString input = EditTempName(QStringLiteral("osnova-vstup-%d.pdf"));
    // The file is decrypted with the known password, so the outline can be written into plain
    // pages.
    QpdfNormalize(file, input, protection.KnownPassword());
    const QString output = EditTempName(QStringLiteral("osnova-%d.pdf"));
    WriteOutline(input, output, OutlineEntries(FEdits.Bookmarks));
    if (protection.Encrypted())
      QpdfProtect(output, file, protection);
    else
      CopyOver(output, file);
    // Cleared only after success, so a failed write is tried again at the next save.
    FEdits.BmDirty = false;
  } catch (const EKorvaneError &e) {
    // A failed outline write is only a warning; SaveDocument still reports the save as done.
    LogError(QStringLiteral("PROHLIZEC zapis zalozek"), &e);
    Show(e.Message(), mtWarning);
  }
}
