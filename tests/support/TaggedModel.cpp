/*
 * Derives the facts an assembled tagged PDF should have from its tagged sources and its list of
 * shown pages, and compares them with what ReadPdfFacts reads from the written file. Every
 * expectation goes through Pos, which maps a source page to its 1-based position in the result, or
 * 0 when it is not shown. A dropped page therefore drops its outline entries, names, links and
 * structure pages. ModelOf renumbers the sources into first-shown order before the model is built,
 * and ExpectFactsOf runs the checks.
 */
#include "TaggedModel.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>

namespace korvane::test {

namespace {

// Only 1 to 5 have a numeral; any other n gives an empty string.
QString Roman(int n) { return QStringList{"i", "ii", "iii", "iv", "v"}.value(n - 1); }

}  // namespace

// When a page is shown twice, its first occurrence wins.
int TTaggedModel::Pos(int s, int p) const {
  for (int i = 0; i < FShown.size(); ++i)
    if (FShown[i].Source == s && FShown[i].Page == p) return i + 1;
  return 0;
}

QList<TPageFact> TTaggedModel::Pages() const {
  QList<TPageFact> pages;
  for (const TShownPage &v : FShown) {
    const TTagged &t = FSources[v.Source];
    // A source's first two pages are labelled i and ii, and later pages count from 1 after the
    // tag: page index 2 of tag A is "A-1".
    const QString label = v.Page < 2 ? Roman(v.Page + 1) : QString("%1-%2").arg(t.Tag).arg(v.Page - 1);
    pages << TPageFact{QString("%1 page %2").arg(t.Tag).arg(v.Page + 1), v.Rotation, label};
  }
  return pages;
}

QList<TOutlineFact> TTaggedModel::SourceOutline(int s, int level) const {
  const QString t = FSources[s].Tag;
  const int n = FSources[s].Pages;
  QList<TOutlineFact> out;
  // A parent is kept, at page 0, when its own page is gone but its child is shown.
  const auto branch = [&](const QString &title, int page, const QString &kidTitle, int kidPage) {
    const bool kid = kidPage > 0;
    if (page > 0 || kid) out << TOutlineFact{title, level, page};
    if (kid) out << TOutlineFact{kidTitle, level + 1, kidPage};
  };
  // Example for n=5 shown as positions 1 to 5: Chapter 1 at 1 with Section 1.1 at 2, Chapter 2 at
  // 3, Chapter 3 at 4, and Appendix at 0 with Appendix A at 5.
  branch(t + " Chapter 1", Pos(s, 0), t + " Section 1.1", Pos(s, 1));
  if (Pos(s, 2)) out << TOutlineFact{t + " Chapter 2", level, Pos(s, 2)};
  if (Pos(s, n - 2)) out << TOutlineFact{t + " Chapter 3", level, Pos(s, n - 2)};
  // The appendix heading never has a page of its own, so it appears only when Appendix A is shown.
  branch(t + " Appendix", 0, t + " Appendix A", Pos(s, n - 1));
  return out;
}

QList<TOutlineFact> TTaggedModel::Outline() const {
  QList<int> contributing;
  for (int s = 0; s < FSources.size(); ++s)
    if (!SourceOutline(s, 0).isEmpty()) contributing << s;
  // A single contributing source keeps its outline at the top level. With several, each source is
  // nested under an entry named after its file that points to its first shown page.
  if (contributing.size() == 1) return SourceOutline(contributing.first(), 0);
  QList<TOutlineFact> out;
  for (int s : contributing) {
    int first = 0;
    for (int i = 0; i < FShown.size() && !first; ++i)
      if (FShown[i].Source == s) first = i + 1;
    out << TOutlineFact{QFileInfo(FSources[s].File).completeBaseName(), 0, first};
    out << SourceOutline(s, 1);
  }
  return out;
}

QString TTaggedModel::NameOf(int s, int p) const {
  const QString key = QString("%1-p%2").arg(FSources[s].Tag).arg(p + 1);
  int taken = 0;  // earlier sources with the same tag that show this page
  for (int e = 0; e < s; ++e)
    if (FSources[e].Tag == FSources[s].Tag && Pos(e, p)) ++taken;
  // Two tag-A sources that both show page 0 give "A-p1" and "A-p1-2".
  return taken ? QString("%1-%2").arg(key).arg(taken + 1) : key;
}

QMap<QString, int> TTaggedModel::Names() const {
  QMap<QString, int> names;
  for (int s = 0; s < FSources.size(); ++s)
    for (int p = 0; p < FSources[s].Pages; ++p)
      if (Pos(s, p)) names.insert(NameOf(s, p), Pos(s, p));
  return names;
}

QList<TLinkFact> TTaggedModel::Links() const {
  QList<TLinkFact> links;
  for (int i = 0; i < FShown.size(); ++i) {
    const int s = FShown[i].Source, p = FShown[i].Page, n = FSources[s].Pages;
    QList<int> targets;
    // A first page links to its source's second page and twice to its last; the last page links
    // back to the first. A one-page source takes the second rule only, and targets that are not
    // shown are dropped.
    if (p == 0) targets = {Pos(s, 1), Pos(s, n - 1), Pos(s, n - 1)};
    if (p == n - 1) targets = {Pos(s, 0)};
    for (int target : targets)
      if (target) links << TLinkFact{i + 1, target};
  }
  return links;
}

QList<int> TTaggedModel::StructPages() const {
  QList<int> pages;
  for (int s = 0; s < FSources.size(); ++s) {
    for (int p = 0; p < FSources[s].Pages; ++p)
      if (Pos(s, p)) pages << Pos(s, p);
    if (Pos(s, 0) && Pos(s, 1)) pages << Pos(s, 0);  // the Link element of the first link
  }
  // Sorted because ExpectFactsOf sorts the read pages too, since those come in walk order.
  std::sort(pages.begin(), pages.end());
  return pages;
}

int TTaggedModel::StructLinks() const {
  int links = 0;
  // Counts one structure link per source whose first two pages are both shown.
  for (int s = 0; s < FSources.size(); ++s) links += Pos(s, 0) && Pos(s, 1);
  return links;
}

// Sources are renumbered in order of first appearance, and unused ones are dropped: shown sources
// 2, 0, 2 give order [2, 0] and indices 0, 1, 0.
TTaggedModel ModelOf(const QList<TTagged> &sources, const QList<TShownPage> &shown) {
  QList<int> order;
  for (const TShownPage &v : shown)
    if (!order.contains(v.Source)) order << v.Source;
  QList<TTagged> used;
  for (int s : order) used << sources[s];
  QList<TShownPage> renumbered = shown;
  for (TShownPage &v : renumbered) v.Source = int(order.indexOf(v.Source));
  return TTaggedModel(used, renumbered);
}

void ExpectFactsOf(const QString &pdf, const TTaggedModel &model, const QString &label) {
  SCOPED_TRACE(label.toStdString());
  // ASSERT ends the function on failure, so the later checks run only on a file qpdf accepts.
  ASSERT_TRUE(QpdfCheckPasses(pdf));
  const TRunResult judged = JudgePdf(pdf);
  EXPECT_EQ(judged.ExitCode, 0) << judged.Output.constData();
  const TPdfFacts facts = ReadPdfFacts(pdf);
  const QList<TPageFact> pages = model.Pages();
  ASSERT_EQ(facts.Pages.size(), pages.size());
  for (int i = 0; i < pages.size(); ++i) {
    // Pages may carry more text (edits written onto them).
    EXPECT_TRUE(facts.Pages[i].Text.contains(pages[i].Text)) << i << ": " << facts.Pages[i].Text.toStdString();
    EXPECT_EQ(facts.Pages[i].Rotate, pages[i].Rotate) << i;
    EXPECT_EQ(facts.Pages[i].Label, pages[i].Label) << i;
  }
  EXPECT_EQ(facts.Outline, model.Outline());
  EXPECT_EQ(facts.Names, model.Names());
  EXPECT_EQ(facts.Links, model.Links());
  EXPECT_EQ(facts.Title, model.Primary().Tag + " title");
  EXPECT_EQ(facts.Author, "Tester");
  EXPECT_EQ(facts.Lang, "cs-CZ");
  EXPECT_TRUE(facts.XmpHasTitle);
  const int opening = model.Pos(model.PrimaryIndex(), 0);
  // If the primary's first page is not shown, no open action is expected and the reader's -1 must
  // remain.
  EXPECT_EQ(facts.OpenActionPage, opening ? opening : -1);
  QList<int> structPages = facts.StructPages;
  std::sort(structPages.begin(), structPages.end());
  EXPECT_EQ(structPages, model.StructPages());
  EXPECT_EQ(facts.StructLinks, model.StructLinks());
  EXPECT_TRUE(facts.StructKeysMatch) << facts.Problems.toStdString();
  // qpdf --is-encrypted exits with 2 for an unencrypted file.
  EXPECT_EQ(RunProgram("qpdf", {"--is-encrypted", pdf}).ExitCode, 2);
}

}  // namespace korvane::test
