// Typing on a page in the real viewer window and saving it: the mode bar,
// the page editor over the page area, undo by Ctrl+Z and Save As through
// the organizer, with the real engine and qpdf.

#include "../organizer/OrganizerTestSupport.h"
#include "PdfBuilder.h"
#include "TaggedModel.h"
#include "EditTestSupport.h"
#include "uEditModesPart.h"
#include "uMsgIds.h"
#include "ViewerWindowFixture.h"
#include "PdfBuilder.h"
#include "ReaderChecks.h"
#include "TestSupport.h"
#include "uModeBar.h"
#include "uOrganizerMsg.h"
#include "uPageEditor.h"
#include "uPdfium.h"
#include "uQpdf.h"
#include "uTextOptions.h"
#include "uViewerForm.h"
#include "uPageViewPart.h"
#include "uViewerFrame.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFontMetrics>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTest>

using namespace korvane::test;

namespace {

QByteArray FormPdf();

class ViewerEditFlowTest : public TViewerWindowTest {};

TEST_F(ViewerEditFlowTest, TypedTextSurvivesUndoAndSaveAs) {
  EXPECT_FALSE(Viewer->Frame()->UndoTile()->Enabled());
  PressMode(mdText);
  ASSERT_EQ(Viewer->EditModes()->PageEditor()->Modes.Mode(), emWrite);
  EXPECT_TRUE(Viewer->EditModes()->TextOptions()->isVisible());

  const QImage before = Viewer->PageView()->ComposedImage();
  TypeAt(QPoint(80, 120), QStringLiteral("Kept"));
  EXPECT_NE(Viewer->PageView()->ComposedImage(), before) << "the pending text is drawn on the page";
  // A text box drawn with the mouse.
  ASSERT_NO_FATAL_FAILURE(DrawTextBox(QPoint(300, 200), QPoint(560, 300)));
  QTest::keyClicks(Edit(), QStringLiteral("Boxed"));
  PressMode(mdText);  // finishes the box
  TypeAt(QPoint(80, 400), QStringLiteral("Undone"));
  EXPECT_EQ(PendingTexts(), QStringList({QStringLiteral("Kept"), QStringLiteral("Boxed"), QStringLiteral("Undone")}));
  EXPECT_TRUE(Viewer->IsDirty());
  EXPECT_TRUE(Viewer->Frame()->UndoTile()->Enabled());

  QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(PendingTexts(), QStringList({QStringLiteral("Kept"), QStringLiteral("Boxed")}));
  const QList<TPdfTextItem> placed = Viewer->EditModes()->Edits().Items;

  Target = Folder + QStringLiteral("/typed.pdf");
  Viewer->Frame()->RefreshMenu();
  ASSERT_TRUE(Viewer->Frame()->MenuItem(msg::kSaveAs)->isEnabled());
  Viewer->Frame()->MenuItem(msg::kSaveAs)->trigger();
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
  EXPECT_FALSE(Viewer->IsDirty());

  const TRunResult check = RunProgram(QpdfPath(), {QStringLiteral("--check"), Target});
  EXPECT_EQ(check.ExitCode, 0) << check.Output.constData();
  TPdfDocument saved(Target, QString());
  EXPECT_EQ(saved.PageCount(), 2);
  // Each remaining text once, starting at its baseline point.
  for (const TPdfTextItem &item : placed) {
    SCOPED_TRACE(item.Text.toStdString());
    const QList<TRectF> found = saved.FindText(0, item.Text);
    ASSERT_EQ(found.size(), 1);
    const TRectF r = found[0];
    EXPECT_NEAR(r.Left, item.X, 3);
    EXPECT_LE(std::min(r.Top, r.Bottom), item.Y + 1);
    EXPECT_GE(std::max(r.Top, r.Bottom), item.Y);
  }
  EXPECT_TRUE(saved.FindText(0, QStringLiteral("Undone")).isEmpty());
  const QString text = QString::fromUtf8(RunProgram(QStringLiteral("pdftotext"), {Target, QStringLiteral("-")}).Output);
  EXPECT_TRUE(text.contains(QStringLiteral("Kept")));
  EXPECT_TRUE(text.contains(QStringLiteral("Boxed")));
  EXPECT_FALSE(text.contains(QStringLiteral("Undone")));
}

// Esc while typing ends the typing and keeps the text (Undo takes it away);
// only an Esc with nothing being edited closes the window, as set.
TEST_F(ViewerEditFlowTest, EscapeInATextBoxKeepsTheTextAndTheWindow) {
  ASSERT_NO_FATAL_FAILURE(DrawTextBox(QPoint(300, 200), QPoint(560, 300)));
  QTest::keyClicks(Edit(), QStringLiteral("Typed"));
  QTest::keyClick(Edit(), Qt::Key_Escape);
  EXPECT_FALSE(Viewer->EditModes()->PageEditor()->Session()->Editing());
  EXPECT_EQ(PendingTexts(), QStringList{QStringLiteral("Typed")});
  EXPECT_TRUE(Viewer->isVisible());
  EXPECT_EQ(Viewer->EditModes()->PageEditor()->Modes.Mode(), emBlock);
  EXPECT_TRUE(Viewer->PageView()->PageArea()->hasFocus()) << "the next keys are the page's";
  EXPECT_TRUE(Viewer->Frame()->UndoTile()->Enabled());

  QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(PendingTexts().isEmpty());
  EXPECT_FALSE(Viewer->IsDirty());
  QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_Escape);
  EXPECT_FALSE(Viewer->isVisible()) << "Esc with nothing edited closes the window";
}

