// The viewer window over the real engine, attached to a real organizer the
// way the program starts it: opening, rendering, keyboard navigation,
// two-page view, zoom and fit, recent files, Esc and the window state.

#include "../organizer/OrganizerTestSupport.h"
#include "TestSupport.h"
#include "uMsgIds.h"
#include "uSessionRoutes.h"
#include "uSettings.h"
#include "uViewerForm.h"
#include "uPageViewPart.h"
#include "uViewerFrame.h"
#include "uPageScroller.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace korvane::test;

namespace {


// Dark pixels of an image: the rendered "Page N" text.
int DarkPixels(const QImage &image) {
  // Only every second row and every second column is sampled, so the count is about a quarter of
  // the dark pixels; a gray value under 100 counts as dark. A 200 × 200 image, for example, is
  // read at 100 × 100 = 10000 points.
  int dark = 0;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2)
      if (qGray(image.pixel(x, y)) < 100) ++dark;
  return dark;
}

// The viewer and a hidden organizer, wired as at start-up; message boxes are
// recorded and answered with Answer.
class ViewerTest : public ::testing::Test {
protected:
  // EnsureApp runs once for the whole suite, before any case builds a widget.
  static void SetUpTestSuite() { EnsureApp(); }
  void SetUp() override {
    // The recent-files and window-state cases write this file or load it back, so without the
    // removal a later case would inherit their recent list or window size.
    QFile::remove(TSettings().FileName());  // every case starts without stored settings
    Folder = NewTempDir();
    Session = std::make_unique<TDocumentSession>();
    Viewer = std::make_unique<TViewerForm>();
    // Both the session and the viewer must exist before the routes between them are installed.
    InstallSessionRoutes(*Session, Viewer.get());
    // No dialog is shown: each message text is recorded in Messages and the fixture's Answer is
    // returned, so a case sets Answer (mrNo, mrYes, mrCancel) before the action that asks.
    Viewer->AskMsg = [this](const QString &text, TMsgDlgType, TMsgDlgButtons) {
      Messages.append(text);
      return Answer;
    };
    // The open dialog is replaced too: it returns NextOpen, so a case fills NextOpen before
    // Ctrl+O.
    Session->AskOpen = [this](const QString &, const QString &) { return NextOpen; };
  }
  void TearDown() override {
    // The viewer goes first because Attach hands it the session by raw pointer.
    Viewer.reset();
    Session.reset();
  }
  // The viewer over the session; the organizer's route only counts.
  void Attach(QSize size = QSize(1000, 700)) {
    // The organizer route only counts how often it was called, which the menu case checks through
    // OrganizerShown.
    Viewer->AttachSession(Session.get(), [this] { ++OrganizerShown; });
    Viewer->resize(size);
    Viewer->show();
    // A fatal assertion in this helper returns only from Attach, not from the calling test.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Viewer.get()));
    QApplication::processEvents();  // the page sizes are read after the first page is shown
  }
  void OpenAndAttach(const QString &file) {
    // The session holds the document before the viewer is attached, so the viewer shows it from
    // the start.
    ASSERT_EQ(Session->OpenFiles({file}, true), 1);
    Attach();
  }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Keys go to the page area, where the viewer's shortcuts and navigation are handled.
    QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key(key), mods);
  }

  QString Folder;
  std::unique_ptr<TDocumentSession> Session;
  std::unique_ptr<TViewerForm> Viewer;
  int OrganizerShown = 0;
  QStringList Messages;
  QStringList NextOpen;
  int Answer = mrNo;
};

}  // namespace

