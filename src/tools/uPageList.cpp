/*
 * Keeps the editor's page list, an ordered list of source-page references with rotation and
 * selection, and turns it into qpdf command-line arguments; it also plans how a document is split
 * into parts and parses range texts. Editing methods change FPages and, except for selection
 * changes, set FEdited. BuildArgs takes the pages a save uses, groups their rotations into one
 * --rotate option per angle, and merges consecutive pages of one file into runs for --pages.
 * PlanSplit picks one planner per mode. Each planner yields parts with a range text, a numbered
 * name and 0-based pages, and PlanRanges reuses ParsePageRanges for each piece.
 */
#include "uPageList.h"

#include "uErrors.h"
#include "uFormat.h"

#include <algorithm>

namespace {

// The cap SanitizeFileName applies, counted in QString characters (UTF-16 units).
constexpr int kMaxNameLength = 60;

// {2,5,7} becomes "2,5,7", the page list a --rotate option takes after its colon.
QString JoinNumbers(const QList<int> &numbers) {
  QStringList parts;
  for (int n : numbers) parts << QString::number(n);
  return parts.join(u',');
}

// One run of consecutive pages of one file, 0-based and inclusive.
struct TRun {
  QString File;
  int First;
  int Last;
};

// A page joins the last run only when it comes from the same file and its index is exactly one
// past the run's end. For example, a.pdf pages 0,1,2,4 give runs 0-2 and 4-4, and a repeated or
// backward page starts a new run.
QList<TRun> RunsOf(const QList<TPageRef> &pages) {
  QList<TRun> runs;
  for (const TPageRef &p : pages) {
    if (!runs.isEmpty() && SameSourceFile(runs.last().File, p.SourceFile) && p.SourceIndex == runs.last().Last + 1)
      runs.last().Last = p.SourceIndex;
    else
      runs.append(TRun{p.SourceFile, p.SourceIndex, p.SourceIndex});
  }
  return runs;
}

// Takes 1-based numbers: (3,3) gives "3" and (1,3) gives "1-3".
QString RangeText(int firstPage, int lastPage) {
  if (firstPage == lastPage) return QString::number(firstPage);
  return QString::number(firstPage) + u'-' + QString::number(lastPage);
}

// A page number of a range text: an integer in 1 ... pageCount, or 0.
int PageNumber(const QString &text, int pageCount) {
  bool ok = false;
  // Text that is not a number, or a number outside the document, yields 0, and callers treat 0 as
  // malformed because no page has that number.
  const int n = text.trimmed().toInt(&ok, 10);
  return ok && n >= 1 && n <= pageCount ? n : 0;
}

// Appends the pages of one comma-separated piece; false when it is malformed.
bool ParsePiece(const QString &piece, int pageCount, QList<int> &pages) {
  // Only the first dash splits the piece, so "1-2-3" is rejected, and "-3" fails because its empty
  // left side gives 0.
  const qsizetype dash = piece.indexOf(u'-');
  if (dash < 0) {
    const int n = PageNumber(piece, pageCount);
    if (n == 0) return false;
    pages.append(n - 1);
    return true;
  }
  const QString before = piece.left(dash);
  const QString after = piece.mid(dash + 1);
  if (after.contains(u'-')) return false;
  const int first = PageNumber(before, pageCount);
  const int last = PageNumber(after, pageCount);
  if (first == 0 || last == 0) return false;
  // A descending range such as "5-3" appends 4,3,2. The loop stops on equality, so "4-4" appends
  // one page, and it ends because both bounds lie in the document.
  const int step = first <= last ? 1 : -1;
  for (int n = first;; n += step) {
    pages.append(n - 1);
    if (n == last) break;
  }
  return true;
}

// Returns an empty list when firstPage exceeds lastPage.
QList<int> PagesBetween(int firstPage, int lastPage) {
  QList<int> pages;
  for (int n = firstPage; n <= lastPage; ++n) pages.append(n - 1);
  return pages;
}

QString PairRange(int firstPage, int lastPage) {
  return Format(QStringLiteral("%d-%d"), {firstPage, lastPage});
}

// There are no parts when pagesPer is not positive or covers the whole document. For pagesPer 3
// and 7 pages, the parts are "1-3", "4-6" and "7-7", named base-01 to base-03, because PairRange
// always writes both ends.
QList<TSplitPart> PlanEveryN(int pagesPer, int pageCount, const QString &baseName) {
  QList<TSplitPart> parts;
  if (pagesPer <= 0 || pagesPer >= pageCount) return parts;
  for (int first = 1, n = 1; first <= pageCount; first += pagesPer, ++n) {
    const int last = std::min(first + pagesPer - 1, pageCount);
    parts.append(TSplitPart{PairRange(first, last), SplitPartName(baseName, n, {}), PagesBetween(first, last)});
  }
  return parts;
}

// Marks inside the document, the first of equal positions, in page order.
QList<TSplitMark> NormalizedMarks(const QList<TSplitMark> &marks, int pageCount) {
  // A mark is kept only if no kept mark has its position, so the first one in input order wins.
  // The stable sort then orders by page without reordering those already kept.
  QList<TSplitMark> kept;
  for (const TSplitMark &m : marks) {
    if (m.Position < 1 || m.Position > pageCount) continue;
    const bool taken = std::any_of(kept.cbegin(), kept.cend(),
                                   [&](const TSplitMark &k) { return k.Position == m.Position; });
    if (!taken) kept.append(m);
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const TSplitMark &a, const TSplitMark &b) { return a.Position < b.Position; });
  return kept;
}