// On a plain and on a turned page, Duplicate copies the box under the mouse
// so that it appears 12 px right of and below the original on the screen.
TEST_F(ViewerEditFlowTest, DuplicateInTheContextMenuCopiesTheBoxUnderTheMouse) {
  for (const bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "turned page" : "plain page");
    Viewer->GoToPage(turned ? 1 : 0);
    if (turned) Viewer->PageView()->RotateCurrentPage();
    PressMode(mdText);
    TypeAt(QPoint(80, 120), QStringLiteral("Twice"));
    PressMode(mdArrow);
    const int original = static_cast<int>(Viewer->EditModes()->Edits().Blocks.size()) - 1;
    const int steps = Viewer->EditModes()->Edits().UndoCount();

    Viewer->PageMenu()->Prepare(QPoint(5, 5));  // beside the page: nothing to copy
    EXPECT_FALSE(PageMenuItem(msg::kDuplicate)->isVisible());
    Viewer->PageMenu()->Prepare(BoxCentre(original));
    ASSERT_TRUE(PageMenuItem(msg::kDuplicate)->isVisible());
    PageMenuItem(msg::kDuplicate)->trigger();

    const TPendingEdits &edits = Viewer->EditModes()->Edits();
    ASSERT_EQ(edits.Blocks.size(), original + 2);
    const int copy = original + 1;
    const QPointF moved = BoxCorner(copy) - BoxCorner(original);
    EXPECT_NEAR(moved.x(), 12, 1);
    EXPECT_NEAR(moved.y(), 12, 1);
    EXPECT_EQ(edits.SelBlocks, QList<int>{copy});
    EXPECT_EQ(edits.UndoCount(), steps + 1);
    QStringList copied;
    for (const TPdfTextItem &item : edits.Items)
      if (item.Block == copy + 1) copied << item.Text;
    EXPECT_EQ(copied, QStringList{QStringLiteral("Twice")});
  }
  QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Viewer->EditModes()->Edits().Blocks.size(), 3) << "undo takes the last copy away";
}

TEST_F(ViewerEditFlowTest, ContextMenuOpensOnThePageWithTheDocumentCommands) {
  PressMode(mdText);
  QTest::mouseClick(Viewer->PageView()->PageArea(), Qt::LeftButton, {}, Viewer->PageView()->ImagePos() + QPoint(80, 300));
  QTest::keyClicks(Edit(), QStringLiteral("Open"));
  const QPoint at = Viewer->PageView()->ImagePos() + QPoint(50, 50);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, Viewer->PageView()->PageArea()->mapToGlobal(at));
  QApplication::sendEvent(Viewer->PageView()->PageArea(), &event);
  ASSERT_TRUE(Viewer->PageMenu()->isVisible());
  Viewer->PageMenu()->hide();
  EXPECT_FALSE(Viewer->EditModes()->PageEditor()->Session()->Editing()) << "the menu works on finished text";
  EXPECT_EQ(PendingTexts(), QStringList{QStringLiteral("Open")});
  EXPECT_FALSE(PageMenuItem(msg::kDuplicate)->isVisible());
  EXPECT_FALSE(PageMenuItem(msg::kCopy)->isEnabled()) << "no text is selected";
  EXPECT_TRUE(PageMenuItem(msg::kPrint)->isEnabled());
  ASSERT_TRUE(PageMenuItem(msg::kRotatePage90)->isEnabled());
  PageMenuItem(msg::kRotatePage90)->trigger();
  EXPECT_EQ(Session->Pages().Items(0).Rotation, 90);
  EXPECT_TRUE(Viewer->IsDirty());
}