TEST_F(ViewerTest, EmptyStateUntilADocumentIsOpenedThenTheFirstPageIsShown) {
  Attach();
  // The language is switched through the session's settings, and UpdateStrings reads the texts
  // again; the expected strings below are therefore Czech.
  Session->Settings().SetLanguageSetting(QStringLiteral("cs"));
  Viewer->UpdateStrings();
  EXPECT_TRUE(Viewer->PageView()->EmptyPanel()->isVisible());
  EXPECT_EQ(Viewer->windowTitle(), QStringLiteral("Prohlížení dokumentu"));
  EXPECT_EQ(Viewer->PageView()->EmptyPanel()->findChild<QLabel *>()->text(), QStringLiteral("Klepněte na Otevřít a vyberte PDF"));
  // With no document the page box reads 0, and none of the side tiles can be used.
  EXPECT_EQ(Viewer->Frame()->PageEdit()->text(), "0");
  for (TTile *tile : Viewer->Frame()->SideTiles()) EXPECT_FALSE(tile->Enabled());

  Viewer->OpenDocument(WritePdf(Folder, "a4.pdf", 3));
  EXPECT_FALSE(Viewer->PageView()->EmptyPanel()->isVisible());
  EXPECT_EQ(Viewer->windowTitle(), QStringLiteral("a4.pdf — ") + MsgText(msg::kDocumentViewer));
  // The default page is 595 × 842 points: 595 × 25.4 / 72 ≈ 210 mm and 842 × 25.4 / 72 ≈ 297 mm.
  EXPECT_EQ(Viewer->Frame()->StatusText(), QStringLiteral("210 × 297 mm"));
  EXPECT_EQ(Viewer->Frame()->PageEdit()->text(), "1");
  const QImage &page = Viewer->PageView()->ComposedImage();
  EXPECT_EQ(page.width(), Viewer->PageView()->Navigator().PageWidth());
  EXPECT_EQ(page.width(), ViewWidth(Viewer->PageView()->PageArea()->width(), false));  // fits the width
  // The image keeps the page's aspect ratio within 0.01.
  EXPECT_NEAR(double(page.height()) / page.width(), 842.0 / 595, 0.01);
  EXPECT_GT(DarkPixels(page), 20);  // the engine drew the page's text
  EXPECT_TRUE(Messages.isEmpty());
}

TEST_F(ViewerTest, KeyboardNavigationAndPageHistory) {
  OpenAndAttach(WritePdf(Folder, "ten.pdf", 10));
  // Expected holds zero-based page indices. Only jumps (End, Home) enter the history: after End it
  // holds 1, after Home 1 and 9. Alt+Left then gives 9, then 1, then nothing more, and Alt+Right
  // replays 9 and 0.
  const struct {
    int Key;
    Qt::KeyboardModifiers Mods;
    int Expected;
  } steps[] = {{Qt::Key_PageDown, Qt::NoModifier, 1},
               {Qt::Key_Right, Qt::NoModifier, 2},
               {Qt::Key_Left, Qt::NoModifier, 1},
               {Qt::Key_End, Qt::NoModifier, 9},
               {Qt::Key_PageDown, Qt::NoModifier, 9},  // already the last page
               {Qt::Key_Home, Qt::NoModifier, 0},
               {Qt::Key_PageUp, Qt::NoModifier, 0},
               {Qt::Key_Left, Qt::AltModifier, 9},   // back: the page before Home
               {Qt::Key_Left, Qt::AltModifier, 1},   // back: the page before End
               {Qt::Key_Left, Qt::AltModifier, 1},   // history empty
               {Qt::Key_Right, Qt::AltModifier, 9},  // forward again
               {Qt::Key_Right, Qt::AltModifier, 0}};
  // n only numbers the steps in failure messages.
  int n = 0;
  for (const auto &s : steps) {
    Key(s.Key, s.Mods);
    EXPECT_EQ(Viewer->PageView()->PageIndex(), s.Expected) << "step " << n++;
  }
  // Ctrl+G focuses the page box; Enter jumps there with history.
  Key(Qt::Key_G, Qt::ControlModifier);
  EXPECT_TRUE(Viewer->Frame()->PageEdit()->hasFocus());
  // The page box is one-based: typing 7 goes to index 6.
  QTest::keyClicks(Viewer->Frame()->PageEdit(), "7");
  QTest::keyClick(Viewer->Frame()->PageEdit(), Qt::Key_Return);
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 6);
  EXPECT_FALSE(Viewer->Frame()->PageEdit()->hasFocus());
  Viewer->Frame()->PageEdit()->setFocus();
  QTest::keyClicks(Viewer->Frame()->PageEdit(), "99");
  QTest::keyClick(Viewer->Frame()->PageEdit(), Qt::Key_Escape);  // restores, applies nothing
  // The box shows the current page again, not the 99 that was typed.
  EXPECT_EQ(Viewer->Frame()->PageEdit()->text(), "7");
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 6);
  // The Enter jump was recorded: going back returns to index 0, where the table left the view.
  Key(Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 0);
}

