// Committing the viewer's edits and saving through the organizer, with the
// real engine and qpdf, without the viewer window.

#include "uViewerSave.h"

#include "../organizer/OrganizerTestSupport.h"
#include "PdfBuilder.h"
#include "TaggedModel.h"
#include "TestSupport.h"
#include "uFormat.h"
#include "uLang.h"
#include "uOrganizerMsg.h"
#include "uDocumentSession.h"
#include "uPdfium.h"
#include "uQpdf.h"
#include "uSettings.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>

using namespace korvane::test;

namespace {

struct TShown {
  QString Text;
  TMsgDlgType Kind;
};

// The organizer with one opened document, the viewer's edits over its list
// and a committer; every message box is recorded instead of shown.
struct TSaveFixture {
  QString Dir;
  QString Source;
  QByteArray SourceBytes;
  QString SaveTarget;
  QList<TShown> Messages;
  std::unique_ptr<TDocumentSession> Session;
  TPendingEdits Edits;
  std::unique_ptr<TEditCommitter> Committer;
  int Index = 0;

  // The source is a simple document of pageCount pages, or pdf when given.
  explicit TSaveFixture(int pageCount = 2, const QByteArray &pdf = {}) {
    EnsureApp();
    Dir = NewTempDir(QStringLiteral("save"));
    Source = WritePdf(Dir, QStringLiteral("source.pdf"), pageCount);
    if (!pdf.isEmpty()) WriteAll(Source, pdf);
    SourceBytes = ReadAll(Source);
    Session = std::make_unique<TDocumentSession>();
    Session->AskMsg = [this](const QString &text, TMsgDlgType kind, TMsgDlgButtons) {
      Messages.append({text, kind});
      return int(mrOk);
    };
    Session->AskSave = [this](const QString &, const QString &) { return SaveTarget; };
    EXPECT_EQ(Session->OpenFiles({Source}, true), 1);
    Committer = std::make_unique<TEditCommitter>(Pages(), Edits);
    Committer->Report = [this](const QString &text, TMsgDlgType kind) { Messages.append({text, kind}); };
  }

  TPageList &Pages() { return Session->Pages(); }

  // A free text typed on a page: one line in its own box.
  void Type(int page, const QString &text, double x, double y) {
    Edits.AddTextBlock(Pages(), Index, TTextBlock{page, {float(x), float(y - 4)}, {float(x + 120), float(y + 14)}, 0, text, false},
                       {Line(page, text, x, y)});
  }
  static TPdfTextItem Line(int page, const QString &text, double x, double y) {
    TPdfTextItem item;
    item.PageIndex = page;
    item.X = x;
    item.Y = y;
    item.Text = text;
    item.FontSize = 14;
    return item;
  }
  bool SaveAs(const QString &target) {
    SaveTarget = target;
    return Committer->SaveDocument([this] { return Session->SaveAs(false); }, Index);
  }
  bool Save() { return Committer->SaveDocument([this] { return Session->Save(); }, Index, true); }
};

QString PdfText(const QString &file, int page) {
  const TRunResult r = RunProgram(QStringLiteral("pdftotext"),
                                  {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                   QString::number(page), file, QStringLiteral("-")});
  EXPECT_EQ(r.ExitCode, 0) << r.Output.constData();
  return QString::fromUtf8(r.Output);
}

void ExpectQpdfCheckPasses(const QString &file) {
  const TRunResult r = RunProgram(QpdfPath(), {QStringLiteral("--check"), file});
  EXPECT_EQ(r.ExitCode, 0) << r.Output.constData();
}

// Where the engine finds a text: the first hit's rectangle (Top = lower y).
TRectF FoundAt(const QString &file, int page, const QString &text) {
  TPdfDocument doc(file, QString());
  const QList<TRectF> hits = doc.FindText(page, text);
  EXPECT_EQ(hits.size(), 1) << text.toStdString();
  return hits.value(0);
}

void ExpectTextNear(const QString &file, int page, const QString &text, double x, double baseline) {
  SCOPED_TRACE(text.toStdString());
  const TRectF r = FoundAt(file, page, text);
  EXPECT_NEAR(r.Left, x, 3);
  EXPECT_NEAR(r.Top, baseline, 5);  // the glyphs' lower edge sits on the baseline
  EXPECT_GT(r.Bottom, baseline + 5);
}

QList<TPdfOutlineItem> OutlineOf(const QString &file) {
  TPdfDocument doc(file, QString());
  return doc.Outline();
}

}  // namespace

