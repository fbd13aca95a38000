// Typing, keys, the wheel and zoom in the real viewer window: text typed
// into the open editor stays on its page and at its place whatever changes
// the view, the selection of text boxes ends with their page, and the keys
// and the wheel do what a desktop reader does.

#include "ViewerWindowFixture.h"
#include "uViewerFrame.h"
#include "uPageScroller.h"
#include "uSearchBar.h"

#include "uEditModesPart.h"
#include "uMsgIds.h"
#include "uSettings.h"
#include "uModeBar.h"
#include "uTextOptions.h"

#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>

#include <functional>

using namespace korvane::test;

namespace {

class ViewerInteractionTest : public TViewerWindowTest {
protected:
  // A click in write mode at a point of page 1 and the text; the editor
  // stays open.
  void StartTyping(QPoint imagePoint, const QString &text) {
    if (Viewer->EditModes()->PageEditor()->Modes.Mode() != emWrite) PressMode(mdText);
    QTest::mouseClick(Viewer->PageView()->PageArea(), Qt::LeftButton, {}, Viewer->PageView()->ImagePos() + imagePoint);
    ASSERT_TRUE(Viewer->EditModes()->PageEditor()->Session()->Editing());
    QTest::keyClicks(Edit(), text);
  }
  // The single pending line with this text (a failure when there is none).
  TPdfTextItem Line(const QString &text) const {
    for (const TPdfTextItem &item : Viewer->EditModes()->Edits().Items)
      if (item.Text == text) return item;
    ADD_FAILURE() << "no pending line " << text.toStdString();
    return {};
  }
  void Wheel(QPoint angle, QPoint pixels = {}, Qt::KeyboardModifiers mods = Qt::NoModifier,
             QPointF at = QPointF(50, 50)) {
    QWheelEvent wheel(at, Viewer->PageView()->PageArea()->mapToGlobal(at), pixels, angle, Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(Viewer->PageView()->PageArea(), &wheel);
  }
};

// Every change of the view finishes the editor first: the text is kept on
// the page it was typed on, at the place it was typed, whatever the page
// shown and the zoom are afterwards.
TEST_F(ViewerInteractionTest, ChangingTheViewFinishesTheEditorWhereTheTextWasTyped) {
  const struct {
    const char *Name;
    std::function<void(TViewerForm &)> Before, Change;
  } changes[] = {
      {"next page", nullptr, [](TViewerForm &v) { v.PageView()->NextPage(); }},
      {"go to page", nullptr, [](TViewerForm &v) { v.GoToPage(1); }},
      {"zoom 150 %", nullptr, [](TViewerForm &v) { v.PageView()->Scroller()->SetZoom(150); }},
      {"zoom in", nullptr, [](TViewerForm &v) { v.PageView()->Scroller()->ZoomIn(); }},
      {"zoom out", nullptr, [](TViewerForm &v) { v.PageView()->Scroller()->ZoomOut(); }},
      {"fit page", nullptr, [](TViewerForm &v) { v.PageView()->Scroller()->FitPage(); }},
      {"fit width", [](TViewerForm &v) { v.PageView()->Scroller()->SetZoom(60); }, [](TViewerForm &v) { v.PageView()->Scroller()->FitWidth(); }},
      {"two-page view", nullptr, [](TViewerForm &v) { v.PageView()->Scroller()->ToggleTwoPage(); }},
      {"window resized", nullptr, [](TViewerForm &v) { v.resize(v.width() + 120, v.height() + 40); }},
  };
  for (const auto &c : changes) {
    SCOPED_TRACE(c.Name);
    if (c.Before) c.Before(*Viewer);
    // Where the text lands when it is finished with Enter.
    StartTyping(QPoint(80, 120), QStringLiteral("Here"));
    QTest::keyClick(Edit(), Qt::Key_Return);
    const TPdfTextItem expected = Line(QStringLiteral("Here"));
    QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(Viewer->EditModes()->Edits().Items.isEmpty());

    StartTyping(QPoint(80, 120), QStringLiteral("Here"));
    c.Change(*Viewer);
    QApplication::processEvents();
    EXPECT_FALSE(Viewer->EditModes()->PageEditor()->Session()->Editing());
    ASSERT_EQ(Viewer->EditModes()->Edits().Items.size(), 1);
    const TPdfTextItem item = Viewer->EditModes()->Edits().Items[0];
    EXPECT_EQ(item.PageIndex, 0);
    EXPECT_NEAR(item.X, expected.X, 0.5);
    EXPECT_NEAR(item.Y, expected.Y, 0.5);
    EXPECT_NEAR(item.FontSize, expected.FontSize, 0.1);
    // Back to the starting view for the next case.
    QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(Viewer->EditModes()->Edits().Items.isEmpty());
    if (Viewer->PageView()->Navigator().DualPage()) Viewer->PageView()->Scroller()->ToggleTwoPage();
    Viewer->resize(1000, 700);
    Viewer->PageView()->Scroller()->FitWidth();
    Viewer->GoToPage(0);
  }
}

// The text typed on page 1 before Next stays on page 1 of the saved file,
// and text typed before a zoom is written where it was typed.
TEST_F(ViewerInteractionTest, TextTypedBeforeNextAndZoomIsSavedWhereItWasTyped) {
  StartTyping(QPoint(80, 120), QStringLiteral("Prvni"));
  QTest::mouseClick(Viewer->Frame()->SideTiles()[1]->Panel(), Qt::LeftButton, {}, QPoint(5, 5));  // next page
  ASSERT_EQ(Viewer->PageView()->PageIndex(), 1);
  StartTyping(QPoint(200, 300), QStringLiteral("Druha"));
  const TPageView typedAt = Viewer->PageView()->View();
  const QPoint click = QPoint(200, 300);
  Viewer->PageView()->Scroller()->SetZoom(150);
  const TPdfTextItem first = Line(QStringLiteral("Prvni")), second = Line(QStringLiteral("Druha"));
  EXPECT_EQ(first.PageIndex, 0);
  EXPECT_EQ(second.PageIndex, 1);
  // The text starts near the clicked point of the page as it was shown.
  const TPointF clicked = ScreenToPage(typedAt, click.x(), click.y());
  EXPECT_NEAR(second.X, clicked.X, 8);
  EXPECT_NEAR(second.Y, clicked.Y, 20);

  Target = Folder + QStringLiteral("/typed.pdf");
  Viewer->Frame()->RefreshMenu();
  Viewer->Frame()->MenuItem(msg::kSaveAs)->trigger();
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
  TPdfDocument saved(Target, QString());
  for (const TPdfTextItem &item : {first, second}) {
    SCOPED_TRACE(item.Text.toStdString());
    const int other = 1 - item.PageIndex;
    EXPECT_TRUE(saved.FindText(other, item.Text).isEmpty());
    const QList<TRectF> found = saved.FindText(item.PageIndex, item.Text);
    ASSERT_EQ(found.size(), 1);
    EXPECT_NEAR(found[0].Left, item.X, 3);
    EXPECT_LE(std::min(found[0].Top, found[0].Bottom), item.Y + 1);
    EXPECT_GE(std::max(found[0].Top, found[0].Bottom), item.Y);
  }
}

// Boxes selected on one page are no longer selected once another page is
// shown: the arrows turn pages and Delete leaves the boxes alone.
TEST_F(ViewerInteractionTest, APageChangeEndsTheSelectionOfTextBoxes) {
  StartTyping(QPoint(80, 120), QStringLiteral("Vybrany"));
  QTest::keyClick(Edit(), Qt::Key_Return);
  PressMode(mdArrow);
  ASSERT_EQ(Viewer->EditModes()->Edits().SelBlocks, QList<int>{0});
  const TPdfTextItem placed = Line(QStringLiteral("Vybrany"));
  const struct {
    int Key;
    int Page;
  } keys[] = {{Qt::Key_PageDown, 1}, {Qt::Key_Left, 0}, {Qt::Key_Right, 1}, {Qt::Key_Delete, 1}, {Qt::Key_Left, 0}};
  for (const auto &k : keys) {
    QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key(k.Key));
    EXPECT_EQ(Viewer->PageView()->PageIndex(), k.Page) << QKeySequence(k.Key).toString().toStdString();
    EXPECT_TRUE(Viewer->EditModes()->Edits().SelBlocks.isEmpty());
  }
  ASSERT_EQ(Viewer->EditModes()->Edits().Blocks.size(), 1);
  EXPECT_EQ(Line(QStringLiteral("Vybrany")).X, placed.X) << "nothing was nudged";
}

// Opening another document or closing the window with the first text still
// in the editor asks whether to save it; Yes writes it into the file.
TEST_F(ViewerInteractionTest, OpeningOrClosingWithTheEditorOpenAsksToSaveTheText) {
  const QString other = Folder + QStringLiteral("/other.pdf");
  WriteAll(other, MakeSimplePdf(1, 595, 842));
  Session->Settings().AddRecentFile(other);
  const struct {
    const char *Name;
    std::function<void()> Leave;
  } ways[] = {
      {"open", [&] { Viewer->OpenDocument(other); }},
      {"recent file",
       [&] {
         Viewer->Frame()->RefreshMenu();
         ASSERT_FALSE(Viewer->Frame()->RecentMenu()->actions().isEmpty());
         Viewer->Frame()->RecentMenu()->actions().first()->trigger();
       }},
      {"drop",
       [&] {
         QMimeData data;
         data.setUrls({QUrl::fromLocalFile(other)});
         // A drop goes to the widget the drag entered.
         QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(Viewer.get(), &enter);
         QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(Viewer.get(), &drop);
       }},
      {"close", [&] { Viewer->close(); }},
      {"Ctrl+W", [&] { QTest::keyClick(Edit(), Qt::Key_W, Qt::ControlModifier); }},
      {"Ctrl+Q", [&] { QTest::keyClick(Edit(), Qt::Key_Q, Qt::ControlModifier); }},
  };
  int n = 0;
  for (const auto &w : ways) {
    SCOPED_TRACE(w.Name);
    const QString text = QStringLiteral("Rozepsano%1").arg(++n);
    const QString file = Folder + QStringLiteral("/doc%1.pdf").arg(n);
    WriteAll(file, MakeSimplePdf(2, 595, 842));
    Viewer->OpenDocument(file);
    ASSERT_EQ(Session->Pages().DocFile(), file);
    Viewer->show();
    ActivateViewer();
    Messages.clear();
    StartTyping(QPoint(80, 120), text);
    Viewer->AskMsg = [this](const QString &question, TMsgDlgType, TMsgDlgButtons) {
      Messages.append(question);
      return int(mrYes);
    };
    w.Leave();
    Viewer->AskMsg = [this](const QString &question, TMsgDlgType, TMsgDlgButtons) {
      Messages.append(question);
      return int(mrOk);
    };
    EXPECT_EQ(Messages.value(0), MsgText(msg::kSaveChanges));
    const QString saved = QString::fromUtf8(RunProgram(QStringLiteral("pdftotext"), {file, QStringLiteral("-")}).Output);
    EXPECT_TRUE(saved.contains(text)) << saved.toStdString();
  }
}

// Ctrl+W closes the document and Ctrl+Q the program, from the page and from
// the search box; unsaved changes are asked about first, and Cancel keeps
// everything as it was.
TEST_F(ViewerInteractionTest, CtrlWClosesTheDocumentAndCtrlQQuitsAfterAskingAboutChanges) {
  int answer = mrCancel;
  Viewer->AskMsg = [&](const QString &question, TMsgDlgType, TMsgDlgButtons) {
    Messages.append(question);
    return answer;
  };
  for (const Qt::Key key : {Qt::Key_W, Qt::Key_Q}) {
    SCOPED_TRACE(key == Qt::Key_W ? "Ctrl+W" : "Ctrl+Q");
    Viewer->OpenDocument(Source);
    Viewer->show();
    ActivateViewer();
    PressMode(mdText);
    TypeAt(QPoint(80, 120), QStringLiteral("Rozepsano"));
    PressMode(mdArrow);
    ASSERT_TRUE(Viewer->IsDirty());
    Messages.clear();
    answer = mrCancel;
    QTest::keyClick(Viewer->SearchBar()->Edit(), key, Qt::ControlModifier);
    EXPECT_EQ(Messages, QStringList{MsgText(msg::kSaveChanges)});
    EXPECT_TRUE(Viewer->isVisible());
    EXPECT_EQ(Session->Pages().Count(), 2) << "cancelled: the document stays, with its edits";
    EXPECT_TRUE(Viewer->IsDirty());
    answer = mrNo;
    QTest::keyClick(Viewer->PageView()->PageArea(), key, Qt::ControlModifier);
    if (key == Qt::Key_W) {
      EXPECT_EQ(Session->Pages().Count(), 0);
      EXPECT_TRUE(Viewer->isVisible());
      EXPECT_TRUE(Viewer->PageView()->EmptyPanel()->isVisible());
      EXPECT_FALSE(Viewer->IsDirty());
      EXPECT_EQ(ReadAll(Source), MakeSimplePdf(2, 595, 842)) << "not saved";
    } else {
      EXPECT_FALSE(Viewer->isVisible()) << "the main window closed: the program ends";
    }
  }
}

// Wheel events of every kind scroll the page view in proportion to the turn
// (90 px a notch); at the bottom of a page a whole notch's worth turns it.
TEST_F(ViewerInteractionTest, WheelScrollsThePageViewInProportionToTheTurn) {
  Viewer->PageView()->Scroller()->FitWidth();
  QScrollBar *bar = Viewer->PageView()->VerticalScrollBar();
  const int extent = Viewer->PageView()->Layout().Extent(0);
  ASSERT_GT(extent, 400) << "the fitted page is taller than the view";
  const struct {
    const char *Name;
    QPoint Angle, Pixels;
    int Events, From, To, Page;
  } cases[] = {
      {"one notch", {0, -120}, {}, 1, 100, 190, 0},
      {"eighths of a notch", {0, -15}, {}, 8, 100, 190, 0},
      {"a single eighth", {0, -15}, {}, 1, 100, 111, 0},
      {"touchpad pixels", {0, -120}, {0, -7}, 3, 100, 121, 0},
      {"up by pixels", {0, 120}, {0, 40}, 1, 100, 60, 0},
      {"stops at the bottom of the page", {0, -120}, {}, 1, extent - 30, extent - 1, 0},
      {"eighths wait at the bottom", {0, -15}, {}, 7, extent - 1, extent - 1, 0},
      {"a notch's worth turns the page", {0, -15}, {}, 8, extent - 1, extent, 1},
      {"eighths wait at the top", {0, 15}, {}, 7, extent, extent, 1},
      {"back to the first page", {0, 120}, {}, 1, extent, extent - 1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    bar->setValue(c.From);
    Wheel(QPoint(0, -c.Angle.y()), {});  // the other way: drops what was left
    Wheel(QPoint(0, c.Angle.y()), {});
    bar->setValue(c.From);
    for (int i = 0; i < c.Events; ++i) Wheel(c.Angle, c.Pixels);
    EXPECT_EQ(bar->value(), c.To);
    EXPECT_EQ(Viewer->PageView()->PageIndex(), c.Page);
  }
}

// At 300 % the page is wider than the view: the horizontal wheel moves it
// sideways, the vertical one does not.
TEST_F(ViewerInteractionTest, HorizontalWheelScrollsSideways) {
  Viewer->PageView()->Scroller()->SetZoom(300);
  const QPoint start = Viewer->PageView()->ImagePos();
  Wheel(QPoint(-120, 0));
  EXPECT_EQ(Viewer->PageView()->ImagePos(), start - QPoint(90, 0));
  Wheel(QPoint(60, 0));
  EXPECT_EQ(Viewer->PageView()->ImagePos(), start - QPoint(45, 0));
}

// Ctrl with the wheel zooms by the turn and keeps the point under the
// mouse where it was.
TEST_F(ViewerInteractionTest, CtrlWheelZoomsAroundThePointUnderTheMouse) {
  const struct {
    const char *Name;
    int Zoom;
    QPoint Angle;
    int Events;
    QPoint Mouse;  // page-area pixels
    double Factor;
  } cases[] = {
      {"a notch in", 100, {0, 120}, 1, {600, 400}, 1.25},
      {"a notch out", 200, {0, -120}, 1, {600, 200}, 1 / 1.25},
      {"eighths in", 100, {0, 15}, 8, {500, 300}, 1.25},
      {"at the right edge", 120, {0, 120}, 1, {800, 500}, 1.25},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    Viewer->PageView()->Scroller()->SetZoom(c.Zoom);
    Viewer->PageView()->VerticalScrollBar()->setValue(Viewer->PageView()->Layout().Offset(0) + 150);
    Wheel(QPoint(-240, 0));  // sideways where the page is wider than the view
    const int before = Viewer->PageView()->ZoomPercent();
    const QPoint inImage = c.Mouse - Viewer->PageView()->ImagePos();
    ASSERT_TRUE(QRect(QPoint(0, 0), PixelSize(Viewer->PageView()->View())).contains(inImage));
    const TPointF point = ScreenToPage(Viewer->PageView()->View(), inImage.x(), inImage.y());
    for (int i = 0; i < c.Events; ++i) Wheel(c.Angle, {}, Qt::ControlModifier, c.Mouse);
    EXPECT_NEAR(Viewer->PageView()->ZoomPercent(), before * c.Factor, 8 + 0.01 * before);
    const QPoint now = PageToScreen(Viewer->PageView()->View(), point.X, point.Y) + Viewer->PageView()->ImagePos();
    // Each step rounds to whole pixels.
    EXPECT_NEAR(now.x(), c.Mouse.x(), 1 + c.Events / 2);
    EXPECT_NEAR(now.y(), c.Mouse.y(), 1 + c.Events / 2);
    EXPECT_TRUE(Viewer->PageView()->Scroller()->ZoomBox()->isVisible());
  }
}

// The reading keys: Up and Down scroll by a line, Space and Shift+Space by
// a screen, Ctrl with plus, minus and 0 zoom, Ctrl+Home and Ctrl+End go to
// the first and last page; the keys of before keep their meaning.
TEST_F(ViewerInteractionTest, ReadingKeys) {
  Viewer->PageView()->Scroller()->FitWidth();  // a page taller than the view, shorter than two screens
  QScrollBar *bar = Viewer->PageView()->VerticalScrollBar();
  const int screen = Viewer->PageView()->PageArea()->height() - 40;
  const int fitted = Viewer->PageView()->ZoomPercent();
  // Space stops at the bottom of the page before it turns it.
  const int spaced = std::min(90 + screen, Viewer->PageView()->Layout().Extent(0) - 1);
  const struct {
    int Key;
    Qt::KeyboardModifiers Mods;
    int Position, Page, Zoom;  // -1: not checked
  } steps[] = {
      {Qt::Key_Down, Qt::NoModifier, 90, 0, fitted},
      {Qt::Key_Down, Qt::NoModifier, 180, 0, fitted},
      {Qt::Key_Up, Qt::NoModifier, 90, 0, fitted},
      {Qt::Key_Space, Qt::NoModifier, spaced, 0, fitted},
      {Qt::Key_Space, Qt::NoModifier, spaced + 1, 1, fitted},
      {Qt::Key_Space, Qt::ShiftModifier, spaced, 0, fitted},
      {Qt::Key_Space, Qt::ShiftModifier, std::max(0, spaced - screen), 0, fitted},
      {Qt::Key_End, Qt::ControlModifier, -1, 1, fitted},
      {Qt::Key_Home, Qt::ControlModifier, 0, 0, fitted},
      {Qt::Key_Plus, Qt::ControlModifier, -1, 0, RoundEven(fitted * 1.25)},
      {Qt::Key_Minus, Qt::ControlModifier, -1, 0, fitted},
      {Qt::Key_0, Qt::ControlModifier, -1, 0, 100},
      {Qt::Key_Equal, Qt::ControlModifier, -1, 0, 125},
      {Qt::Key_Plus, Qt::NoModifier, -1, 0, 156},
      {Qt::Key_Right, Qt::NoModifier, -1, 1, 156},
      {Qt::Key_Left, Qt::NoModifier, -1, 0, 156},
      {Qt::Key_PageDown, Qt::NoModifier, -1, 1, 156},
  };
  int n = 0;
  for (const auto &s : steps) {
    SCOPED_TRACE(n++);
    QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key(s.Key), s.Mods);
    if (s.Position >= 0) {
      EXPECT_EQ(bar->value(), s.Position);
    }
    EXPECT_EQ(Viewer->PageView()->PageIndex(), s.Page);
    EXPECT_EQ(Viewer->PageView()->ZoomPercent(), s.Zoom);
  }
  // A selected text box takes the arrows.
  StartTyping(QPoint(80, 120), QStringLiteral("Posun"));
  QTest::keyClick(Edit(), Qt::Key_Return);
  const int position = bar->value();
  const double y = Line(QStringLiteral("Posun")).Y;
  QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_Down);
  EXPECT_EQ(bar->value(), position);
  EXPECT_LT(Line(QStringLiteral("Posun")).Y, y);
}