TEST_F(ViewerTest, ScrollBarAndWheelFollowThePages) {
  OpenAndAttach(WritePdf(Folder, "ten.pdf", 10));
  QScrollBar *bar = Viewer->PageView()->VerticalScrollBar();
  EXPECT_TRUE(bar->isVisible());
  Viewer->PageView()->Scroller()->FitPage();
  EXPECT_EQ(bar->maximum(), 9);  // every page fits: one position per page
  for (int i = 1; i <= 3; ++i) {
    // A delta of −120 is one wheel notch downward; with every page fitting, each notch advances
    // exactly one page, 1, 2, 3.
    QWheelEvent wheel(QPointF(50, 50), Viewer->PageView()->PageArea()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Viewer->PageView()->PageArea(), &wheel);
    EXPECT_EQ(Viewer->PageView()->PageIndex(), i);
  }
  // Moving the bar moves the page, and the bar keeps the value it was given.
  bar->setValue(7);
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 7);
  EXPECT_EQ(bar->value(), 7);
}

TEST_F(ViewerTest, TwoPageViewShowsEvenPairsSideBySide) {
  OpenAndAttach(WritePdf(Folder, "five.pdf", 5));
  Viewer->GoToPage(3);
  Viewer->PageView()->Scroller()->ToggleTwoPage();
  EXPECT_TRUE(Viewer->PageView()->Navigator().DualPage());
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 2);  // rounded down to even
  const int w = Viewer->PageView()->Navigator().PageWidth();
  EXPECT_EQ(w, ViewWidth(Viewer->PageView()->PageArea()->width(), true));
  // Two pages of width w with a 12-pixel gap between them.
  EXPECT_EQ(Viewer->PageView()->ComposedImage().width(), 2 * w + 12);
  // The gap between the pages is white.
  EXPECT_EQ(Viewer->PageView()->ComposedImage().pixel(w + 6, 10), qRgb(255, 255, 255));
  Key(Qt::Key_PageDown);
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 4);
  // Page index 4 is the fifth and last of five, so it has no partner and the image is one page
  // wide.
  EXPECT_EQ(Viewer->PageView()->ComposedImage().width(), w);  // the last page alone on the left
  Key(Qt::Key_PageUp);
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 2);
  // A jump to the odd page 1 lands on the pair that starts at 0.
  Viewer->PageView()->GoToPageWithHistory(1);
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 0);
  // Page 1 sits beside page 0, so the layout gives it no extent of its own.
  EXPECT_EQ(Viewer->PageView()->Layout().Extent(1), 0);
  Viewer->PageView()->Scroller()->ToggleTwoPage();
  // Back in single-page view the image again fills the fitted single width.
  EXPECT_EQ(Viewer->PageView()->ComposedImage().width(), ViewWidth(Viewer->PageView()->PageArea()->width(), false));
}

TEST_F(ViewerTest, ZoomFitAndTheirSetting) {
  // A wide page of 1000 × 500 points, so that the width limits the fit and zoom widths are easy to
  // check.
  OpenAndAttach(WritePdf(Folder, "wide.pdf", 2, 1000, 500));
  TSettings &settings = Session->Settings();
  const double dpi = Viewer->logicalDpiX();
  Viewer->PageView()->Scroller()->SetZoom(150);
  EXPECT_EQ(Viewer->PageView()->ZoomPercent(), 150);
  // ZoomPixelWidth gives the expected width from the percent, the page width in points and the
  // screen's dpi.
  EXPECT_EQ(Viewer->PageView()->Navigator().PageWidth(), ZoomPixelWidth(150, 1000, dpi));
  EXPECT_EQ(settings.ZoomPercent(), 150);
  Key(Qt::Key_PageDown);  // the zoom stays from page to page
  EXPECT_EQ(Viewer->PageView()->ZoomPercent(), 150);
  // The zoom box stays hidden after a zoom set in code; the Plus key brings it up.
  EXPECT_TRUE(Viewer->PageView()->Scroller()->ZoomBox()->isHidden());
  Key(Qt::Key_Plus);
  // Plus and Minus step by whole percent: 150 goes to 188 and Minus brings it back to exactly 150.
  EXPECT_EQ(Viewer->PageView()->ZoomPercent(), 188);
  EXPECT_TRUE(Viewer->PageView()->Scroller()->ZoomBox()->isVisible());
  EXPECT_EQ(Viewer->PageView()->Scroller()->ZoomEdit()->text(), "188 %");
  Key(Qt::Key_Minus);
  EXPECT_EQ(Viewer->PageView()->ZoomPercent(), 150);
  // The zoom stops at 1600 %, where this page is drawn in tiles.
  Viewer->PageView()->Scroller()->SetZoom(5000);
  EXPECT_EQ(Viewer->PageView()->Navigator().PageWidth(), ZoomPixelWidth(kMaxZoom, 1000, dpi));
  EXPECT_EQ(Viewer->PageView()->ZoomPercent(), kMaxZoom);
  EXPECT_TRUE(Viewer->PageView()->Renderer().Tiled());
  // The other bound: 1 % is raised to the 25 % minimum.
  Viewer->PageView()->Scroller()->SetZoom(1);
  EXPECT_EQ(Viewer->PageView()->ZoomPercent(), 25);
  // Typing into the zoom box keeps only the digits.
  Viewer->PageView()->Scroller()->ZoomEdit()->setFocus();
  // From "8x0" only 8 and 0 are kept, giving 80 %.
  Viewer->PageView()->Scroller()->ZoomEdit()->setText("8x0");
  QTest::keyClick(Viewer->PageView()->Scroller()->ZoomEdit(), Qt::Key_Return);
  EXPECT_EQ(Viewer->PageView()->ZoomPercent(), 80);

  Viewer->PageView()->Scroller()->FitWidth();
  // Both fit modes store 0 in the zoom setting instead of a percent.
  EXPECT_EQ(settings.ZoomPercent(), 0);
  EXPECT_EQ(Viewer->PageView()->Navigator().PageWidth(), ViewWidth(Viewer->PageView()->PageArea()->width(), false));
  Viewer->PageView()->Scroller()->FitPage();
  EXPECT_TRUE(Viewer->PageView()->Navigator().FitPage());
  EXPECT_EQ(settings.ZoomPercent(), 0);
  const int height = Viewer->PageView()->ComposedImage().height();
  // Fit page never exceeds the view's height; either the height is filled to within one pixel, or
  // the width was the limit, as it may be for this wide page.
  EXPECT_LE(height, ViewHeight(Viewer->PageView()->PageArea()->height()));
  EXPECT_TRUE(height >= ViewHeight(Viewer->PageView()->PageArea()->height()) - 1 ||
              Viewer->PageView()->Navigator().PageWidth() == ViewWidth(Viewer->PageView()->PageArea()->width(), false));
}