TEST(ViewerSave, SaveAsWritesTheRemainingTextsAtTheirPlacesAndTheOutline) {
  TSaveFixture f;
  f.Type(0, QStringLiteral("Alpha"), 100, 600);
  f.Type(1, QStringLiteral("Bravo"), 150, 400);
  f.Edits.AddTextBlock(f.Pages(), 0, TTextBlock{0, {300, 300}, {500, 200}, 0, QStringLiteral("box"), true},
                       {TSaveFixture::Line(0, QStringLiteral("Charlie"), 300, 280),
                        TSaveFixture::Line(0, QStringLiteral("Delta"), 300, 262)});
  // The box goes and comes back through undo; Bravo stays undone.
  ASSERT_TRUE(f.Edits.Undo(f.Pages(), f.Index));
  ASSERT_TRUE(f.Edits.Undo(f.Pages(), f.Index));
  f.Edits.AddTextBlock(f.Pages(), 0, TTextBlock{0, {300, 300}, {500, 200}, 0, QStringLiteral("box"), true},
                       {TSaveFixture::Line(0, QStringLiteral("Charlie"), 300, 280),
                        TSaveFixture::Line(0, QStringLiteral("Delta"), 300, 262)});
  // A bookmark read from an outline keeps the place on its page it led to.
  TViewerBookmark section{QStringLiteral("Oddíl"), 1, 1};
  section.View = TPdfDestView{false, true, 0, 400, 0};
  f.Edits.Bookmarks = {TViewerBookmark{QStringLiteral("Kapitola"), 0, 1}, section};
  f.Edits.BmDirty = true;

  const QString target = f.Dir + QStringLiteral("/saved.pdf");
  ASSERT_TRUE(f.SaveAs(target));
  ASSERT_EQ(f.Messages.size(), 1);
  EXPECT_EQ(f.Messages[0].Text, Format(MsgText(msg::kDoneFileHasBeen), {target}));

  ExpectQpdfCheckPasses(target);
  const QString page1 = PdfText(target, 1);
  EXPECT_TRUE(page1.contains(QStringLiteral("Alpha")));
  EXPECT_TRUE(page1.contains(QStringLiteral("Charlie")));
  EXPECT_TRUE(page1.contains(QStringLiteral("Delta")));
  EXPECT_TRUE(page1.contains(QStringLiteral("Page 1")));
  EXPECT_FALSE(PdfText(target, 2).contains(QStringLiteral("Bravo")));
  ExpectTextNear(target, 0, QStringLiteral("Alpha"), 100, 600);
  ExpectTextNear(target, 0, QStringLiteral("Charlie"), 300, 280);
  ExpectTextNear(target, 0, QStringLiteral("Delta"), 300, 262);
  const QList<TPdfOutlineItem> outline = OutlineOf(target);
  ASSERT_EQ(outline.size(), 2);
  EXPECT_EQ(outline[0].Title, QStringLiteral("Kapitola"));
  EXPECT_EQ(outline[0].Page, 1);
  EXPECT_EQ(outline[0].View, TPdfDestView{});
  EXPECT_EQ(outline[1].View, section.View);

  // The source is untouched; the edits stay pending over the pre-edit pages.
  EXPECT_EQ(ReadAll(f.Source), f.SourceBytes);
  EXPECT_EQ(f.Pages().DocFile(), target);
  EXPECT_EQ(f.Pages().Count(), 2);
  EXPECT_FALSE(f.Pages().SourceFiles().contains(target));
  EXPECT_EQ(f.Edits.Items.size(), 3);
  EXPECT_EQ(f.Edits.Blocks.size(), 2);
  EXPECT_TRUE(f.Edits.SavedAll);
  EXPECT_FALSE(f.Edits.IsDirty(f.Pages()));
  EXPECT_FALSE(f.Edits.BmDirty);
}

// After a save the texts stay movable; saving again writes each once, at
// its new place, over the file that is open.
// A text committed into a tagged document goes through the engine writer
// and two page-list assemblies; the saved document keeps its bookmarks,
// named destinations, links, labels, metadata and tags.
TEST(ViewerSave, CommittingAnEditKeepsTheDocumentLevel) {
  TSaveFixture f(6, BuildTaggedPdf("manual", 6));
  f.Type(1, QStringLiteral("Alpha"), 20, 100);
  ASSERT_TRUE(f.Save());
  EXPECT_TRUE(f.Messages.isEmpty());
  const QList<TShownPage> all{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}};
  ExpectFactsOf(f.Source, TTaggedModel({{f.Source, "manual", 6}}, all), QStringLiteral("text commit"));
  EXPECT_TRUE(PdfText(f.Source, 2).contains(QStringLiteral("Alpha")));
}

