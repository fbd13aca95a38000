// The viewer's document commands on the real window: inserting a PDF and
// deleting a page (with undo), the insert-position dialog, the text and
// image export, the size-reduced copy and the batch window's menu item.

#include "PdfFacts.h"
#include "ViewerWindowFixture.h"
#include "uViewerFrame.h"
#include "uAboutForm.h"
#include "uDocumentCommands.h"
#include "uExportImages.h"
#include "uFormat.h"
#include "uInsertPosForm.h"
#include "uLang.h"
#include "uPageList.h"
#include "uShrinkForm.h"

#include <QApplication>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>

using namespace korvane::test;

namespace {

// Turns each run of whitespace, line breaks included, into one space and trims the ends, so "a\n\n
// b " becomes "a b". Text can then be compared with pdftotext's output even where the two break
// lines differently.
QString Squeeze(QString text) { return text.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" ")).trimmed(); }

class ViewerDocCommandsTest : public TViewerWindowTest {
protected:
  void SetUp() override {
    TViewerWindowTest::SetUp();
    // The save dialog is replaced for every test: it stores the name the command proposes (the
    // third argument) in Proposed and returns SaveTarget. A test must therefore set SaveTarget
    // before it runs a command that saves.
    Viewer->DocumentCommands()->Dialogs.SaveFile = [this](const QString &, const QString &, const QString &proposed, const QString &) {
      Proposed = proposed;
      return SaveTarget;
    };
  }
  // Undo goes through Ctrl+Z on the page area, the same path a user's key press takes.
  void Undo() { QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_Z, Qt::ControlModifier); }

  QString SaveTarget;
  QString Proposed;
};

// Five pages with the view on index 1 (the second page), so the offered insert position is 3. The
// three inserted pages take indices 2..4, and the view moves to the first of them. The original
// third page (source index 2) moves from index 2 to index 5, so the document has 5 + 3 = 8 pages.
TEST_F(ViewerDocCommandsTest, InsertsAPdfWhereTheUserSaysAndUndoTakesItBack) {
  OpenNew(QStringLiteral("five.pdf"), MakeSimplePdf(5));
  Viewer->PageView()->GoToPageIndex(1);
  const QString three = Folder + QStringLiteral("/three.pdf");
  WriteAll(three, MakeSimplePdf(3, 300, 400));
  int offered = 0;
  Viewer->DocumentCommands()->Dialogs.OpenPdf = [&](const QString &, const QString &) { return three; };
  // Takes the offered position unchanged, so the test checks the default as well as where the
  // pages land.
  Viewer->DocumentCommands()->Dialogs.InsertPosition = [&](int count, int position, int &chosen) {
    EXPECT_EQ(count, 5);
    offered = position;
    chosen = position;
    return true;
  };
  // The menu items' enabled state is set by RefreshMenu, so it runs before isEnabled is read.
  Viewer->Frame()->RefreshMenu();
  ASSERT_TRUE(Viewer->Frame()->MenuItem(msg::kInsertPdfFile)->isEnabled());
  Viewer->Frame()->MenuItem(msg::kInsertPdfFile)->trigger();
  EXPECT_EQ(offered, 3);
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 2);
  EXPECT_TRUE(Viewer->IsDirty());
  ASSERT_EQ(Session->Pages().Count(), 8);
  EXPECT_EQ(Session->Pages().Items(2).SourceFile, three);
  EXPECT_EQ(Session->Pages().Items(5).SourceIndex, 2);
  Undo();
  EXPECT_EQ(Session->Pages().Count(), 5);
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 1);
}

TEST_F(ViewerDocCommandsTest, InsertPositionAcceptsOneToCountPlusOne) {
  // Count 5 allows positions 1..6 (count + 1), and the form starts with 3 in its edit box.
  // Out-of-range numbers (0, 7), non-numbers and an empty box each give the same "between 1 and 6"
  // error and leave the wrong text selected for retyping.
  TInsertPosForm form(nullptr, 5, 3);
  EXPECT_EQ(form.FEd->text(), QStringLiteral("3"));
  for (const QString &bad : {QStringLiteral("0"), QStringLiteral("7"), QStringLiteral("abc"), QString()}) {
    form.FEd->setText(bad);
    EXPECT_FALSE(form.TryAccept()) << bad.toStdString();
    EXPECT_EQ(form.FLbError->text(), Format(MsgText(msg::kEnterNumberBetween1), {6}));
    EXPECT_EQ(form.FEd->selectedText(), bad);
  }
  for (const int good : {1, 6}) {
    // The spaces around the number check that the input is trimmed before it is parsed.
    form.FEd->setText(QStringLiteral(" %1 ").arg(good));
    EXPECT_TRUE(form.TryAccept());
    EXPECT_EQ(form.Position(), good);
  }
}