// Turning a page is an undo step: the pending text on it takes the new
// rotation, and undo puts back both the page and the clean state.
TEST_F(ViewerEditFlowTest, TurningAPageIsOneUndoStep) {
  PressMode(mdText);
  TypeAt(QPoint(80, 120), QStringLiteral("Upright"));
  PressMode(mdArrow);
  const int steps = Viewer->EditModes()->Edits().UndoCount();
  Viewer->PageView()->RotateCurrentPage();
  EXPECT_EQ(Viewer->EditModes()->Edits().UndoCount(), steps + 1);
  EXPECT_EQ(Viewer->EditModes()->Edits().Items.at(0).Rotation, 90);
  EXPECT_EQ(Viewer->EditModes()->Edits().Blocks.at(0).Rotation, 90);
  QTest::mouseClick(Viewer->Frame()->UndoTile()->Panel(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(Session->Pages().Items(0).Rotation, 0);
  EXPECT_EQ(Viewer->EditModes()->Edits().Items.at(0).Rotation, 0);
  EXPECT_EQ(Viewer->PageView()->ComposedImage().width() < Viewer->PageView()->ComposedImage().height(), true);
  QTest::mouseClick(Viewer->Frame()->UndoTile()->Panel(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(Viewer->EditModes()->Edits().Items.isEmpty());
  EXPECT_FALSE(Viewer->IsDirty());
  EXPECT_FALSE(Viewer->Frame()->UndoTile()->Enabled());
}

// Organizing pages that changed the list makes the document dirty; undoing
// that step makes it clean again (one dirty flag, kept by the undo step).
TEST_F(ViewerEditFlowTest, UndoingAnOrganizeStepLeavesTheDocumentClean) {
  std::function<void()> organize;
  organize = [this] { Session->Pages().DeletePage(0); };
  Viewer->AttachSession(Session.get(), organize);
  Viewer->Frame()->OrganizePages();
  EXPECT_EQ(Session->Pages().Count(), 1);
  EXPECT_TRUE(Viewer->IsDirty());
  EXPECT_TRUE(Viewer->windowTitle().startsWith(QStringLiteral("* ")));
  QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Session->Pages().Count(), 2);
  EXPECT_FALSE(Viewer->IsDirty());
  EXPECT_FALSE(Viewer->windowTitle().startsWith(QStringLiteral("* ")));
}

// A document whose pages were deleted and reordered in the organizer and
// that got a typed text is saved with its bookmarks, names, links, labels,
// metadata and tags following the pages; the viewer's bookmark list
// follows them too.
TEST_F(ViewerEditFlowTest, OrganizedAndTypedDocumentKeepsItsDocumentLevel) {
  std::function<void()> organize;
  organize = [this] {
    Session->Pages().DeletePage(1);
    Session->Pages().Move(3, 2);
  };
  Viewer->AttachSession(Session.get(), organize);
  const QString manual = OpenNew(QStringLiteral("manual.pdf"), BuildTaggedPdf("manual", 6));
  ASSERT_EQ(Viewer->EditModes()->Edits().Bookmarks.size(), 6);
  Viewer->Frame()->OrganizePages();
  QStringList marks;
  for (const TViewerBookmark &b : Viewer->EditModes()->Edits().Bookmarks) marks << QStringLiteral("%1@%2").arg(b.Title).arg(b.Page);
  EXPECT_EQ(marks, QStringList({"manual Chapter 1@0", "manual Chapter 2@1", "manual Chapter 3@2",
                                "manual Appendix@-1", "manual Appendix A@4"}));
  PressMode(mdText);
  TypeAt(QPoint(80, 120), QStringLiteral("Typed"));

  Target = Folder + QStringLiteral("/saved.pdf");
  Viewer->Frame()->RefreshMenu();
  Viewer->Frame()->MenuItem(msg::kSaveAs)->trigger();
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
  ExpectFactsOf(Target, TTaggedModel({{manual, "manual", 6}}, {{0, 0}, {0, 2}, {0, 4}, {0, 3}, {0, 5}}),
                QStringLiteral("organized and typed"));
  EXPECT_TRUE(QString::fromUtf8(RunProgram(QStringLiteral("pdftotext"), {Target, QStringLiteral("-")}).Output)
                  .contains(QStringLiteral("Typed")));
}

// A page with one text field, City, at 100..300 x 600..624.
QByteArray FormPdf() {
  return BuildClassicPdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DR << /Font << /Helv 5 0 R >> >> "
      "/DA (/Helv 0 Tf 0 g) >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [4 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (City) /Rect [100 600 300 624] /P 3 0 R /F 4 "
      "/DA (/Helv 14 Tf 0 g) >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  });
}

QString CityValue(TPdfDocument &doc) {
  const QString saved = NewTempDir() + QStringLiteral("/city.pdf");
  doc.SaveAs(saved);
  const TRunResult r = RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), saved});
  const QJsonArray fields = QJsonDocument::fromJson(r.Output).object()["acroform"].toObject()["fields"].toArray();
  return fields.isEmpty() ? QString() : fields[0].toObject()["value"].toString().remove(QStringLiteral("u:"));
}