TEST(ViewerSave, SavingAgainAfterAMoveWritesTheTextOnceAtItsNewPlace) {
  TSaveFixture f;
  f.Type(0, QStringLiteral("Alpha"), 100, 600);
  ASSERT_TRUE(f.Save());
  EXPECT_TRUE(f.Messages.isEmpty());
  ExpectTextNear(f.Source, 0, QStringLiteral("Alpha"), 100, 600);

  f.Edits.PressBlock(0, false);
  f.Edits.StartMove();
  f.Edits.DragBlocks(f.Pages(), f.Index, TPageDelta{50, -100});
  f.Edits.EndMove();
  EXPECT_TRUE(f.Edits.IsDirty(f.Pages()));
  ASSERT_TRUE(f.Save());
  ExpectQpdfCheckPasses(f.Source);
  ExpectTextNear(f.Source, 0, QStringLiteral("Alpha"), 150, 500);
  EXPECT_EQ(PdfText(f.Source, 1).count(QStringLiteral("Alpha")), 1);
  EXPECT_EQ(TPdfDocument(f.Source, QString()).PageCount(), 2);
}

TEST(ViewerSave, AFailedSaveReportsMessage47AndLeavesTheOldFile) {
  struct Case {
    const char *name;
    bool saveAs;
  };
  for (const Case &c : {Case{"Save As into a folder that is a file", true}, Case{"Save whose assembly fails", false}}) {
    SCOPED_TRACE(c.name);
    TSaveFixture f;
    f.Type(0, QStringLiteral("Alpha"), 100, 600);
    f.Edits.Bookmarks = {TViewerBookmark{QStringLiteral("Kapitola"), 0, 0}};
    f.Edits.BmDirty = true;
    const TPageSnapshot before = f.Pages().Snapshot();
    bool saved = false;
    if (c.saveAs) {
      saved = f.SaveAs(f.Source + QStringLiteral("/saved.pdf"));
    } else {
      // qpdf refuses the organizer's final assembly.
      const QString qpdf = QpdfPath();
      saved = f.Committer->SaveDocument(
          [&f] {
            SetQpdfPath(QStringLiteral("/bin/false"));
            return f.Session->Save();
          },
          f.Index);
      SetQpdfPath(qpdf);
    }
    EXPECT_FALSE(saved);
    ASSERT_EQ(f.Messages.size(), 1);
    EXPECT_EQ(f.Messages[0].Kind, mtError);
    EXPECT_TRUE(f.Messages[0].Text.startsWith(Format(MsgText(msg::kFailedToSaveFile), {QString()})));
    // Neither the document nor its outline reached the old file.
    EXPECT_EQ(ReadAll(f.Source), f.SourceBytes);
    EXPECT_EQ(f.Pages().DocFile(), f.Source);
    EXPECT_EQ(f.Pages().Count(), 2);
    EXPECT_NE(f.Pages().Snapshot()[0].SourceFile, before[0].SourceFile) << "the pre-edit assembly is shown";
    EXPECT_EQ(f.Edits.Items.size(), 1);
    EXPECT_TRUE(f.Edits.IsDirty(f.Pages()));
    EXPECT_TRUE(f.Edits.BmDirty);
  }
}

// A writer that fails keeps its edits pending and nothing is saved.
TEST(ViewerSave, AFailingCommitStopsTheSaveWithItsMessage) {
  TSaveFixture f;
  f.Type(0, QStringLiteral("Alpha"), 100, 600);
  f.Edits.Stamps.append(TPdfStampItem{0, f.Dir + QStringLiteral("/missing.png"), TRectF{50, 50, 150, 150}});
  f.Edits.PushUndo(f.Pages(), f.Index);
  const QString target = f.Dir + QStringLiteral("/saved.pdf");
  EXPECT_FALSE(f.SaveAs(target));
  ASSERT_EQ(f.Messages.size(), 1);
  EXPECT_EQ(f.Messages[0].Kind, mtError);
  EXPECT_TRUE(f.Messages[0].Text.contains(QStringLiteral("missing.png"))) << f.Messages[0].Text.toStdString();
  EXPECT_FALSE(QFile::exists(target));
  EXPECT_EQ(f.Edits.Items.size(), 1) << "the text written before the failure is pending again";
  EXPECT_EQ(f.Edits.Stamps.size(), 1);
  EXPECT_TRUE(f.Edits.IsDirty(f.Pages()));
}