TEST_F(ViewerDocCommandsTest, DeletingTheLastPageShowsTheNewLastAndUndoRestores) {
  OpenNew(QStringLiteral("four.pdf"), MakeSimplePdf(4));
  Viewer->PageView()->GoToPageIndex(3);
  QList<QString> asked;
  int answer = mrNo;
  Viewer->AskMsg = [&](const QString &text, TMsgDlgType, TMsgDlgButtons) {
    asked << text;
    return answer;
  };
  // The first call is answered No: the question names page 4 of 4 and nothing is deleted. After
  // Yes, 3 pages remain, the view moves to the new last page (index 2, source page 2), and undo
  // brings back 4 pages with the view on index 3.
  Viewer->DocumentCommands()->DeleteCurrentPage();
  EXPECT_EQ(asked, QList<QString>{Format(MsgText(msg::kAreSureWantToDeletePage), {4, 4})});
  EXPECT_EQ(Session->Pages().Count(), 4);
  answer = mrYes;
  Viewer->DocumentCommands()->DeleteCurrentPage();
  EXPECT_EQ(Session->Pages().Count(), 3);
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 2);
  EXPECT_EQ(Session->Pages().Items(2).SourceIndex, 2);
  Undo();
  EXPECT_EQ(Session->Pages().Count(), 4);
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 3);
}

TEST_F(ViewerDocCommandsTest, DeleteNeedsMoreThanOnePage) {
  OpenNew(QStringLiteral("one.pdf"), MakeSimplePdf(1));
  Viewer->Frame()->RefreshMenu();
  EXPECT_FALSE(Viewer->Frame()->MenuItem(msg::kDeleteCurrentPage)->isEnabled());
  // With one page the menu item is disabled, and calling the command directly also leaves the page
  // in place.
  Viewer->DocumentCommands()->DeleteCurrentPage();
  EXPECT_EQ(Session->Pages().Count(), 1);
}

TEST_F(ViewerDocCommandsTest, ExportedTextMatchesPdftotext) {
  const QString doc = OpenNew(QStringLiteral("text.pdf"), MakeSimplePdf(3));
  SaveTarget = Folder + QStringLiteral("/text.txt");
  Messages.clear();
  Viewer->DocumentCommands()->ExportText();
  EXPECT_EQ(Proposed, Folder + QStringLiteral("/text.txt"));
  ASSERT_EQ(Messages, QStringList{Format(MsgText(msg::kDoneFileHasBeen), {SaveTarget})});
  const QByteArray written = ReadAll(SaveTarget);
  // The written file starts with the UTF-8 byte order mark. mid(3) skips those three bytes before
  // the text is compared.
  EXPECT_TRUE(written.startsWith("\xEF\xBB\xBF"));
  const QString expected = QString::fromUtf8(RunProgram(QStringLiteral("pdftotext"), {doc, QStringLiteral("-")}).Output);
  EXPECT_EQ(Squeeze(QString::fromUtf8(written.mid(3))), Squeeze(expected));
}

// Typeset text is written as readers give it, with LF as the only line
// ending, inside pages and between them.
TEST_F(ViewerDocCommandsTest, ExportedTypesetTextHasItsHyphensAccentsAndOneLineEnding) {
  const QString typeset = Folder + QStringLiteral("/typeset.pdf"), simple = Folder + QStringLiteral("/simple.pdf");
  WriteAll(typeset, BuildTypesetTextPdf());
  WriteAll(simple, MakeSimplePdf(1));
  const QString both = Folder + QStringLiteral("/both.pdf");
  // qpdf joins the typeset page and a one-page simple document into both.pdf. The export therefore
  // crosses a page boundary, which shows up as the blank line before "Page 1". No Squeeze here, so
  // the exact line endings are checked.
  ASSERT_EQ(RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--empty"), QStringLiteral("--pages"), typeset, simple,
                                               QStringLiteral("--"), both}).ExitCode, 0);
  Viewer->OpenDocument(both);
  SaveTarget = Folder + QStringLiteral("/typeset.txt");
  Viewer->DocumentCommands()->ExportText();
  const QString written = QString::fromUtf8(ReadAll(SaveTarget).mid(3));
  EXPECT_EQ(written, QString::fromUtf16(kTypesetPageText) + QStringLiteral("\n\nPage 1"));
}

