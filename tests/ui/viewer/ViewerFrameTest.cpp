// The window's frame without the window: the page keys no widget took go to
// the host's navigation, Esc goes through full screen and the other parts'
// steps before it closes the window, and the page box shows a typed page.

#include "../organizer/OrganizerTestSupport.h"
#include "IdleParts.h"
#include "StillPageView.h"
#include "TestSupport.h"
#include "uPageLayout.h"
#include "uPageNavigator.h"
#include "uPendingEdits.h"
#include "uViewerFrame.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <utility>

using namespace korvane::test;

namespace {

// The page view as the frame sees it: records the moves asked of it.
class TRecordingView : public TStillPageView {
public:
  // The navigator is kept so that a page jump moves the shared index, just as the real view would.
  explicit TRecordingView(TPageNavigator &nav) : Nav(nav) {}
  void NextPage() override { Calls << QStringLiteral("next"); }
  void PreviousPage() override { Calls << QStringLiteral("previous"); }
  void RotateCurrentPage() override { Calls << QStringLiteral("rotate"); }
  void HistoryStep(bool forward) override { Calls << (forward ? QStringLiteral("forward") : QStringLiteral("back")); }
  void GoToPageWithHistory(int index) override {
    Calls << QStringLiteral("go %1").arg(index);
    // Moving the navigator is what lets the page box read "3" after the jump to index 2.
    Nav.SetIndex(index);
  }
  void ShowPage() override { Calls << QStringLiteral("show"); }
  // The page area takes real keyboard focus, so Activate can check for it and the frame's key
  // filter sees clicks sent to it.
  void FocusPageArea() override { PageArea->setFocus(Qt::OtherFocusReason); }

  TPageNavigator &Nav;
  QWidget *PageArea = nullptr;
  QStringList Calls;
};

// The window as the frame sees it.
class TFrameHost : public TViewerFrameHost {
public:
  explicit TFrameHost(TPageNavigator &nav) : View(nav) {}
  TPageViewControl &PageViewControl() override { return View; }
  void ResetDocumentState() override {}
  bool IsDirty() const override { return false; }
  void OpenDocument(const QString &) override {}
  void CloseDocument() override {}
  void QuitProgram() override {}
  void OpenSettings() override {}
  // The relabel callback runs at once, so labels and tooltips are set before the constructor
  // returns.
  void Label(std::function<void()> relabel) override { relabel(); }
  // Every message is answered with OK, so nothing blocks on a dialog.
  int Msg(const QString &, TMsgDlgType, TMsgDlgButtons) override { return mrOk; }

  TRecordingView View;
};

// A window of five pages with nothing but the frame, a page area and the
// zoom and search boxes the frame knows.
struct TFramedWindow {
  TFramedWindow() : Host(Nav) {
    Pages.AddPages(QStringLiteral("five.pdf"), 5);
    // The page count comes from the five-page list, so End goes to index 4 and a typed 9 lies
    // outside the document.
    Nav.PageCount = [this] { return Pages.Count(); };
    Frame = new TViewerFrame(Host, Nav, Edits, [this] { return &Pages; }, &Window);
    // The same idle parts object fills both parameters of AttachParts.
    Frame->AttachParts(Parts, Parts);
    auto *column = new QVBoxLayout(&Window);
    // The top bar's factory only has to return some child of the bar, so a plain widget does.
    column->addWidget(Frame->BuildTopBar([](QWidget *bar) { return new QWidget(bar); }));
    column->addWidget(Frame->BuildSideColumn());
    Host.View.PageArea = new QWidget(&Window);
    // With StrongFocus the page area can hold the focus that the key tests rely on.
    Host.View.PageArea->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(Host.View.PageArea, 1);
    column->addWidget(Frame->BuildStatusBar());
    Frame->BuildMenu();
    Frame->BuildCommands();
    Frame->SetNeighbours(Host.View.PageArea, new QLineEdit(&Window), new QLineEdit(&Window), nullptr);
    Frame->WatchKeys();
    Frame->UpdateTitleAndControls();
    // A fixed size keeps every case at the same geometry.
    Window.resize(1220, 700);
  }
  // Shown and active, the page area focused: the window's keys work.
  bool Activate() {
    Window.show();
    if (!QTest::qWaitForWindowExposed(&Window)) return false;
    Window.activateWindow();
    if (!QTest::qWaitForWindowActive(&Window)) return false;
    Host.View.FocusPageArea();
    return Host.View.PageArea->hasFocus();
  }
  TPageList Pages;
  TPageNavigator Nav;
  TPendingEdits Edits;
  TFrameHost Host;
  TIdleParts Parts;
  QWidget Window;
  TViewerFrame *Frame = nullptr;
};

class ViewerFrameTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { EnsureApp(); }
};