QList<TSplitPart> PlanBookmarks(const QList<TSplitMark> &marks, int pageCount, const QString &baseName) {
  QList<TSplitPart> parts;
  const QList<TSplitMark> kept = NormalizedMarks(marks, pageCount);
  if (kept.isEmpty()) return parts;
  int n = 1;
  // Pages before the first bookmark become an untitled leading part so none are lost. For marks at
  // 3 and 6 of 10 pages, the parts are "1-2", "3-5" and "6-10". A title that sanitizes to nothing
  // adds no suffix.
  if (kept.first().Position >= 2) {
    const int last = kept.first().Position - 1;
    parts.append(TSplitPart{Format(QStringLiteral("1-%d"), {last}), SplitPartName(baseName, n++, {}),
                            PagesBetween(1, last)});
  }
  for (qsizetype i = 0; i < kept.size(); ++i) {
    const int first = kept[i].Position;
    const int last = i + 1 < kept.size() ? kept[i + 1].Position - 1 : pageCount;
    parts.append(TSplitPart{PairRange(first, last), SplitPartName(baseName, n++, SanitizeFileName(kept[i].Title)),
                            PagesBetween(first, last)});
  }
  return parts;
}

QList<TSplitPart> PlanOddEven(int pageCount, const QString &baseName) {
  QList<int> odd, even;
  // Index 0 is page 1, so odd collects the odd 1-based pages. "z" is qpdf's last page, and these
  // names carry no two-digit number.
  for (int i = 0; i < pageCount; ++i) (i % 2 == 0 ? odd : even).append(i);
  return {TSplitPart{QStringLiteral("1-z:odd"), baseName + QStringLiteral("-1"), odd},
          TSplitPart{QStringLiteral("1-z:even"), baseName + QStringLiteral("-2"), even}};
}

QList<TSplitPart> PlanRanges(const QString &ranges, int pageCount, const QString &baseName) {
  QList<TSplitPart> parts;
  const QString text = ranges.trimmed();
  if (text.isEmpty()) return parts;
  int n = 1;
  for (const QString &raw : text.split(u',')) {
    QString piece = raw.trimmed();
    // A trailing dash means "to the end": with 12 pages, "5-" becomes "5-12".
    if (piece.endsWith(u'-')) piece += QString::number(pageCount);
    QList<int> pages;
    // One malformed piece, including an empty one as in "1,,3", discards the whole plan.
    if (!ParsePageRanges(piece, pageCount, pages)) return {};
    parts.append(TSplitPart{piece, SplitPartName(baseName, n++, {}), pages});
  }
  return parts;
}

}  // namespace

