// Page-list saves and extractions keep the document level of their sources:
// outline, named destinations, links, page labels, metadata and tags. Each
// case assembles tagged documents (BuildTaggedPdf) with the real qpdf and
// compares what outside tools read from the result with what the pages it
// shows call for (TTaggedModel, tests/support).

#include "uPageList.h"
#include "uPdfOutline.h"
#include "uQpdf.h"

#include "TaggedModel.h"
#include "TestSupport.h"
#include "ToolsTestSupport.h"
#include "uRunTool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <optional>

using namespace korvane::test;

namespace {

// How the sources are stored: classic tables as built, or object streams
// and a cross-reference stream as most producers write them now.
enum class TStorage { Classic, ObjectStreams, OwnerPassword };

// Parameterised by storage, so every case runs on sources stored classically, with object streams,
// and encrypted with an owner password.
class Assembly : public ::testing::TestWithParam<TStorage> {
protected:
  void SetUp() override {
    FDir = NewTempDir("assembly");
    // Each test uses the qpdf that FindTool returns and sets no dynamic-XFA query.
    SetQpdfPath(FindTool("qpdf"));
    SetDynamicXfaQuery(nullptr);
  }
  QString Path(const QString &name) const { return FDir + "/" + name; }

  // Builds a tagged source and stores it as the parameter asks; for Classic the built file is only
  // renamed. The returned TTagged names the final file, so every list refers to the stored form.
  TTagged Tagged(const QString &name, const QByteArray &tag, int pages) const {
    const QString built = Path("built-" + name);
    WriteAll(built, BuildTaggedPdf(tag, pages));
    QStringList args;
    if (GetParam() == TStorage::ObjectStreams) args << "--object-streams=generate";
    // An empty user password, owner password "owner" and 256-bit keys; "--" ends the encryption
    // options.
    if (GetParam() == TStorage::OwnerPassword) args << "--encrypt" << "" << "owner" << "256" << "--";
    if (args.isEmpty())
      QFile::rename(built, Path(name));
    else
      EXPECT_EQ(RunProgram("qpdf", args << built << Path(name)).ExitCode, 0);
    return TTagged{Path(name), tag, pages};
  }

  QString FDir;
};

// Shown lists 0-based source pages; a third number is that page's rotation in degrees.
struct TListCase {
  const char *Label;
  QList<TShownPage> Shown;  // the list after editing
  bool OnlySelected = false;
};

// Turns the expected pages back into a page list through Restore, so the list holds exactly those
// pages in that order with their rotations.
TPageList ListOf(const QList<TTagged> &sources, const QList<TShownPage> &shown) {
  TPageSnapshot refs;
  for (const TShownPage &v : shown) refs << TPageRef{sources[v.Source].File, v.Page, v.Rotation, false};
  TPageList list;
  list.Restore(refs);
  return list;
}

// One source: each case edits its six pages, and the save must keep what the model derives from
// the pages left, including a page shown twice.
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
    // false: the whole list is saved, not only the selection.
    QpdfSaveList(&list, out, false);
    ExpectFactsOf(out, TTaggedModel(sources, c.Shown), c.Label);
  }
}

// Only the selected pages 5 and 6 (indexes 4 and 5) are saved (true), the last turned by 90
// degrees, so the model shows just those two.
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

// gama is built with alfa's tag, so their names collide and gama's must come out with "-2".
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
    // ModelOf rather than TTaggedModel, because the sources must be ordered as the result first
    // shows them; the third case shows beta before alfa.
    ExpectFactsOf(out, ModelOf(sources, c.Shown), c.Label);
  }
}

// Ranges use qpdf's 1-based syntax while Shown is 0-based: "3-5" shows pages 2, 3 and 4.
TEST_P(Assembly, ExtractingAndSplittingKeepWhatBelongsToEachPart) {
  const QList<TTagged> sources{Tagged("alfa.pdf", "alfa", 6)};
  const struct {
    const char *Range;
    QList<TShownPage> Shown;
  } cases[] = {
      {"3-5", {{0, 2}, {0, 3}, {0, 4}}},
      {"1-z:odd", {{0, 0}, {0, 2}, {0, 4}}},
      {"4-6", {{0, 3}, {0, 4}, {0, 5}}},
  };
  for (const auto &c : cases) {
    // ':' is replaced, so "1-z:odd" gives the file "part 1-z-odd.pdf".
    const QString out = Path(QString("part %1.pdf").arg(c.Range).replace(':', '-'));
    QpdfExtractPages(sources[0].File, out, c.Range);
    ExpectFactsOf(out, TTaggedModel(sources, c.Shown), c.Range);
  }
  // With an outline step, which writes a part's own bookmarks, the part
  // keeps the rest of its document level.
  const QString stepped = Path("stepped.pdf");
  const QList<TOutlineEntry> entries{{"Part", 0, 0}, {"Later", 1, 2}};
  // The step receives the temporary output and the target, writes the given entries as the part's
  // bookmarks and returns true.
  QpdfExtractPages(sources[0].File, stepped, "3-5", [&](const QString &temp, const QString &target) {
    WriteOutline(temp, target, entries);
    return true;
  });
  const TTaggedModel part(sources, {{0, 2}, {0, 3}, {0, 4}});
  const TPdfFacts facts = ReadPdfFacts(stepped);
  EXPECT_TRUE(QpdfCheckPasses(stepped));
  EXPECT_EQ(JudgePdf(stepped).ExitCode, 0);
  // The outline comes back with each page number one higher than given in the entries: 0 reads as
  // 1 and 2 as 3.
  EXPECT_EQ(facts.Outline, (QList<TOutlineFact>{{"Part", 0, 1}, {"Later", 1, 3}}));
  EXPECT_EQ(facts.Names, part.Names());
  EXPECT_EQ(facts.Links, part.Links());
  // The part keeps its source's title alongside its own outline.
  EXPECT_EQ(facts.Title, "alfa title");
  EXPECT_TRUE(facts.StructKeysMatch);

  // A split writes the assembled list's parts one by one.
  TPageList list = ListOf(sources, {{0, 0}, {0, 1}, {0, 2}, {0, 3, 90}, {0, 4}, {0, 5}});
  // The assembled file then serves as a single six-page source, with index 3 already turned by 90
  // degrees.
  const QString assembled = Path("assembled.pdf");
  QpdfSaveList(&list, assembled, false);
  const TTagged whole{assembled, "alfa", 6};
  for (const TSplitPart &part : PlanSplit({TSplitMode::smEveryN, 3, {}}, 6, {}, Path("kniha"))) {
    QpdfExtractPages(assembled, part.Name + ".pdf", part.Range);
    QList<TShownPage> shown;
    // Every 3 of 6 plans two parts; index 3 is the page rotated in the assembled file, so only it
    // expects 90 in the model.
    for (int p : part.Pages) shown << TShownPage{0, p, p == 3 ? 90 : 0};
    ExpectFactsOf(part.Name + ".pdf", TTaggedModel({whole}, shown), part.Range);
  }
}

// Instances are named after the storage, e.g.
// Storage/Assembly.MergingKeepsTheBookmarksLinksNamesAndTagsOfEverySource/ObjectStreams.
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