// Ctrl+Z in a focused form field undoes the typing there first; the edits'
// own steps come after.
TEST_F(ViewerEditFlowTest, UndoGoesIntoAFocusedFormFieldFirst) {
  OpenNew(QStringLiteral("form.pdf"), FormPdf());
  PressMode(mdText);
  TypeAt(QPoint(80, 120), QStringLiteral("Pending"));
  PressMode(mdArrow);
  ASSERT_EQ(Viewer->EditModes()->Edits().UndoCount(), 1);
  TPdfDocument *doc = FocusFormField();
  ASSERT_NE(doc, nullptr);
  doc->FormChar(0, 'B', 0);
  ASSERT_TRUE(doc->FormCanUndo(0));

  QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(doc->FormCanUndo(0));
  EXPECT_TRUE(Viewer->EditModes()->Edits().FormDirty);
  EXPECT_EQ(PendingTexts(), QStringList{QStringLiteral("Pending")}) << "the edits were not undone";
  EXPECT_EQ(Viewer->EditModes()->Edits().UndoCount(), 2) << "the first form change is a step of its own";
  EXPECT_EQ(CityValue(*doc), QString());

  // Nothing left to undo in the field: the edits' steps follow.
  QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(Viewer->EditModes()->Edits().FormDirty);
  EXPECT_EQ(PendingTexts(), QStringList{QStringLiteral("Pending")});
  QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(PendingTexts().isEmpty());
}

// A redaction area selected in redaction mode stays selected after the
// mode is left; typing into a form field pressed afterwards edits the field
// and never deletes the area.
TEST_F(ViewerEditFlowTest, KeysTypedIntoAFieldNeverDeleteASelectedArea) {
  OpenNew(QStringLiteral("form.pdf"), FormPdf());
  const QPoint image = Viewer->PageView()->ImagePos();
  const auto onPage = [&](double x, double yDown) { return image + PageToScreen(Viewer->PageView()->View(), x, 842 - yDown); };
  PressMode(mdRedact);
  QTest::mousePress(Viewer->PageView()->PageArea(), Qt::LeftButton, {}, onPage(100, 400));
  QTest::mouseMove(Viewer->PageView()->PageArea(), onPage(250, 300));
  QTest::mouseRelease(Viewer->PageView()->PageArea(), Qt::LeftButton, {}, onPage(250, 300));
  QTest::mouseClick(Viewer->PageView()->PageArea(), Qt::LeftButton, {}, onPage(150, 350));
  ASSERT_EQ(Viewer->EditModes()->Edits().Redacts.size(), 1);
  ASSERT_EQ(Viewer->EditModes()->Edits().SelRedact, 0);
  PressMode(mdArrow);

  QTest::mouseClick(Viewer->PageView()->PageArea(), Qt::LeftButton, {}, onPage(200, 842 - 612));
  TPdfDocument *doc = Viewer->PageView()->ShownDocument();
  ASSERT_TRUE(doc && doc->FormFocused());
  QTest::keyClicks(Viewer->PageView()->PageArea(), QStringLiteral("ab"));
  QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_Backspace);
  EXPECT_EQ(Viewer->EditModes()->Edits().Redacts.size(), 1) << "the area is still marked";
  EXPECT_EQ(CityValue(*doc), QStringLiteral("a"));
}

// Two pages; a link at 100..300 x 700..740 on the first leads to the second.
QByteArray LinkPdf() {
  return BuildClassicPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [5 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
      "<< /Type /Annot /Subtype /Link /Rect [100 700 300 740] /Border [0 0 0] /Dest [4 0 R /Fit] >>",
  });
}