TEST_F(ViewerTest, ZoomCarriesOverToTheNextDocumentAndRotationTurnsThePage) {
  OpenAndAttach(WritePdf(Folder, "first.pdf", 2));
  Viewer->PageView()->Scroller()->SetZoom(150);
  // No is the answer to the save question that opening the next document will ask.
  Answer = mrNo;
  Viewer->PageView()->RotateCurrentPage();
  EXPECT_TRUE(Viewer->IsDirty());
  EXPECT_TRUE(Viewer->windowTitle().startsWith("* "));
  // The turned A4 page reports its sides swapped.
  EXPECT_EQ(Viewer->Frame()->StatusText(), QStringLiteral("297 × 210 mm"));
  EXPECT_GT(Viewer->PageView()->ComposedImage().width(), Viewer->PageView()->ComposedImage().height());
  EXPECT_LT(Viewer->PageView()->Layout().Extent(0), Viewer->PageView()->Layout().Extent(1));  // the turned page is shorter
  Viewer->OpenDocument(WritePdf(Folder, "second.pdf", 4));
  // value(0) yields an empty string when nothing was asked, so the check fails instead of reading
  // past the list.
  EXPECT_EQ(Messages.value(0), MsgText(msg::kSaveChanges));
  EXPECT_EQ(Viewer->windowTitle(), QStringLiteral("second.pdf — ") + MsgText(msg::kDocumentViewer));
  // The zoom of the first document carries over to the second.
  EXPECT_EQ(Viewer->PageView()->ZoomPercent(), 150);
  EXPECT_FALSE(Viewer->IsDirty());
  // Cancel keeps the document.
  Viewer->PageView()->RotateCurrentPage();
  // Cancel stops the open: the changed second document stays, its title still marked with "* ".
  Answer = mrCancel;
  Viewer->OpenDocument(WritePdf(Folder, "third.pdf", 1));
  EXPECT_EQ(Viewer->windowTitle(), QStringLiteral("* second.pdf — ") + MsgText(msg::kDocumentViewer));
}