TEST_F(ViewerDocCommandsTest, ADocumentWithoutTextExportsNothing) {
  // The only page has no content stream, so there is no text: the user is told so and no file is
  // written.
  OpenNew(QStringLiteral("blank.pdf"), BuildClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"}));
  SaveTarget = Folder + QStringLiteral("/blank.txt");
  Messages.clear();
  Viewer->DocumentCommands()->ExportText();
  EXPECT_EQ(Messages, QStringList{MsgText(msg::kThereNoExtractableText)});
  EXPECT_FALSE(QFileInfo::exists(SaveTarget));
}

TEST_F(ViewerDocCommandsTest, ExportsTheCurrentPageAsAnImage) {
  OpenNew(QStringLiteral("pic.pdf"), MakeSimplePdf(2, 144, 72));
  Viewer->PageView()->GoToPageIndex(1);
  Viewer->DocumentCommands()->Dialogs.Export = [](TExportOptions &options) {
    options = TExportOptions{efPng, 150};
    return true;
  };
  // The page is 144 x 72 points and is exported at 150 dpi, giving 144/72*150 = 300 by 72/72*150 =
  // 150 pixels. The proposed name carries the page number padded to two digits: index 1 becomes
  // "-02".
  SaveTarget = Folder + QStringLiteral("/pic-02.png");
  Messages.clear();
  Viewer->DocumentCommands()->ExportPageImage();
  EXPECT_EQ(Proposed, Folder + QStringLiteral("/pic-02.png"));
  EXPECT_EQ(Messages, QStringList{Format(MsgText(msg::kDoneFileHasBeen), {SaveTarget})});
  EXPECT_EQ(QImageReader(SaveTarget).size(), QSize(300, 150));
}

TEST_F(ViewerDocCommandsTest, AReducedCopyIsWrittenAndReported) {
  // Uncompressed content gets smaller; a file packed already cannot.
  const QString loose = Folder + QStringLiteral("/loose.pdf");
  WriteAll(loose, MakeSimplePdf(2));
  const QString packed = Folder + QStringLiteral("/packed.pdf");
  // Object streams plus compressed streams give a file that the balanced reduction cannot make any
  // smaller.
  ASSERT_EQ(RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--object-streams=generate"),
                                               QStringLiteral("--compress-streams=y"), loose, packed})
                .ExitCode,
            0);
  Viewer->DocumentCommands()->Dialogs.Shrink = [](TShrinkOptions &options) {
    options = ShrinkOptionsFor(slBalanced);
    return true;
  };
  for (const QString &source : {loose, packed}) {
    SCOPED_TRACE(source.toStdString());
    Viewer->OpenDocument(source);
    const QString name = QFileInfo(source).completeBaseName();
    SaveTarget = Folder + u'/' + name + QStringLiteral("-small.pdf");
    Messages.clear();
    Viewer->DocumentCommands()->SaveReduced();
    // The proposed name is "<base> - <reduced word>.pdf" in the source's folder. The save goes to
    // SaveTarget instead, so Proposed can only have come from the command.
    EXPECT_EQ(Proposed, Folder + u'/' + name + QStringLiteral(" - ") + MsgText(msg::kReduced) + QStringLiteral(".pdf"));
    ASSERT_EQ(Messages.size(), 1);
    if (source == packed)
      EXPECT_EQ(Messages[0], Format(MsgText(msg::kThisDocumentAlreadyOptimized), {SaveTarget}));
    else
      EXPECT_TRUE(Messages[0].startsWith(MsgText(msg::kDoneReducedFromTo).left(6)) && Messages[0].endsWith(SaveTarget))
          << Messages[0].toStdString();
    EXPECT_TRUE(QpdfCheckPasses(SaveTarget));
    // Saving a reduced copy leaves the open document as it was: still two pages and not marked as
    // changed.
    EXPECT_EQ(Session->Pages().Count(), 2);
    EXPECT_FALSE(Viewer->IsDirty());
  }
}

TEST_F(ViewerDocCommandsTest, TheBatchItemOpensTheBatchWindow) {
  int opened = 0;
  // The batch hook only counts its calls, so exactly one window is opened per trigger.
  Viewer->DocumentCommands()->Dialogs.Batch = [&] { ++opened; };
  Viewer->Frame()->RefreshMenu();
  ASSERT_TRUE(Viewer->Frame()->MenuItem(msg::kBatchProcessFiles)->isEnabled());
  Viewer->Frame()->MenuItem(msg::kBatchProcessFiles)->trigger();
  EXPECT_EQ(opened, 1);
}

// Settings (22) and About (4) open their windows from the menu, with or
// without a document.
TEST_F(ViewerDocCommandsTest, SettingsAndAboutOpenTheirWindows) {
  struct TCase {
    int Item;
    bool Settings;
  };
  // The menu items are picked by their numbers, 22 and 4. Each is expected to open a modal window,
  // and Settings is recognised by its type.
  for (const TCase &c : {TCase{22, true}, TCase{4, false}}) {
    Viewer->Frame()->RefreshMenu();
    ASSERT_TRUE(Viewer->Frame()->MenuItem(c.Item)->isEnabled()) << c.Item;
    QString shown;
    // The zero-delay timer fires inside the modal window's own event loop. It records which window
    // is showing and rejects it so that trigger() returns; without it the test would block. If no
    // modal window is active, shown stays empty and the expectation fails.
    QTimer::singleShot(0, [&] {
      QWidget *modal = QApplication::activeModalWidget();
      if (!modal) return;
      shown = dynamic_cast<TSettingsForm *>(modal) ? QStringLiteral("settings") : QStringLiteral("other");
      static_cast<QDialog *>(modal)->reject();
    });
    Viewer->Frame()->MenuItem(c.Item)->trigger();
    EXPECT_EQ(shown, c.Settings ? QStringLiteral("settings") : QStringLiteral("other")) << c.Item;
  }
}

}  // namespace