// White areas are written before the text, black ones after everything:
// a text typed over a whiteout shows, a text under a black area is gone.
TEST(ViewerSave, EditsAreWrittenInTheirOrderIntoOneTemporaryFile) {
  TSaveFixture f;
  f.Type(0, QStringLiteral("Visible"), 100, 500);
  f.Type(0, QStringLiteral("Hidden"), 100, 300);
  f.Edits.Redacts = {TPdfRedactItem{0, TRectF{90, 490, 300, 520}, true},
                     TPdfRedactItem{0, TRectF{90, 290, 300, 320}, false}};
  TPdfShapeItem frame;
  frame.Points = {TPointF{50, 50}, TPointF{200, 120}};
  frame.StrokeColor = 0x0000FF;
  f.Edits.Shapes.append(frame);
  const QString png = f.Dir + QStringLiteral("/mark.png");
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(QColor(0, 128, 255));
  ASSERT_TRUE(picture.save(png));
  f.Edits.Stamps.append(TPdfStampItem{1, png, TRectF{300, 300, 400, 350}});

  ASSERT_TRUE(f.Committer->ApplyPendingEdits(f.Index));
  EXPECT_TRUE(f.Messages.isEmpty()) << f.Messages.value(0).Text.toStdString();
  EXPECT_FALSE(f.Edits.HasPendingEdits());
  EXPECT_TRUE(f.Edits.Blocks.isEmpty());
  ASSERT_EQ(f.Pages().SourceFiles().size(), 1);
  const QString written = f.Pages().SourceFiles()[0];
  EXPECT_NE(written, f.Source);
  EXPECT_TRUE(f.Pages().Edited());
  ExpectQpdfCheckPasses(written);
  const QString text = PdfText(written, 1);
  EXPECT_TRUE(text.contains(QStringLiteral("Visible")));
  EXPECT_FALSE(text.contains(QStringLiteral("Hidden")));
  EXPECT_EQ(ReadAll(f.Source), f.SourceBytes);
}

// Text the engine could not remove from under a black area costs the page
// its text: it becomes a picture of itself, and the user is told which page.
TEST(ViewerSave, APageWhoseTextCannotBeRedactedBecomesAPicture) {
  TSaveFixture f;
  QList<int> asked;
  f.Committer->TextLeftIn = [&asked](TPdfDocument &, int page, const TRectF &) {
    asked << page;
    return page == 1;  // the engine's redaction leaves such text only in rare documents
  };
  f.Edits.Redacts = {TPdfRedactItem{1, TRectF{90, 290, 250, 330}, false},
                     TPdfRedactItem{0, TRectF{60, 735, 200, 770}, false}};
  f.Index = 1;

  ASSERT_TRUE(f.Committer->ApplyPendingEdits(f.Index));
  EXPECT_EQ(asked, QList<int>({1, 0}));
  ASSERT_EQ(f.Messages.size(), 1);
  EXPECT_EQ(f.Messages[0].Kind, mtWarning);
  EXPECT_EQ(f.Messages[0].Text, Format(MsgText(msg::kOnThesePagesContent), {QStringLiteral("2")}));
  EXPECT_TRUE(f.Edits.Redacts.isEmpty());
  EXPECT_EQ(f.Index, 1);
  ASSERT_EQ(f.Pages().Count(), 2);
  EXPECT_EQ(f.Pages().SourceFiles().size(), 2) << "page 2 now comes from its picture";

  const QString out = f.Dir + QStringLiteral("/out.pdf");
  QpdfSaveList(&f.Pages(), out, false);
  ExpectQpdfCheckPasses(out);
  EXPECT_FALSE(PdfText(out, 2).contains(QStringLiteral("Page 2")));
  EXPECT_FALSE(PdfText(out, 1).contains(QStringLiteral("Page 1")));
  TPdfDocument doc(out, QString());
  EXPECT_NEAR(doc.PageSize(1).Width, 595, 1);
  EXPECT_NEAR(doc.PageSize(1).Height, 842, 1);
  EXPECT_EQ(doc.PageTextLength(1), 0);
  const QDir temp(AppTempDir());
  EXPECT_TRUE(temp.entryList({QStringLiteral("zacerneno-rastr-*.jpg")}).isEmpty()) << "the picture is removed";
  EXPECT_EQ(temp.entryList({QStringLiteral("zacerneno-rastr-*-1.pdf")}).size(), 1);
}