TEST_F(ViewerEditFlowTest, ALinkShowsTheHandAndAClickFollowsIt) {
  OpenNew(QStringLiteral("link.pdf"), LinkPdf());
  ASSERT_EQ(Session->Pages().Count(), 2);
  QWidget *area = Viewer->PageView()->PageArea();
  const QPoint onLink = PageToScreen(Viewer->PageView()->View(), 200, 720) + Viewer->PageView()->ImagePos();
  const QPoint offLink = PageToScreen(Viewer->PageView()->View(), 200, 500) + Viewer->PageView()->ImagePos();
  EXPECT_EQ(CursorAfterHover(area, onLink), Qt::PointingHandCursor);
  EXPECT_EQ(CursorAfterHover(area, offLink), Qt::ArrowCursor);
  QTest::mouseClick(area, Qt::LeftButton, {}, offLink);
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 0);
  QTest::mouseClick(area, Qt::LeftButton, {}, onLink);
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 1);
}


// A form value changed in the window is written into the saved file (the
// values go through a file of their own, the source stays as it was).
TEST_F(ViewerEditFlowTest, FormValuesAreSavedWithTheDocument) {
  OpenNew(QStringLiteral("form.pdf"), FormPdf());
  TPdfDocument *doc = FocusFormField();
  ASSERT_NE(doc, nullptr);
  for (QChar c : QStringLiteral("Brno")) doc->FormChar(0, c.unicode(), 0);
  QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_Z, Qt::ControlModifier);
  ASSERT_TRUE(Viewer->EditModes()->Edits().FormDirty);
  ASSERT_TRUE(Viewer->IsDirty());

  Target = Folder + QStringLiteral("/filled.pdf");
  Viewer->Frame()->RefreshMenu();
  Viewer->Frame()->MenuItem(msg::kSaveAs)->trigger();
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
  ASSERT_TRUE(QFile::exists(Target));
  EXPECT_FALSE(Viewer->IsDirty());
  EXPECT_FALSE(Viewer->EditModes()->Edits().FormDirty);
  TPdfDocument saved(Target, QString());
  EXPECT_EQ(CityValue(saved), QStringLiteral("Brn"));
  EXPECT_EQ(ReadAll(Folder + QStringLiteral("/form.pdf")), FormPdf()) << "the source stays as it was";
}

// Printing and protecting work on whole pages: the text typed on the page
// is written into them first.
TEST_F(ViewerEditFlowTest, PrintingAndProtectingWriteThePendingTextFirst) {
  QString handed;
  const auto record = [this, &handed] { handed = Session->Pages().Items(0).SourceFile; };
  Session->PrintPages = [record](int) {
    record();
    return TDocResult::Cancelled();
  };
  Session->AskSecurity = [record](TSecurityChoice &) {
    record();
    return false;
  };
  PressMode(mdText);
  for (const int service : {28, 301}) {
    SCOPED_TRACE(service);
    const QString before = Session->Pages().Items(0).SourceFile;
    handed.clear();
    TypeAt(QPoint(80, 120), QStringLiteral("Printed"));
    Viewer->Frame()->RefreshMenu();
    Viewer->Frame()->MenuItem(service)->trigger();
    ASSERT_FALSE(handed.isEmpty());
    EXPECT_NE(handed, before);
    EXPECT_TRUE(PendingTexts().isEmpty());
    TPdfDocument written(handed, QString());
    EXPECT_EQ(written.FindText(0, QStringLiteral("Printed")).size(), 1);
  }
}


// The hint follows the window's width; as the window narrows its font
// shrinks so that the whole text stays in the bar's 32 pixels, down to a
// smallest size (the tooltip then has the whole text).
TEST_F(ViewerEditFlowTest, TheHintShrinksItsFontToKeepItsWholeText) {
  PressMode(mdText);
  QLabel *hint = Viewer->EditModes()->HintLabel();
  const auto textHeight = [hint] {
    return QFontMetrics(hint->font())
        .boundingRect(QRect(0, 0, hint->width(), 1000), Qt::TextWordWrap, hint->text())
        .height();
  };
  const auto fontSize = [](const QFont &f) { return f.pointSizeF() > 0 ? f.pointSizeF() : f.pixelSize(); };
  const double normal = fontSize(Viewer->font());
  int lastWidth = 1 << 20;
  double lastSize = normal;
  bool shrunk = false;
  double widest = 0;
  for (const int windowWidth : {1800, 1500, 1300, 1200, 1100, 1000, 900}) {
    SCOPED_TRACE(windowWidth);
    Viewer->resize(windowWidth, 700);
    QApplication::processEvents();
    const double size = fontSize(hint->font());
    EXPECT_LT(hint->width(), lastWidth);
    EXPECT_LE(size, lastSize);
    const bool smallest = size <= 9 || (Viewer->font().pointSizeF() > 0 && size <= 7);
    if (!smallest) {
      EXPECT_LE(textHeight(), hint->height());
    }
    shrunk = shrunk || size < normal;
    if (widest == 0) widest = size;
    lastWidth = hint->width();
    lastSize = size;
  }
  EXPECT_TRUE(shrunk);
  EXPECT_LT(lastSize, widest);
  EXPECT_EQ(hint->toolTip(), MsgText(msg::kClickOnPageStart));
  Viewer->resize(1800, 700);
  QApplication::processEvents();
  EXPECT_EQ(fontSize(hint->font()), widest) << "the font grows back";
}


