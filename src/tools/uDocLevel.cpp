#include "uDocLevel.h"

#include "uDocMerge.h"
#include "uLog.h"
#include "uPdfOutline.h"
#include "uQpdf.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <set>
#include <utility>

namespace {

// A file written beside another: removed unless it was moved over it.
class TSiblingFile {
public:
  explicit TSiblingFile(const QString &beside) {
    static std::atomic<int> counter{0};
    FPath = QStringLiteral("%1.%2-%3.tmp").arg(beside).arg(QCoreApplication::applicationPid()).arg(++counter);
  }
  ~TSiblingFile() { QFile::remove(FPath); }
  TSiblingFile(const TSiblingFile &) = delete;
  TSiblingFile &operator=(const TSiblingFile &) = delete;
  const QString &Path() const { return FPath; }

  void MoveOver(const QString &target) const {
    if (std::rename(QFile::encodeName(FPath).constData(), QFile::encodeName(target).constData()) != 0)
      throw EQpdfError(QStringLiteral("Soubor %1 se nepodařilo zapsat.").arg(QFileInfo(target).fileName()));
  }

private:
  QString FPath;
};

// Without object streams the file keeps a classic cross-reference table,
// which the outline writer appends to.
void WriteDocument(QPDF &pdf, const QString &path, bool classicXref) {
  QPDFWriter writer(pdf, QFile::encodeName(path).constData());
  if (classicXref) writer.setObjectStreamMode(qpdf_o_disable);
  writer.write();
}

// The repair is worth less than the pages: when the qpdf library cannot
// read or write what the qpdf tool wrote, the file stays as the tool wrote
// it and the log says why. Errors of the program's own steps pass.
template <class F>
void RepairOrKeep(const QString &file, F run) {
  try {
    run();
  } catch (const EKorvaneError &) {
    throw;
  } catch (const std::exception &e) {
    LogError(QStringLiteral("SESTAVENI %1 zustava bez opravy").arg(QFileInfo(file).fileName()), &e);
  }
}

QStringList DistinctFiles(const QList<TPageRef> &pages) {
  QStringList files;
  for (const TPageRef &p : pages)
    if (std::none_of(files.cbegin(), files.cend(), [&](const QString &f) { return SameSourceFile(f, p.SourceFile); }))
      files << p.SourceFile;
  return files;
}

QList<int> PositionsOf(const QString &file, const QList<TPageRef> &pages) {
  QList<int> positions;
  for (int i = 0; i < int(pages.size()); ++i)
    if (SameSourceFile(pages[i].SourceFile, file)) positions << i;
  return positions;
}

bool HasRepeatedPages(const QList<TPageRef> &pages) {
  std::set<std::pair<QString, int>> seen;
  for (const TPageRef &p : pages)
    if (!seen.emplace(p.SourceFile, p.SourceIndex).second) return true;
  return false;
}

// Whether pages holds every page of file, as its page tree counts them; a
// file that cannot be read counts as not whole.
bool ShowsWholeFile(const QString &file, const QList<TPageRef> &pages) {
  std::set<int> shown;
  for (const TPageRef &p : pages)
    if (SameSourceFile(p.SourceFile, file)) shown.insert(p.SourceIndex);
  try {
    TObj count = OpenQuietPdf(file)->getRoot().getKey("/Pages").getKey("/Count");
    return count.isInteger() && count.getIntValue() == static_cast<long long>(shown.size());
  } catch (const std::exception &) {
    return false;
  }
}

// Whether the assembled pages taken from a file carry links or structure
// keys, which need that file's destinations and tags.
bool PagesNeedTheirSource(const TDocPages &outPages, const QList<int> &positions) {
  for (int i : positions) {
    TObj page = outPages.Pages[size_t(i)];
    if (page.hasKey("/StructParents")) return true;
    TObj annots = page.getKey("/Annots");
    if (!annots.isArray()) continue;
    for (TObj annot : annots.getArrayAsVector())
      if (annot.isDictionary() && annot.getKey("/Subtype").isNameAndEquals("/Link")) return true;
  }
  return false;
}

// ---- Outline of several sources ----------------------------------------------------------

// The bookmarks of one source, in outline order, with pages as positions of
// the assembled document. A bookmark whose page is not there is dropped
// unless bookmarks below it remain; it then keeps its title only.
class TMappedOutline {
public:
  explicit TMappedOutline(const TSourceView &view) : FView(view) {}

  QList<TOutlineEntry> Entries() {
    QList<TOutlineEntry> entries;
    TObj outlines = FView.Pdf->getRoot().getKey("/Outlines");
    if (outlines.isDictionary()) AppendLevel(outlines, 0, entries);
    return entries;
  }

private:
  void AppendLevel(TObj parent, int level, QList<TOutlineEntry> &entries) {
    if (level > kMaxTreeDepth) return;
    for (TObj item = parent.getKey("/First"); item.isDictionary(); item = item.getKey("/Next")) {
      if (item.isIndirect() && !FSeen.insert(item.getObjGen()).second) return;
      QList<TOutlineEntry> below;
      AppendLevel(item, level + 1, below);
      TObj dest = HeldDestination(item);
      const int position = Position(dest);
      const bool hasDest = !dest.isNull();
      const bool hadKids = item.getKey("/First").isDictionary();
      if ((hasDest && position < 0 && below.isEmpty()) || (!hasDest && hadKids && below.isEmpty())) continue;
      entries << TOutlineEntry{QString::fromStdString(item.getKey("/Title").getUTF8Value()), level, position};
      entries << below;
    }
  }