bool SameSourceFile(const QString &a, const QString &b) { return a == b; }

void TPageList::AddPages(const QString &AFileName, int APageCount) { InsertPages(Count(), AFileName, APageCount); }

void TPageList::InsertPages(int AIndex, const QString &AFileName, int APageCount) {
  if (APageCount <= 0) return;
  const bool wasEmpty = FPages.isEmpty();
  // An index outside 0 ... Count appends instead of failing.
  if (AIndex < 0 || AIndex > Count()) AIndex = Count();
  QList<TPageRef> added;
  added.reserve(APageCount);
  for (int i = 0; i < APageCount; ++i) added.append(TPageRef{AFileName, i, 0, false});
  // Inserts default placeholders in one block and then overwrites them with the new references.
  FPages.insert(AIndex, added.size(), TPageRef{});
  std::copy(added.cbegin(), added.cend(), FPages.begin() + AIndex);
  // Filling an empty list, as when a document is opened, does not count as an edit.
  if (!wasEmpty) FEdited = true;
}

void TPageList::DeletePage(int AIndex) {
  // An invalid index is silently ignored here, unlike Items and Move, which raise EArgumentError.
  if (AIndex < 0 || AIndex >= Count()) return;
  FPages.removeAt(AIndex);
  FEdited = true;
}

void TPageList::CheckIndex(int AIndex) const {
  if (AIndex < 0 || AIndex >= Count())
    throw EArgumentError(Format(QStringLiteral("Stránka %d v seznamu není."), {AIndex}));
}

TPageRef TPageList::Items(int AIndex) const {
  CheckIndex(AIndex);
  return FPages[AIndex];
}

void TPageList::DeleteSelected() {
  // Returns early so the list is not marked edited when nothing was removed.
  if (SelectedCount() == 0) return;
  FPages.removeIf([](const TPageRef &p) { return p.Selected; });
  FEdited = true;
}

void TPageList::RotatePage(int AIndex, int ADegrees) {
  if (AIndex < 0 || AIndex >= Count()) return;
  int &rotation = FPages[AIndex].Rotation;
  // Keeps the result in 0 ... 359 for either sign: 0 turned by -90 gives ((0-90)%360+360)%360 =
  // 270, and 270 turned by 450 gives 0.
  rotation = ((rotation + ADegrees % 360) % 360 + 360) % 360;
  FEdited = true;
}

void TPageList::RotateSelected(int ADegrees) {
  for (int i = 0; i < Count(); ++i)
    if (FPages[i].Selected) RotatePage(i, ADegrees);
}

void TPageList::Move(int AFrom, int ATo) {
  CheckIndex(AFrom);
  CheckIndex(ATo);
  if (AFrom == ATo) return;
  FPages.move(AFrom, ATo);
  FEdited = true;
}

void TPageList::SetSelected(int AIndex, bool AValue) {
  CheckIndex(AIndex);
  FPages[AIndex].Selected = AValue;
}

void TPageList::SelectAll() {
  for (TPageRef &p : FPages) p.Selected = true;
}

void TPageList::ClearSelection() {
  for (TPageRef &p : FPages) p.Selected = false;
}

int TPageList::SelectedCount() const {
  return static_cast<int>(std::count_if(FPages.cbegin(), FPages.cend(), [](const TPageRef &p) { return p.Selected; }));
}

QStringList TPageList::SourceFiles() const {
  QStringList files;
  for (const TPageRef &p : FPages) {
    const bool known =
        std::any_of(files.cbegin(), files.cend(), [&](const QString &f) { return SameSourceFile(f, p.SourceFile); });
    if (!known) files << p.SourceFile;
  }
  return files;
}

QList<TPageRef> TPageList::TakenPages(bool AOnlySelected) const {
  QList<TPageRef> taken;
  for (const TPageRef &p : FPages)
    if (!AOnlySelected || p.Selected) taken.append(p);
  return taken;
}