// The pages are saved through a fresh assembly, which has no outline: the
// document's own outline is written back, with and without edits.
TEST_F(ViewerEditFlowTest, SavingKeepsTheDocumentsOutline) {
  const QString file = OpenNew(QStringLiteral("outline.pdf"), OutlinePdf());
  const QByteArray original = OutlinePdf();
  ASSERT_EQ(Session->Pages().Count(), 2);
  for (const bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "with typed text" : "without edits");
    if (typed) {
      PressMode(mdText);
      TypeAt(QPoint(80, 120), QStringLiteral("Marked"));
    }
    Target = Folder + (typed ? QStringLiteral("/typed.pdf") : QStringLiteral("/plain.pdf"));
    Viewer->Frame()->RefreshMenu();
    Viewer->Frame()->MenuItem(msg::kSaveAs)->trigger();
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
    EXPECT_EQ(RunProgram(QpdfPath(), {QStringLiteral("--check"), Target}).ExitCode, 0);
    TPdfDocument saved(Target, QString());
    const QList<TPdfOutlineItem> outline = saved.Outline();
    ASSERT_EQ(outline.size(), 2);
    EXPECT_EQ(outline[0].Title, QStringLiteral("Kapitola 1"));
    EXPECT_EQ(outline[0].Page, 0);
    EXPECT_EQ(outline[1].Title, QStringLiteral("Kapitola 2"));
    EXPECT_EQ(outline[1].Page, 1);
    EXPECT_EQ(saved.FindText(0, QStringLiteral("Marked")).size(), typed ? 1 : 0);
  }
  // Ctrl+S onto the file just saved: the result opens with both texts once
  // and still has the outline.
  ASSERT_EQ(Session->Pages().DocFile(), Target);
  TypeAt(QPoint(80, 500), QStringLiteral("Again"));
  QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
  EXPECT_FALSE(Viewer->IsDirty());
  EXPECT_EQ(RunProgram(QpdfPath(), {QStringLiteral("--check"), Target}).ExitCode, 0);
  TPdfDocument again(Target, QString());
  EXPECT_EQ(again.FindText(0, QStringLiteral("Marked")).size(), 1);
  EXPECT_EQ(again.FindText(0, QStringLiteral("Again")).size(), 1);
  EXPECT_EQ(again.Outline().size(), 2);
  EXPECT_EQ(ReadAll(file), original) << "the opened file is never written in place";
}

// Text typed on the first page of a document whose pages share their
// resource dictionaries: after the save every page still finds what it
// names, and the pages not written look as before.
TEST_F(ViewerEditFlowTest, SavingAnEditKeepsTheResourcesOtherPagesShare) {
  const QString file = OpenNew(QStringLiteral("shared.pdf"), BuildSharedResourcePdf(3));
  ASSERT_EQ(Session->Pages().Count(), 3);
  PressMode(mdText);
  TypeAt(QPoint(80, 120), QStringLiteral("Typed"));
  Target = Folder + QStringLiteral("/typed.pdf");
  Viewer->Frame()->RefreshMenu();
  Viewer->Frame()->MenuItem(msg::kSaveAs)->trigger();
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
  EXPECT_EQ(TPdfDocument(Target, QString()).FindText(0, QStringLiteral("Typed")).size(), 1);
  EXPECT_EQ(MissingResources(Target), QStringList());
  EXPECT_EQ(ReaderComplaints(Target), QStringList());
  for (const int page : {2, 3}) EXPECT_EQ(PopplerPage(Target, page), PopplerPage(file, page)) << page;
}

}  // namespace