TEST_F(ViewerTest, RecentFilesAreListedAndPersist) {
  Attach();
  // A folder with & in its name, which a menu would otherwise take for a shortcut marker.
  QDir(Folder).mkpath("R&D");
  const QString a = WritePdf(Folder + "/R&D", "a.pdf", 1);
  const QString b = WritePdf(Folder, "b.pdf", 1);
  Viewer->Frame()->RefreshMenu();
  // After the settings file was removed there is nothing recent yet.
  EXPECT_FALSE(Viewer->Frame()->MenuItem(msg::kOpenRecent)->isEnabled());
  Viewer->OpenDocument(a);
  NextOpen = {b};
  Key(Qt::Key_O, Qt::ControlModifier);  // the organizer's open dialog answers b
  EXPECT_EQ(Viewer->windowTitle(), QStringLiteral("b.pdf — ") + MsgText(msg::kDocumentViewer));
  Viewer->Frame()->RefreshMenu();
  ASSERT_TRUE(Viewer->Frame()->MenuItem(msg::kOpenRecent)->isEnabled());
  const QList<QAction *> items = Viewer->Frame()->RecentMenu()->actions();
  ASSERT_GE(items.size(), 2);
  // Items show the parent folder and the file name, newest first.
  EXPECT_EQ(items[0]->text(), QFileInfo(Folder).fileName() + "/b.pdf");
  // The & is doubled so that the menu shows it literally.
  EXPECT_EQ(items[1]->text(), "R&&D/a.pdf");
  items[1]->trigger();  // choosing an item opens that file
  EXPECT_EQ(Viewer->windowTitle(), QStringLiteral("a.pdf — ") + MsgText(msg::kDocumentViewer));
  TSettings reloaded;
  reloaded.Load();
  // The list read back from disk has a first, because it was opened last, then b.
  EXPECT_EQ(reloaded.RecentFiles().mid(0, 2), QStringList({a, b}));
}

TEST_F(ViewerTest, EscClosesOnlyWhenNothingElseClaimsItAndTheSettingAllows) {
  OpenAndAttach(WritePdf(Folder, "esc.pdf", 1));
  Viewer->Frame()->ToggleFullScreen();
  EXPECT_TRUE(Viewer->Frame()->FullScreen());
  // The first Esc only leaves full screen; the window stays.
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Viewer->Frame()->FullScreen());
  EXPECT_TRUE(Viewer->isVisible());
  Session->Settings().SetEscClosesViewer(false);
  // With the setting off, Esc leaves the window open.
  Key(Qt::Key_Escape);
  EXPECT_TRUE(Viewer->isVisible());
  Session->Settings().SetEscClosesViewer(true);
  // With the setting on and nothing else claiming Esc, the window closes.
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Viewer->isVisible());
}

TEST_F(ViewerTest, ClosingAsksAboutChangesUnlessTheApplicationIsQuitting) {
  OpenAndAttach(WritePdf(Folder, "quit.pdf", 2));
  Viewer->PageView()->RotateCurrentPage();
  Answer = mrCancel;
  // Cancel keeps the window open after exactly one question.
  EXPECT_FALSE(Viewer->close());
  EXPECT_EQ(Messages, QStringList{MsgText(msg::kSaveChanges)});
  // A termination signal quits the application: nobody is there to answer.
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  // A question would hang here. The guard goes with the test, so it cannot
  // end a later test's dialog.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  guard.start(5000);
  // Exit code 0 means the quit ended the loop; 1 would mean the guard fired because a question
  // blocked it.
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(Viewer->isVisible());
  // Closing on quit asked nothing further: only the earlier question was recorded.
  EXPECT_EQ(Messages.size(), 1);
}

TEST_F(ViewerTest, WindowStateRoundTripsThroughTheSettings) {
  const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
  TSettings &settings = Session->Settings();
  settings.SetViewerWidth(screen.width() + 300);  // larger than the screen: cut to it
  settings.SetViewerHeight(screen.height() - 100);
  settings.SetPanelWidth(240);
  Viewer->AttachSession(Session.get(), nullptr);
  // The stored width larger than the screen is cut to the screen's width; the height fits and is
  // kept.
  EXPECT_EQ(Viewer->size(), QSize(screen.width(), screen.height() - 100));
  Viewer->show();
  // This size is what closing must write back.
  Viewer->resize(screen.width(), screen.height() - 60);
  QApplication::processEvents();
  ASSERT_TRUE(Viewer->close());
  TSettings saved;
  saved.Load();
  EXPECT_FALSE(saved.ViewerMaximized());
  EXPECT_EQ(saved.ViewerWidth(), screen.width());
  EXPECT_EQ(saved.ViewerHeight(), screen.height() - 60);
  EXPECT_EQ(saved.PanelWidth(), 240);

  // Maximized: the restored size is kept for the next start.
  TDocumentSession secondSession;  // reads the stored settings
  secondSession.Settings().SetViewerMaximized(true);
  TViewerForm second;
  second.AttachSession(&secondSession, nullptr);
  // The maximized flag read from the settings is applied when the session is attached.
  EXPECT_TRUE(second.windowState() & Qt::WindowMaximized);
  second.show();
  QApplication::processEvents();
  ASSERT_TRUE(second.close());
  TSettings again;
  again.Load();
  EXPECT_TRUE(again.ViewerMaximized());
  EXPECT_EQ(again.ViewerWidth(), screen.width());
  EXPECT_EQ(again.ViewerHeight(), screen.height() - 60);
}