TEST_F(ViewerFrameTest, PageKeysThatNoWidgetTookGoToTheNavigation) {
  const struct {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    QString Call;  // empty: the key is not the frame's
  } cases[] = {{Qt::Key_Right, Qt::NoModifier, QStringLiteral("next")},
               {Qt::Key_PageDown, Qt::NoModifier, QStringLiteral("next")},
               {Qt::Key_Left, Qt::NoModifier, QStringLiteral("previous")},
               {Qt::Key_PageUp, Qt::NoModifier, QStringLiteral("previous")},
               {Qt::Key_Home, Qt::NoModifier, QStringLiteral("go 0")},
               {Qt::Key_End, Qt::NoModifier, QStringLiteral("go 4")},
               {Qt::Key_Right, Qt::AltModifier, QStringLiteral("forward")},
               {Qt::Key_Left, Qt::AltModifier, QStringLiteral("back")},
               {Qt::Key_Right, Qt::ControlModifier, QString()}};
  // Each case builds a fresh window, so Calls starts empty and the page is index 0 every time.
  // Ctrl+Right expects no call at all.
  for (const auto &c : cases) {
    TFramedWindow w;
    ASSERT_TRUE(w.Activate());
    QTest::keyClick(w.Host.View.PageArea, c.Key, c.Modifiers);
    // On failure the key and modifiers are printed as plain ints to name the case.
    EXPECT_EQ(w.Host.View.Calls, c.Call.isEmpty() ? QStringList() : QStringList{c.Call}) << int(c.Key) << " " << int(c.Modifiers);
  }
  TFramedWindow w;
  ASSERT_TRUE(w.Activate());
  QList<int> scrolled;
  // Up and Down move no page; the frame emits ScrollRequested with one wheel step down (positive)
  // or up (negative).
  QObject::connect(w.Frame, &TViewerFrame::ScrollRequested, [&scrolled](int pixels) { scrolled << pixels; });
  QTest::keyClick(w.Host.View.PageArea, Qt::Key_Down);
  QTest::keyClick(w.Host.View.PageArea, Qt::Key_Up);
  EXPECT_EQ(scrolled, (QList<int>{kWheelStep, -kWheelStep}));
}

TEST_F(ViewerFrameTest, EscLeavesFullScreenThenRunsTheStepsInOrderThenClosesTheWindow) {
  TFramedWindow w;
  ASSERT_TRUE(w.Activate());
  QStringList steps;
  bool panelOpen = true;
  // The steps run in the order they were added; the first one that returns true stops the run.
  w.Frame->AddEscapeStep([&] {
    steps << QStringLiteral("panel");
    // std::exchange returns true the first time and false afterwards. The second Esc therefore
    // stops after "panel", and the third runs both steps and then closes the window.
    return std::exchange(panelOpen, false);
  });
  w.Frame->AddEscapeStep([&] {
    steps << QStringLiteral("search");
    return false;
  });
  w.Frame->ToggleFullScreen();
  ASSERT_TRUE(w.Frame->FullScreen());
  // While in full screen, Esc only leaves full screen and runs no step.
  QTest::keyClick(w.Host.View.PageArea, Qt::Key_Escape);
  EXPECT_FALSE(w.Frame->FullScreen());
  EXPECT_TRUE(steps.isEmpty());
  QTest::keyClick(w.Host.View.PageArea, Qt::Key_Escape);
  EXPECT_EQ(steps, QStringList{QStringLiteral("panel")});
  EXPECT_TRUE(w.Window.isVisible());
  QTest::keyClick(w.Host.View.PageArea, Qt::Key_Escape);
  EXPECT_EQ(steps, (QStringList{QStringLiteral("panel"), QStringLiteral("panel"), QStringLiteral("search")}));
  EXPECT_FALSE(w.Window.isVisible());
}

TEST_F(ViewerFrameTest, TheTypedPageIsShownWithHistoryAndTheBoxKeepsItsKeys) {
  TFramedWindow w;
  ASSERT_TRUE(w.Activate());
  QLineEdit *box = w.Frame->PageEdit();
  // The box shows page numbers from 1, so index 0 reads "1".
  EXPECT_EQ(box->text(), QStringLiteral("1"));
  box->setFocus();
  box->selectAll();
  QTest::keyClicks(box, QStringLiteral("3"));
  QTest::keyClick(box, Qt::Key_Right);  // moves in the box, not to the next page
  QTest::keyClick(box, Qt::Key_Return);
  // The typed "3" becomes index 2. Return also hands the focus back to the page area.
  EXPECT_EQ(w.Host.View.Calls, QStringList{QStringLiteral("go 2")});
  EXPECT_TRUE(w.Host.View.PageArea->hasFocus());
  EXPECT_EQ(box->text(), QStringLiteral("3"));

  // A page outside the document, or Esc, leaves the page where it is.
  for (const Qt::Key leave : {Qt::Key_Return, Qt::Key_Escape}) {
    w.Host.View.Calls.clear();
    box->setFocus();
    box->selectAll();
    // Through Return, 9 is beyond five pages. Through Esc, 5 is valid but abandoned. In both cases
    // the box goes back to "3".
    QTest::keyClicks(box, leave == Qt::Key_Return ? QStringLiteral("9") : QStringLiteral("5"));
    QTest::keyClick(box, leave);
    // On failure the unexpected calls are printed joined with commas.
    EXPECT_TRUE(w.Host.View.Calls.isEmpty()) << w.Host.View.Calls.join(u',').toStdString();
    EXPECT_EQ(box->text(), QStringLiteral("3"));
  }
}

}  // namespace