// A zoom chosen by the user stays after the organizer, whether it changed
// the pages or not; fit page and fit width fit the page again.
TEST_F(ViewerInteractionTest, TheZoomStaysAfterOrganizingPages) {
  const struct {
    const char *Name;
    std::function<void(TViewerForm &)> View;
    bool ChangePages;
    std::function<void(TViewerForm &)> Check;
  } cases[] = {
      {"150 %, unchanged pages", [](TViewerForm &v) { v.PageView()->Scroller()->SetZoom(150); }, false,
       [](TViewerForm &v) { EXPECT_EQ(v.PageView()->ZoomPercent(), 150); }},
      {"150 %, a page turned", [](TViewerForm &v) { v.PageView()->Scroller()->SetZoom(150); }, true,
       [](TViewerForm &v) { EXPECT_EQ(v.PageView()->ZoomPercent(), 150); }},
      {"fit page", [](TViewerForm &v) { v.PageView()->Scroller()->FitPage(); }, true, [](TViewerForm &v) { EXPECT_TRUE(v.PageView()->Navigator().FitPage()); }},
      {"fit width", [](TViewerForm &v) { v.PageView()->Scroller()->FitWidth(); }, true,
       [](TViewerForm &v) { EXPECT_EQ(v.PageView()->Navigator().PageWidth(), ViewWidth(v.PageView()->PageArea()->width(), false)); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::function<void()> organize;
    const bool change = c.ChangePages;
    organize = [this, change] {
      if (change) Session->Pages().RotatePage(0, 90);
    };
    Viewer->AttachSession(Session.get(), organize);
    c.View(*Viewer);
    Viewer->Frame()->OrganizePages();
    c.Check(*Viewer);
  }
}

// Leaving full screen in a text mode brings the option bar back; widening
// the mode bar or the window refits a fitted page into the page area.
TEST_F(ViewerInteractionTest, BarsAndFittedPagesFollowTheFrame) {
  PressMode(mdText);
  ASSERT_TRUE(Viewer->EditModes()->TextOptions()->isVisible());
  QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_F11);
  EXPECT_FALSE(Viewer->EditModes()->TextOptions()->isVisible());
  QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_F11);
  EXPECT_TRUE(Viewer->EditModes()->TextOptions()->isVisible());
  EXPECT_FALSE(Viewer->EditModes()->HintText().isEmpty());
  PressMode(mdArrow);

  const struct {
    const char *Name;
    std::function<void(TViewerForm &)> Fit;
    std::function<void(TViewerForm &)> Change;
  } cases[] = {
      {"fit width, mode bar widened", [](TViewerForm &v) { v.PageView()->Scroller()->FitWidth(); },
       [](TViewerForm &v) { QTest::mouseClick(v.EditModes()->ModeBar()->ToggleTile()->Panel(), Qt::LeftButton, {}, QPoint(5, 5)); }},
      {"fit width, window narrowed", [](TViewerForm &v) { v.PageView()->Scroller()->FitWidth(); },
       [](TViewerForm &v) { v.resize(v.width() - 150, v.height()); }},
      {"fit page, mode bar widened", [](TViewerForm &v) { v.PageView()->Scroller()->FitPage(); },
       [](TViewerForm &v) { QTest::mouseClick(v.EditModes()->ModeBar()->ToggleTile()->Panel(), Qt::LeftButton, {}, QPoint(5, 5)); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    Viewer->resize(1000, 700);
    if (Viewer->EditModes()->ModeBar()->Wide())
      QTest::mouseClick(Viewer->EditModes()->ModeBar()->ToggleTile()->Panel(), Qt::LeftButton, {}, QPoint(5, 5));
    QApplication::processEvents();
    c.Fit(*Viewer);
    const int before = Viewer->PageView()->ComposedImage().width();
    c.Change(*Viewer);
    QApplication::processEvents();
    const int area = Viewer->PageView()->PageArea()->width();
    EXPECT_LE(Viewer->PageView()->ComposedImage().width(), ViewWidth(area, false));
    // A page fitted whole is as high as the view: its width need not change.
    EXPECT_LE(Viewer->PageView()->ComposedImage().width(), before);
    if (!Viewer->PageView()->Navigator().FitPage()) {
      EXPECT_EQ(Viewer->PageView()->ComposedImage().width(), ViewWidth(area, false));
    }
    EXPECT_GE(Viewer->PageView()->ImagePos().x(), 0);
    EXPECT_LE(Viewer->PageView()->ImagePos().x() + Viewer->PageView()->ComposedImage().width(), area);
  }
}

// A press beside the page ends every mode and keeps what was typed; in
// text-box mode it draws no rubber band off the page.
TEST_F(ViewerInteractionTest, APressBesideThePageReturnsToArrowMode) {
  const QPoint beside(4, 4);
  ASSERT_GT(Viewer->PageView()->ImagePos().x(), beside.x());
  const struct {
    const char *Name;
    TModeTile Tile;
    bool Typing;
  } cases[] = {{"write text", mdText, false}, {"writing", mdText, true}, {"text box", mdTextBox, false},
               {"handwritten", mdHandwritten, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    PressMode(c.Tile);
    ASSERT_NE(Viewer->EditModes()->PageEditor()->Modes.Mode(), emArrow);
    if (c.Typing) StartTyping(QPoint(80, 120), QStringLiteral("Zustane"));
    QTest::mousePress(Viewer->PageView()->PageArea(), Qt::LeftButton, {}, beside);
    QTest::mouseMove(Viewer->PageView()->PageArea(), beside + QPoint(200, 200));
    EXPECT_TRUE(Viewer->EditModes()->PageEditor()->RubberBand().isEmpty());
    QTest::mouseRelease(Viewer->PageView()->PageArea(), Qt::LeftButton, {}, beside + QPoint(200, 200));
    EXPECT_EQ(Viewer->EditModes()->PageEditor()->Modes.Mode(), emArrow);
    EXPECT_FALSE(Viewer->EditModes()->PageEditor()->Session()->Editing());
    if (c.Typing) {
      EXPECT_TRUE(PendingTexts().contains(QStringLiteral("Zustane")));
    }
  }
}

// Without a document the tiles that need one are disabled and their hints
// say why; a document enables them, and the first page says why Previous
// is off.
TEST(ViewerWithoutDocumentTest, TilesNeedingADocumentAreDisabledAndSayWhy) {
  EnsureApp();
  const QString folder = NewTempDir();
  TDocumentSession session;
  TViewerForm viewer;
  InstallSessionRoutes(session, &viewer);
  viewer.AskMsg = [](const QString &, TMsgDlgType, TMsgDlgButtons) { return int(mrNo); };
  viewer.AttachSession(&session, [] {});  // an organizer that changes nothing
  viewer.show();
  QList<TTile *> tiles = viewer.Frame()->SideTiles();
  tiles << viewer.Frame()->OrganizeTile() << viewer.Frame()->PrintTile() << viewer.SearchBar()->FindNextTile();
  for (int i = 0; i < kModeTileCount; ++i) tiles << viewer.EditModes()->ModeBar()->Tile(TModeTile(i));
  for (TTile *tile : tiles) {
    EXPECT_FALSE(tile->Enabled()) << tile->Panel()->toolTip().toStdString();
    EXPECT_TRUE(tile->Panel()->toolTip().endsWith(MsgText(msg::kOpenPdfDocumentFirst)))
        << tile->Panel()->toolTip().toStdString();
  }
  QTest::mouseClick(viewer.EditModes()->ModeBar()->Tile(mdText)->Panel(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(viewer.EditModes()->PageEditor()->Modes.Mode(), emArrow);

  viewer.OpenDocument(WritePdf(folder, QStringLiteral("three.pdf"), 3));
  for (TTile *tile : {viewer.Frame()->SideTiles()[1], viewer.Frame()->OrganizeTile(), viewer.EditModes()->ModeBar()->Tile(mdText)}) {
    EXPECT_TRUE(tile->Enabled());
    EXPECT_FALSE(tile->Panel()->toolTip().contains(MsgText(msg::kOpenPdfDocumentFirst)));
  }
  TTile *previous = viewer.Frame()->SideTiles()[0];
  EXPECT_FALSE(previous->Enabled());
  EXPECT_TRUE(previous->Panel()->toolTip().endsWith(MsgText(msg::kThisFirstPage)));
}

// A first page that cannot be shown (2,147,483,647 points high) is
// reported once, however often the view is shown again.
TEST_F(ViewerInteractionTest, APageThatCannotBeShownIsReportedOnce) {
  OpenNew(QStringLiteral("huge.pdf"),
          BuildClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 2147483647] >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"}));
  Viewer->resize(1100, 720);
  QApplication::processEvents();
  Viewer->PageView()->ShowPage();
  EXPECT_EQ(Messages.size(), 1) << Messages.join(u'\n').toStdString();
  Viewer->GoToPage(1);  // a page that renders
  EXPECT_FALSE(Viewer->PageView()->ComposedImage().isNull());
  Viewer->GoToPage(0);  // and back: said again
  EXPECT_EQ(Messages.size(), 2);
}

}  // namespace

// The window's command keys are its actions: open, print and save work from
// every box, undo is the window's also from the editor on the page, and a
// box keeps every other key for itself.
TEST_F(ViewerInteractionTest, CommandKeysReachTheWindowOrStayInTheBoxThatHasTheFocus) {
  PressMode(mdText);
  StartTyping(QPoint(80, 120), QStringLiteral("Prvni"));
  QTest::keyClick(Edit(), Qt::Key_Return);
  ASSERT_EQ(Viewer->EditModes()->Edits().Blocks.size(), 1);

  // The search box: Ctrl+Z and Ctrl+G are the box's, the page keys do nothing.
  QLineEdit *search = Viewer->SearchBar()->Edit();
  search->setFocus();
  QTest::keyClicks(search, QStringLiteral("abc"));
  QTest::keyClick(search, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(search->text().isEmpty()) << "the box's own undo";
  EXPECT_EQ(Viewer->EditModes()->Edits().Blocks.size(), 1) << "the page's edits stay";
  QTest::keyClick(search, Qt::Key_G, Qt::ControlModifier);
  EXPECT_TRUE(search->hasFocus());
  QTest::keyClick(search, Qt::Key_PageDown);
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 0);

  // Ctrl+Z while typing on the page undoes the window's last edit.
  StartTyping(QPoint(80, 300), QStringLiteral("Druhy"));
  QTest::keyClick(Edit(), Qt::Key_Return);
  ASSERT_EQ(Viewer->EditModes()->Edits().Blocks.size(), 2);
  StartTyping(QPoint(80, 500), QStringLiteral("Treti"));
  QTest::keyClick(Edit(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(Viewer->EditModes()->PageEditor()->Session()->Editing()) << "not the editor's own undo";
  EXPECT_EQ(Viewer->EditModes()->Edits().Blocks.size(), 1);

  // Ctrl+S from the search box saves.
  search->setFocus();
  ASSERT_TRUE(Viewer->IsDirty());
  QTest::keyClick(search, Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(Viewer->IsDirty()) << Messages.join(u'\n').toStdString();

  // Ctrl+G from the page puts the focus into the page box.
  Viewer->PageView()->PageArea()->setFocus();
  QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_G, Qt::ControlModifier);
  EXPECT_TRUE(Viewer->Frame()->PageEdit()->hasFocus());
}
