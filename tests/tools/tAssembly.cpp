// Page-list saves and extractions keep the document level of their sources:
// outline, named destinations, links, page labels, metadata and tags. Each
// case assembles tagged documents (BuildTaggedPdf) with the real qpdf and
// compares what outside tools read from the result with what the pages it
// shows call for (TTaggedModel).

#include "uPageList.h"
#include "uQpdf.h"

#include "PdfFacts.h"
#include "TestSupport.h"
#include "ToolsTestSupport.h"
#include "uRunTool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <optional>

using namespace korvane::test;

namespace {

struct TTagged {
  QString File;
  QByteArray Tag;
  int Pages = 0;
};

// One page of a result: which source (index) and which of its pages.
struct TShown {
  int Source = 0;
  int Page = 0;
  int Rotation = 0;
};

QString Roman(int n) { return QStringList{"i", "ii", "iii", "iv", "v"}.value(n - 1); }

// What a result showing these pages of tagged sources must hold.
class TTaggedModel {
public:
  TTaggedModel(QList<TTagged> sources, QList<TShown> shown) : FSources(std::move(sources)), FShown(std::move(shown)) {}

  // 1-based position of the first result page that shows page p of source s; 0 when none does.
  int Pos(int s, int p) const {
    for (int i = 0; i < FShown.size(); ++i)
      if (FShown[i].Source == s && FShown[i].Page == p) return i + 1;
    return 0;
  }

  QList<TPageFact> Pages() const {
    QList<TPageFact> pages;
    for (const TShown &v : FShown) {
      const TTagged &t = FSources[v.Source];
      const QString label = v.Page < 2 ? Roman(v.Page + 1) : QString("%1-%2").arg(t.Tag).arg(v.Page - 1);
      pages << TPageFact{QString("%1 page %2").arg(t.Tag).arg(v.Page + 1), v.Rotation, label};
    }
    return pages;
  }

  // The outline of one source as it stays: an item whose page is gone stays
  // as a title while an item below it stays.
  QList<TOutlineFact> SourceOutline(int s, int level) const {
    const QString t = FSources[s].Tag;
    const int n = FSources[s].Pages;
    QList<TOutlineFact> out;
    const auto branch = [&](const QString &title, int page, const QString &kidTitle, int kidPage) {
      const bool kid = kidPage > 0;
      if (page > 0 || kid) out << TOutlineFact{title, level, page};
      if (kid) out << TOutlineFact{kidTitle, level + 1, kidPage};
    };
    branch(t + " Chapter 1", Pos(s, 0), t + " Section 1.1", Pos(s, 1));
    if (Pos(s, 2)) out << TOutlineFact{t + " Chapter 2", level, Pos(s, 2)};
    if (Pos(s, n - 2)) out << TOutlineFact{t + " Chapter 3", level, Pos(s, n - 2)};
    branch(t + " Appendix", 0, t + " Appendix A", Pos(s, n - 1));
    return out;
  }