TEST_F(ViewerTest, OrganizingPagesMarksTheDocumentChangedOnlyWhenTheListChanged) {
  OpenAndAttach(WritePdf(Folder, "org.pdf", 4));
  std::function<void()> organize;
  int calls = 0;
  bool change = false;
  // This stands for the organizer: it always changes the selection, and deletes the first page
  // only when change is set.
  organize = [&] {
    ++calls;
    if (change) Session->Pages().DeletePage(0);
    Session->Pages().SetSelected(1, true);  // the selection is no change
  };
  // Attaching again replaces the organizer route with this one.
  Viewer->AttachSession(Session.get(), organize);
  Viewer->GoToPage(3);
  Viewer->Frame()->OrganizePages();
  // Only the selection changed, so the document stays unchanged and the page stays at index 3.
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(Viewer->IsDirty());
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 3);
  change = true;
  Viewer->Frame()->OrganizePages();
  EXPECT_TRUE(Viewer->IsDirty());
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 2);  // clamped into the shorter list
  // The page box is one-based, so index 2 reads "3".
  EXPECT_EQ(Viewer->Frame()->PageEdit()->text(), "3");
  // The layout follows the shorter list of three pages.
  EXPECT_EQ(Viewer->PageView()->Layout().Count(), 3);
}

TEST_F(ViewerTest, MenuFollowsTheDocumentAndTheSession) {
  Attach();
  Viewer->Frame()->RefreshMenu();
  // With a session but no document, Open and Full screen can be used, while Print and Save as
  // cannot.
  EXPECT_TRUE(Viewer->Frame()->MenuItem(msg::kOpen)->isEnabled());
  EXPECT_FALSE(Viewer->Frame()->MenuItem(msg::kPrint)->isEnabled());
  EXPECT_FALSE(Viewer->Frame()->MenuItem(msg::kSaveAs)->isEnabled());
  EXPECT_TRUE(Viewer->Frame()->MenuItem(msg::kFullScreen)->isEnabled());
  Viewer->OpenDocument(WritePdf(Folder, "menu.pdf", 2));
  Viewer->Frame()->RefreshMenu();
  EXPECT_TRUE(Viewer->Frame()->MenuItem(msg::kPrint)->isEnabled());
  EXPECT_TRUE(Viewer->Frame()->MenuItem(msg::kSaveAs)->isEnabled());
  EXPECT_FALSE(Viewer->Frame()->MenuItem(msg::kMenuSave)->isEnabled());  // nothing to save yet
  EXPECT_FALSE(Viewer->Frame()->MenuItem(msg::kSaveAsStandardPdf)->isVisible());
  Viewer->Frame()->MenuItem(msg::kMenuOrganizePages)->trigger();
  // Triggering the menu item reaches the fixture's counting route.
  EXPECT_EQ(OrganizerShown, 1) << "the organizer comes up through its route";
  TViewerForm bare;  // no session: nothing to open, print or organize
  bare.Frame()->RefreshMenu();
  // Without a session even Open is disabled.
  EXPECT_FALSE(bare.Frame()->MenuItem(msg::kOpen)->isEnabled());
  EXPECT_FALSE(bare.Frame()->MenuItem(msg::kPrint)->isEnabled());
  EXPECT_FALSE(bare.Frame()->OrganizeTile()->Enabled());
  TViewerForm unorganized;  // a session, but no organizer to bring up
  unorganized.AttachSession(Session.get(), nullptr);
  unorganized.Frame()->RefreshMenu();
  EXPECT_TRUE(unorganized.Frame()->MenuItem(msg::kOpen)->isEnabled());
  EXPECT_TRUE(unorganized.Frame()->MenuItem(msg::kPrint)->isEnabled());
  // A session without an organizer route can open and print but not organize.
  EXPECT_FALSE(unorganized.Frame()->MenuItem(msg::kMenuOrganizePages)->isEnabled());
  EXPECT_FALSE(unorganized.Frame()->OrganizeTile()->Enabled());
}