QStringList TPageList::BuildArgs(const QString &AOutputFile, bool AOnlySelected) const {
  const QList<TPageRef> taken = TakenPages(AOnlySelected);
  if (taken.isEmpty()) return {};

  // A rotation other than 90, 180 or 270 adds no --rotate option.
  QList<int> rotated[3];  // output positions turned by 90, 180, 270
  for (qsizetype i = 0; i < taken.size(); ++i) {
    const int r = taken[i].Rotation;
    if (r == 90 || r == 180 || r == 270) rotated[r / 90 - 1].append(static_cast<int>(i + 1));
  }
  // The first source is qpdf's primary input: its outline, named
  // destinations, page labels, metadata and tags stay in the result. An empty
  // primary would keep nothing but the pages. The result is never encrypted
  // and carries no signature restrictions, as with an empty primary.
  QStringList args{taken.first().SourceFile, QStringLiteral("--decrypt"), QStringLiteral("--remove-restrictions")};
  for (int k = 0; k < 3; ++k)
    if (!rotated[k].isEmpty())
      args << QStringLiteral("--rotate=+%1:%2").arg((k + 1) * 90).arg(JoinNumbers(rotated[k]));
  args << QStringLiteral("--pages");
  // Pages a.pdf 0,1 and b.pdf 4, with the second page turned by 90, give "a.pdf --decrypt
  // --remove-restrictions --rotate=+90:2 --pages a.pdf 1-2 b.pdf 5 -- out".
  for (const TRun &run : RunsOf(taken)) args << run.File << RangeText(run.First + 1, run.Last + 1);
  args << QStringLiteral("--") << AOutputFile;
  return args;
}

void TPageList::Repoint(const QString &AOldFile, const QString &ANewFile) {
  // Uses the same exact path match as everywhere else, so only references written with the
  // identical path are switched.
  for (TPageRef &p : FPages)
    if (SameSourceFile(p.SourceFile, AOldFile)) p.SourceFile = ANewFile;
}

bool ParsePageRanges(const QString &text, int pageCount, QList<int> &pages) {
  // The output is cleared first and again on any failure, so a false result always leaves pages
  // empty.
  pages.clear();
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return false;
  for (const QString &piece : trimmed.split(u',')) {
    const QString p = piece.trimmed();
    if (p.isEmpty() || !ParsePiece(p, pageCount, pages)) {
      pages.clear();
      return false;
    }
  }
  return !pages.isEmpty();
}

QString SanitizeFileName(const QString &text) {
  static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
  QString name;
  // Drops UTF-16 units below 32 and the forbidden characters.
  for (const QChar c : text)
    if (c.unicode() >= 32 && !forbidden.contains(c)) name += c;
  name = name.trimmed();
  while (name.endsWith(u'.')) name.chop(1);
  // Cutting happens after the trailing dots are removed, and only the cut text is trimmed again.
  if (name.size() > kMaxNameLength) name = name.left(kMaxNameLength).trimmed();
  return name;
}

QString SplitPartName(const QString &baseName, int number, const QString &suffix) {
  QString name = Format(QStringLiteral("%s-%.2d"), {baseName, number});
  if (!suffix.isEmpty()) name += u'-' + suffix;
  return name;
}

QList<TSplitPart> PlanSplit(const TSplitOptions &options, int pageCount, const QList<TSplitMark> &marks,
                            const QString &baseName) {
  // An empty or one-page document has no plan in any mode.
  if (pageCount <= 1) return {};
  switch (options.Mode) {
    case TSplitMode::smEveryN: return PlanEveryN(options.PagesPer, pageCount, baseName);
    case TSplitMode::smBookmarks: return PlanBookmarks(marks, pageCount, baseName);
    case TSplitMode::smOddEven: return PlanOddEven(pageCount, baseName);
    case TSplitMode::smRanges: return PlanRanges(options.Ranges, pageCount, baseName);
  }
  // Reached only for a Mode value outside the listed enumerators.
  return {};
}