  // Sources with bookmarks left: with two or more, one top-level entry per
  // file named after it, its bookmarks below.
  QList<TOutlineFact> Outline() const {
    QList<int> contributing;
    for (int s = 0; s < FSources.size(); ++s)
      if (!SourceOutline(s, 0).isEmpty()) contributing << s;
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

  // Later sources' names that an earlier one uses get "-2", "-3", ...
  QMap<QString, int> Names() const {
    QMap<QString, int> names;
    for (int s = 0; s < FSources.size(); ++s)
      for (int p = 0; p < FSources[s].Pages; ++p) {
        if (!Pos(s, p)) continue;
        names.insert(NameOf(s, p), Pos(s, p));
      }
    return names;
  }

  QList<TLinkFact> Links() const {
    QList<TLinkFact> links;
    for (int i = 0; i < FShown.size(); ++i) {
      const int s = FShown[i].Source, p = FShown[i].Page, n = FSources[s].Pages;
      QList<int> targets;
      if (p == 0) targets = {Pos(s, 1), Pos(s, n - 1), Pos(s, n - 1)};
      if (p == n - 1) targets = {Pos(s, 0)};
      for (int target : targets)
        if (target) links << TLinkFact{i + 1, target};
    }
    return links;
  }

  QList<int> StructPages() const {
    QList<int> pages;
    for (int s = 0; s < FSources.size(); ++s) {
      for (int p = 0; p < FSources[s].Pages; ++p)
        if (Pos(s, p)) pages << Pos(s, p);
      if (Pos(s, 0) && Pos(s, 1)) pages << Pos(s, 0);  // the Link element of the first link
    }
    std::sort(pages.begin(), pages.end());
    return pages;
  }

  int StructLinks() const {
    int links = 0;
    for (int s = 0; s < FSources.size(); ++s) links += Pos(s, 0) && Pos(s, 1);
    return links;
  }

  const TTagged &Primary() const { return FSources[FShown.first().Source]; }
  int PrimaryIndex() const { return FShown.first().Source; }

private:
  QString NameOf(int s, int p) const {
    const QString key = QString("%1-p%2").arg(FSources[s].Tag).arg(p + 1);
    int taken = 0;  // earlier sources with the same tag that show this page
    for (int e = 0; e < s; ++e)
      if (FSources[e].Tag == FSources[s].Tag && Pos(e, p)) ++taken;
    return taken ? QString("%1-%2").arg(key).arg(taken + 1) : key;
  }

  QList<TTagged> FSources;
  QList<TShown> FShown;
};

void ExpectFactsOf(const QString &pdf, const TTaggedModel &model, const QString &label) {
  SCOPED_TRACE(label.toStdString());
  ASSERT_TRUE(QpdfCheckPasses(pdf));
  const TRunResult judged = JudgePdf(pdf);
  EXPECT_EQ(judged.ExitCode, 0) << judged.Output.constData();
  const TPdfFacts facts = ReadPdfFacts(pdf);
  const QList<TPageFact> pages = model.Pages();
  ASSERT_EQ(facts.Pages.size(), pages.size());
  for (int i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(facts.Pages[i].Text, pages[i].Text) << i;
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
  EXPECT_EQ(facts.OpenActionPage, opening ? opening : -1);
  QList<int> structPages = facts.StructPages;
  std::sort(structPages.begin(), structPages.end());
  EXPECT_EQ(structPages, model.StructPages());
  EXPECT_EQ(facts.StructLinks, model.StructLinks());
  EXPECT_TRUE(facts.StructKeysMatch) << facts.Problems.toStdString();
  EXPECT_EQ(RunProgram("qpdf", {"--is-encrypted", pdf}).ExitCode, 2);
}

// How the sources are stored: classic tables as built, or object streams
// and a cross-reference stream as most producers write them now.
enum class TStorage { Classic, ObjectStreams, OwnerPassword };

class Assembly : public ::testing::TestWithParam<TStorage> {
protected:
  void SetUp() override {
    FDir = NewTempDir("assembly");
    SetQpdfPath(FindTool("qpdf"));
    SetDynamicXfaQuery(nullptr);
  }
  QString Path(const QString &name) const { return FDir + "/" + name; }

  TTagged Tagged(const QString &name, const QByteArray &tag, int pages) const {
    const QString built = Path("built-" + name);
    WriteAll(built, BuildTaggedPdf(tag, pages));
    QStringList args;
    if (GetParam() == TStorage::ObjectStreams) args << "--object-streams=generate";
    if (GetParam() == TStorage::OwnerPassword) args << "--encrypt" << "" << "owner" << "256" << "--";
    if (args.isEmpty())
      QFile::rename(built, Path(name));
    else
      EXPECT_EQ(RunProgram("qpdf", args << built << Path(name)).ExitCode, 0);
    return TTagged{Path(name), tag, pages};
  }

  QString FDir;
};

struct TListCase {
  const char *Label;
  QList<TShown> Shown;  // the list after editing
  bool OnlySelected = false;
};

TPageList ListOf(const QList<TTagged> &sources, const QList<TShown> &shown) {
  TPageSnapshot refs;
  for (const TShown &v : shown) refs << TPageRef{sources[v.Source].File, v.Page, v.Rotation, false};
  TPageList list;
  list.Restore(refs);
  return list;
}

// The model of a list: its sources in the order the list first shows them,
// the first being qpdf's primary input.
TTaggedModel ModelOf(const QList<TTagged> &sources, const QList<TShown> &shown) {
  QList<int> order;
  for (const TShown &v : shown)
    if (!order.contains(v.Source)) order << v.Source;
  QList<TTagged> used;
  for (int s : order) used << sources[s];
  QList<TShown> renumbered = shown;
  for (TShown &v : renumbered) v.Source = int(order.indexOf(v.Source));
  return TTaggedModel(used, renumbered);
}

TEST_P(Assembly, SavingOneDocumentKeepsItsDocumentLevel) {
  const QList<TTagged> sources{Tagged("alfa.pdf", "alfa", 6)};
  const TListCase cases[] = {
      {"rotate one", {{0, 0}, {0, 1, 90}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}},
      {"delete one", {{0, 0}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}},
      {"delete the first", {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}},
      {"reorder two", {{0, 0}, {0, 1}, {0, 3}, {0, 2}, {0, 4}, {0, 5}}},
      {"reverse and turn", {{0, 5, 180}, {0, 4}, {0, 3}, {0, 2, 270}, {0, 1}, {0, 0}}},
      {"a page twice", {{0, 0}, {0, 1}, {0, 5}, {0, 0, 90}, {0, 2}}},
  };
  for (const TListCase &c : cases) {
    TPageList list = ListOf(sources, c.Shown);
    const QString out = Path(QString("%1.pdf").arg(c.Label));
    QpdfSaveList(&list, out, false);
    ExpectFactsOf(out, TTaggedModel(sources, c.Shown), c.Label);
  }
}

TEST_P(Assembly, SavingTheSelectionKeepsWhatBelongsToItsPages) {
  const QList<TTagged> sources{Tagged("alfa.pdf", "alfa", 6)};
  TPageList list;
  list.AddPages(sources[0].File, 6);
  list.SetSelected(4, true);
  list.SetSelected(5, true);
  list.RotatePage(5, 90);
  QpdfSaveList(&list, Path("selection.pdf"), true);
  ExpectFactsOf(Path("selection.pdf"), TTaggedModel(sources, {{0, 4}, {0, 5, 90}}), "selection");
}

TEST_P(Assembly, MergingKeepsTheBookmarksLinksNamesAndTagsOfEverySource) {
  const QList<TTagged> sources{Tagged("alfa.pdf", "alfa", 6), Tagged("beta.pdf", "beta", 5),
                               Tagged("gama.pdf", "alfa", 5)};
  const TListCase cases[] = {
      {"two whole files", {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}}},
      // gama uses alfa's names: its own get "-2"; a deleted page and mixed order.
      {"same names, deleted and mixed",
       {{0, 0}, {2, 0}, {0, 1}, {2, 2, 90}, {2, 3}, {0, 2}, {0, 3}, {0, 4}, {2, 4}, {0, 5}}},
      {"the second file's first page removed", {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {0, 0}, {0, 1}, {0, 2}}},
      {"pages of the second file twice", {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 4}, {1, 0}, {1, 1}}},
  };
  for (const TListCase &c : cases) {
    TPageList list = ListOf(sources, c.Shown);
    const QString out = Path(QString("%1.pdf").arg(c.Label));
    QpdfSaveList(&list, out, false);
    ExpectFactsOf(out, ModelOf(sources, c.Shown), c.Label);
  }
}

TEST_P(Assembly, ExtractingAndSplittingKeepWhatBelongsToEachPart) {
  const QList<TTagged> sources{Tagged("alfa.pdf", "alfa", 6)};
  const struct {
    const char *Range;
    QList<TShown> Shown;
  } cases[] = {
      {"3-5", {{0, 2}, {0, 3}, {0, 4}}},
      {"1-z:odd", {{0, 0}, {0, 2}, {0, 4}}},
      {"4-6", {{0, 3}, {0, 4}, {0, 5}}},
  };
  for (const auto &c : cases) {
    const QString out = Path(QString("part %1.pdf").arg(c.Range).replace(':', '-'));
    QpdfExtractPages(sources[0].File, out, c.Range);
    ExpectFactsOf(out, TTaggedModel(sources, c.Shown), c.Range);
  }
  // A split writes the assembled list's parts one by one.
  TPageList list = ListOf(sources, {{0, 0}, {0, 1}, {0, 2}, {0, 3, 90}, {0, 4}, {0, 5}});
  const QString assembled = Path("assembled.pdf");
  QpdfSaveList(&list, assembled, false);
  const TTagged whole{assembled, "alfa", 6};
  for (const TSplitPart &part : PlanSplit({TSplitMode::smEveryN, 3, {}}, 6, {}, Path("kniha"))) {
    QpdfExtractPages(assembled, part.Name + ".pdf", part.Range);
    QList<TShown> shown;
    for (int p : part.Pages) shown << TShown{0, p, p == 3 ? 90 : 0};
    ExpectFactsOf(part.Name + ".pdf", TTaggedModel({whole}, shown), part.Range);
  }
}

INSTANTIATE_TEST_SUITE_P(Storage, Assembly,
                         ::testing::Values(TStorage::Classic, TStorage::ObjectStreams, TStorage::OwnerPassword),
                         [](const auto &info) {
                           switch (info.param) {
                             case TStorage::Classic: return "Classic";
                             case TStorage::ObjectStreams: return "ObjectStreams";
                             default: return "OwnerPassword";
                           }
                         });

}  // namespace