  int Position(TObj dest) const {
    if (dest.isNull()) return -1;
    TObj page = DestinationPage(*FView.Pdf, dest);
    if (!page.isIndirect()) return -1;
    const auto index = FView.Pages.Index.find(page.getObjGen());
    if (index == FView.Pages.Index.end()) return -1;
    const auto position = FView.FirstPosition.find(index->second);
    return position == FView.FirstPosition.end() ? -1 : position->second;
  }

  const TSourceView &FView;
  TObjSet FSeen;
};

struct TContribution {
  QString File;
  int FirstPosition = -1;
  QList<TOutlineEntry> Entries;
};

std::optional<TContribution> ContributionOf(const TSourceView &view) {
  TContribution c{view.File, -1, TMappedOutline(view).Entries()};
  if (c.Entries.isEmpty()) return std::nullopt;
  for (const auto &[position, page] : view.Positions)
    if (c.FirstPosition < 0 || position < c.FirstPosition) c.FirstPosition = position;
  return c;
}

// The outline to write, or none when the primary input's own (pruned)
// outline is the right one.
std::optional<QList<TOutlineEntry>> CombinedOutline(const QString &primary, const QList<TPageRef> &pages,
                                                    const std::vector<std::unique_ptr<TSourceFile>> &others) {
  QList<TContribution> contributions;
  for (const auto &other : others)
    if (auto c = ContributionOf(other->View())) contributions << *c;
  if (contributions.isEmpty()) return std::nullopt;
  if (const auto own = ContributionOf(OpenSourceView(primary, pages))) contributions.prepend(*own);
  if (contributions.size() == 1) return contributions.first().Entries;
  QList<TOutlineEntry> entries;
  for (const TContribution &c : contributions) {
    entries << TOutlineEntry{QFileInfo(c.File).completeBaseName(), 0, c.FirstPosition};
    for (TOutlineEntry e : c.Entries) {
      ++e.Level;
      entries << e;
    }
  }
  return entries;
}

void StoreWithOutline(const TSiblingFile &written, const QString &file, const QList<TOutlineEntry> &entries) {
  try {
    WriteOutline(written.Path(), file, entries);
  } catch (const EPdfRawError &e) {
    // The file stands with the primary input's bookmarks.
    LogError(QStringLiteral("SESTAVENI osnova"), &e);
    written.MoveOver(file);
  }
}

}  // namespace

void KeepLivePageTargets(const QString &file) {
  RepairOrKeep(file, [&] {
    const TSiblingFile rewritten(file);
    {
      const std::unique_ptr<QPDF> pdf = OpenQuietPdf(file);
      if (!DropDeadTargets(*pdf)) return;
      WriteDocument(*pdf, rewritten.Path(), false);
    }
    rewritten.MoveOver(file);
  });
}

void FinishAssembly(const QString &file, const QList<TPageRef> &pages) {
  RepairOrKeep(file, [&] {
    const QStringList sources = DistinctFiles(pages);
    if (sources.isEmpty()) return;
    const TSiblingFile rewritten(file);
    std::optional<QList<TOutlineEntry>> outline;
    {
      const std::unique_ptr<QPDF> pdf = OpenQuietPdf(file);
      TPruneScope scope{!ShowsWholeFile(sources.first(), pages), HasRepeatedPages(pages)};
      bool changed = false;
      TObjSet removedLinks;
      const TDocPages outPages = sources.size() > 1 ? PagesOf(*pdf) : TDocPages{};
      // The other sources stay open until the document is written: qpdf
      // reads the data of copied streams from them then.
      std::vector<std::unique_ptr<TSourceFile>> others;
      if (sources.size() > 1 && outPages.Pages.size() == size_t(pages.size())) {
        // The other files' names are added under names free among the live ones.
        if (scope.PagesLeftOut) changed = DropDeadNames(*pdf);
        for (qsizetype i = 1; i < sources.size(); ++i) {
          std::unique_ptr<QPDF> source = OpenQuietPdf(sources[i]);
          if (!HasDocumentLevel(*source) && !PagesNeedTheirSource(outPages, PositionsOf(sources[i], pages))) continue;
          others.push_back(
              std::make_unique<TSourceFile>(*pdf, outPages, SourceViewOf(std::move(source), sources[i], pages)));
          scope.PagesLeftOut = scope.PagesLeftOut || !others.back()->ShowsWholeFile();
        }
        for (auto &other : others) changed = other->BringNames() || changed;
        for (auto &other : others) changed = other->FixLinks(removedLinks) || changed;
        for (auto &other : others) changed = other->BringStructure() || changed;
        if (!others.empty()) outline = CombinedOutline(sources.first(), pages, others);
      }
      changed = DropDeadTargets(*pdf, removedLinks, scope) || changed;
      if (!changed && !outline) return;
      WriteDocument(*pdf, rewritten.Path(), outline.has_value());
    }
    if (outline)
      StoreWithOutline(rewritten, file, *outline);
    else
      rewritten.MoveOver(file);
  });
}
