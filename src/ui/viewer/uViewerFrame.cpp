// The viewer window's frame: the bars, the menu, the title and the
// controls, full screen, the window's size, and the file commands.

#include "uViewerFrame.h"

#include "uAboutForm.h"
#include "uDocumentSession.h"
#include "uEditModesControl.h"
#include "uLog.h"
#include "uMsgIds.h"
#include "uPageNavigator.h"
#include "uPageViewControl.h"
#include "uPendingEdits.h"
#include "uSettings.h"
#include "uTextSelectionSource.h"
#include "uTileHint.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The separator line lies on the bar's last row of pixels.
constexpr int kTopBarHeight = 48;
// Six tiles 40 wide at x 8 leave 8 pixels on each side: 8 + 40 + 8 = 56.
constexpr int kSideWidth = 56;
// Includes the one-pixel separator line; the label fills the remaining 25 pixels.
constexpr int kStatusHeight = 26;
const QColor kLineGrey(227, 227, 227);
const QColor kStatusGrey(118, 118, 118);

QWidget *WhitePanel(QWidget *parent) { return NewColourPanel(parent, Qt::white); }

// One pixel high; its width comes from the caller's geometry or layout.
QFrame *Line(QWidget *parent) {
  auto *line = new QFrame(parent);
  line->setFixedHeight(1);
  SetBackColour(line, kLineGrey);
  return line;
}

// A recent file as its menu item shows it: parent folder / file name, with
// every "&" doubled so that it is not taken for an accelerator.
QString RecentCaption(const QString &path) {
  // Example: "/docs/Reports/q&a.pdf" becomes "Reports/q&&a.pdf" and shows as "Reports/q&a.pdf"; a
  // file directly in a root folder shows just its name.
  const QFileInfo info(path);
  const QString folder = info.dir().dirName();
  QString text = folder.isEmpty() || info.dir().isRoot() ? info.fileName() : folder + u'/' + info.fileName();
  return text.replace(u'&', QStringLiteral("&&"));
}

// The top bar's tiles carry a small icon left of their caption.
void SetBarIcon(TTile *tile, const char *icon) {
  tile->SetIconSize(18);
  tile->SetIconLeft(true);
  tile->SetIconName(QString::fromLatin1(icon));
}

}  // namespace

// The window is the frame's QObject parent, so the frame is deleted with it; pages is a function,
// so every call sees the list attached at that moment, which may be null.
TViewerFrame::TViewerFrame(TViewerFrameHost &host, TPageNavigator &nav, TPendingEdits &edits,
                           std::function<TPageList *()> pages, QWidget *window)
    : QObject(window), FHost(host), FNav(nav), FEdits(edits), FPages(std::move(pages)), FWindow(window) {}

// A missing list and an empty list both count as no pages.
bool TViewerFrame::HasPages() const {
  const TPageList *pages = FPages();
  return pages && pages->Count() > 0;
}

// ---- Building --------------------------------------------------------------------------------

TTile *TViewerFrame::AddTile(QWidget *parent, const QRect &bounds, const QString &caption,
                             std::function<void()> action) {
  // Each tile sits on its own panel at bounds; a null action makes the tile's click do nothing.
  auto *panel = new QWidget(parent);
  panel->setGeometry(bounds);
  TTile *tile = FTiles.Add(panel, caption, [action = std::move(action)](QWidget *) {
    if (action) action();
  });
  tile->SetColors(TileColorsLight());
  return tile;
}

// The tiles start with empty captions: their texts, hints and widths are set by the label steps
// passed to FHost.Label, and the tile positions depend on those widths.
QWidget *TViewerFrame::BuildTopBar(const std::function<QWidget *(QWidget *bar)> &searchBox) {
  FTopBar = WhitePanel(FWindow);
  FTopBar->setFixedHeight(kTopBarHeight);
  auto *line = Line(FTopBar);
  // The line is far wider than the bar and is clipped at the bar's actual width.
  line->setGeometry(0, kTopBarHeight - 1, 4000, 1);
  FTileMenu = AddTile(FTopBar, QRect(12, 9, 120, 30), QString(), [this] { OpenMenu(); });
  FTileMenu->SetCaptionFont(UiFont(15));
  FHost.Label([this] {
    FTileMenu->SetCaption(MsgText(msg::kMenu));
    FTileMenu->Panel()->setFixedWidth(QFontMetrics(FTileMenu->CaptionFont()).horizontalAdvance(MsgText(msg::kMenu)) + 24);
  });
  FTileUndo = AddTile(FTopBar, QRect(0, 9, 100, 30), QString(), [this] { emit UndoRequested(); });
  SetBarIcon(FTileUndo, "BAR_UNDO");
  FHost.Label([this] {
    FTileUndo->SetCaption(MsgText(msg::kUndo));
    FTileUndo->SetHint(MsgText(msg::kUndoesLastActionCtrl));
    // Placed 8 pixels right of the menu tile: a menu tile at x 12 and 64 wide has right() 75, so
    // the undo tile goes to x 84; the menu tile must have its width by then.
    FTileUndo->Panel()->move(FTileMenu->Panel()->geometry().right() + 1 + 8, 9);
  });
  // The caller builds the search box into the bar; LayOutTopBar places it.
  FSearchBox = searchBox(FTopBar);
  FTileOrganize = AddTile(FTopBar, QRect(0, 9, 124, 30), QString(), [this] { OrganizePages(); });
  SetBarIcon(FTileOrganize, "BAR_EDIT");
  FHost.Label([this] {
    FTileOrganize->SetCaption(MsgText(msg::kOrganizePages));
    FTileOrganize->SetHint(MsgText(msg::kOpensPageEditingWindow));
    // The width allows 48 pixels for the icon and padding, and never drops below the 124 the tile
    // was built with.
    const int w = QFontMetrics(FTileOrganize->CaptionFont()).horizontalAdvance(MsgText(msg::kOrganizePages)) + 48;
    FTileOrganize->Panel()->setFixedWidth(std::max(124, w));
  });
  FTilePrint = AddTile(FTopBar, QRect(0, 9, 108, 30), QString(), [this] { Print(); });
  SetBarIcon(FTilePrint, "BAR_PRINT");
  FHost.Label([this] { FTilePrint->SetCaption(MsgText(msg::kPrint)); });
  return FTopBar;
}

void TViewerFrame::LayOutTopBar() {
  // Laid out for the layout width, then shifted with the right edge.
  const int shift = FWindow->width() - kLayoutWidth;
  // shift + kLayoutWidth is the window width W, so the print tile always lands at W − 120; an
  // organize tile 124 wide goes to W − 252, and a search box S wide to W − 260 − S.
  int x = kLayoutWidth - 12 - 108 + shift;
  FTilePrint->Panel()->move(x, 9);
  x -= 8 + FTileOrganize->Panel()->width();
  FTileOrganize->Panel()->move(x, 9);
  x -= 8 + FSearchBox->width();
  FSearchBox->move(x, 9);
}

QWidget *TViewerFrame::BuildSideColumn() {
  QWidget *column = WhitePanel(FWindow);
  column->setFixedWidth(kSideWidth);
  FPageEdit = new QLineEdit(column);
  FPageEdit->setGeometry(6, 8, 44, 24);
  FPageEdit->setAlignment(Qt::AlignCenter);
  FPageTotal = new QLabel(column);
  FPageTotal->setGeometry(6, 34, 44, 20);
  FPageTotal->setAlignment(Qt::AlignCenter);
  FPageTotal->setFont(UiFont(12));
  FHost.Label([this] { FPageTotal->setToolTip(MsgText(msg::kTotalPages)); });
  // The fit tile opens the fit menu beside it.
  FFitMenu = new QMenu(FWindow);
  // The actions are captured by the label step below, which sets their texts.
  auto *fitWidth = FFitMenu->addAction(QString(), this, [this] { emit FitWidthRequested(); });
  auto *fitPage = FFitMenu->addAction(QString(), this, [this] { emit FitPageRequested(); });
  FFitMenu->addSeparator();
  FActTwoPage = FFitMenu->addAction(QString(), this, [this] { emit TwoPageRequested(); });
  FActTwoPage->setCheckable(true);
  FHost.Label([fitWidth, fitPage, this] {
    fitWidth->setText(MsgText(msg::kFitWidth));
    fitPage->setText(MsgText(msg::kFitPage));
    FActTwoPage->setText(MsgText(msg::kTwoPageView));
  });
  const struct {
    TTile **Tile;
    const char *Icon;
    int Hint;
    std::function<void()> Action;
  } tiles[] = {{&FTilePrev, "UP", msg::kPreviousPage, [this] { FHost.PageViewControl().PreviousPage(); }},
               {&FTileNext, "DOWN", msg::kNextPage, [this] { FHost.PageViewControl().NextPage(); }},
               {&FTileRotate, "ROTCW", msg::kRotatePage90, [this] { FHost.PageViewControl().RotateCurrentPage(); }},
               {&FTileFit, "FIT", msg::kFitPageWidthOr, [this] { OpenFitMenu(); }},
               {&FTileZoomIn, "ZOOMIN", msg::kZoomIn, [this] { emit ZoomInRequested(); }},
               {&FTileZoomOut, "ZOOMOUT", msg::kZoomOut, [this] { emit ZoomOutRequested(); }}};
  // The six tiles start at y 62, one every 48 pixels (40 high plus an 8-pixel gap): 62, 110, 158,
  // 206, 254 and 302.
  int y = 62;
  for (const auto &t : tiles) {
    TTile *tile = AddTile(column, QRect(8, y, 40, 40), QString(), t.Action);
    tile->SetIconSize(24);
    tile->SetIconName(QString::fromLatin1(t.Icon));
    // Copied into the label step because t refers to the local table, which is gone once building
    // returns.
    const int hint = t.Hint;
    FHost.Label([tile, hint] { tile->SetHint(MsgText(hint)); });
    *t.Tile = tile;
    y += 48;
  }
  return column;
}

QWidget *TViewerFrame::BuildStatusBar() {
  auto *bar = WhitePanel(FWindow);
  bar->setFixedHeight(kStatusHeight);
  auto *layout = new QVBoxLayout(bar);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Line(bar));
  FStatus = new QLabel(bar);
  FStatus->setFont(UiFont(12));
  FStatus->setContentsMargins(12, 0, 12, 0);
  SetLabelColour(FStatus, kStatusGrey);
  layout->addWidget(FStatus, 1);
  return bar;
}

// The items of other parts' commands are connected by the window
// (MenuItem); the frame runs its own.
void TViewerFrame::BuildMenu() {
  FMenu = new QMenu(FWindow);
  // Each item is filed under its message id so that MenuItem can find it; items built with a null
  // action are connected by the window.
  const auto item = [this](int id, std::function<void()> action, const QKeySequence &keys = {}) {
    QAction *a = FMenu->addAction(QString());
    if (action) connect(a, &QAction::triggered, this, std::move(action));
    // The window's commands run these keys; the menu only shows them.
    a->setShortcut(keys);
    a->setShortcutContext(Qt::WidgetShortcut);
    FMenuItems.insert(id, a);
    FHost.Label([a, id] { a->setText(MsgText(id)); });
    return a;
  };
  item(msg::kOpen, [this] { FHost.OpenDocument(QString()); }, QKeySequence(Qt::CTRL | Qt::Key_O));
  FRecentMenu = new QMenu(FWindow);
  // The recent-files submenu is filed too, so RefreshMenu can enable it.
  FMenuItems.insert(msg::kOpenRecent, FMenu->addMenu(FRecentMenu));
  FHost.Label([this] { FRecentMenu->setTitle(MsgText(msg::kOpenRecent)); });
  item(msg::kMenuOrganizePages, [this] { OrganizePages(); });
  FMenu->addSeparator();
  item(msg::kInsertPdfFile, nullptr);
  item(msg::kDeleteCurrentPage, nullptr);
  FMenu->addSeparator();
  item(msg::kMenuSave, [this] { Save(); }, QKeySequence(Qt::CTRL | Qt::Key_S));
  item(msg::kSaveAs, [this] { SaveAs(); });
  item(msg::kSaveAsReduceFile, nullptr);
  item(msg::kRecognizeTextInEntire, nullptr);
  // Hidden until RefreshMenu finds a dynamic XFA form in the shown document.
  item(msg::kSaveAsStandardPdf, nullptr)->setVisible(false);
  item(msg::kProtectFileWithPassword, [this] { Protect(); });
  QMenu *exportMenu = new QMenu(FWindow);
  FMenuItems.insert(msg::kExport, FMenu->addMenu(exportMenu));
  // The export items are known by their own texts.
  QAction *toImage = exportMenu->addAction(QString());
  QAction *toText = exportMenu->addAction(QString());
  FMenuItems.insert(msg::kToImageJpgPng, toImage);
  FMenuItems.insert(msg::kToTextFileTxt, toText);
  FHost.Label([exportMenu, toImage, toText] {
    exportMenu->setTitle(MsgText(msg::kExport));
    toImage->setText(MsgText(msg::kToImageJpgPng));
    toText->setText(MsgText(msg::kToTextFileTxt));
  });
  item(msg::kBatchProcessFiles, nullptr);
  item(msg::kPrint, [this] { Print(); }, QKeySequence(Qt::CTRL | Qt::Key_P));
  FMenu->addSeparator();
  item(msg::kSearch, [this] { emit SearchRequested(); }, QKeySequence(Qt::CTRL | Qt::Key_F));
  item(msg::kDocumentProperties, nullptr);
  item(msg::kDocumentAttachments, nullptr);
  item(msg::kFullScreen, [this] { ToggleFullScreen(); }, QKeySequence(Qt::Key_F11));
  FMenu->addSeparator();
  item(msg::kSettings, [this] { FHost.OpenSettings(); });
  FMenu->addSeparator();
  item(msg::kMissingFeature, [this] { OpenFeatureSuggestion(); });
  item(msg::kAbout, [this] { ShowAbout(FWindow); });
  FMenu->addSeparator();
  // The exit item closes the window instead of ending the program directly.
  item(msg::kExit, [this] { FWindow->close(); });
}

// A message id that was never filed gives null.
QAction *TViewerFrame::MenuItem(int messageId) const { return FMenuItems.value(messageId); }

QList<TTile *> TViewerFrame::SideTiles() const {
  return {FTilePrev, FTileNext, FTileRotate, FTileFit, FTileZoomIn, FTileZoomOut};
}

QString TViewerFrame::StatusText() const { return FStatus->text(); }

void TViewerFrame::ShowStatus(const QString &text) { FStatus->setText(text); }

// ---- The session and the window's size -------------------------------------------------------

void TViewerFrame::AttachParts(TEditModesControl &modes, TTextSelectionSource &selection) {
  FModes = &modes;
  FSelection = &selection;
}

void TViewerFrame::AttachSession(TDocumentSession *session, std::function<void()> showOrganizer) {
  // The previous session's signals are cut first, so one document replacement is not counted
  // twice.
  if (FSession) disconnect(FSession, nullptr, this, nullptr);
  FSession = session;
  FSettings = session ? &session->Settings() : nullptr;
  FShowOrganizer = std::move(showOrganizer);
  // OrganizePages compares this count to find out whether the organizer opened a file.
  if (FSession) connect(FSession, &TDocumentSession::DocumentReplaced, this, [this] { ++FFilesOpened; });
}

// Needs an attached session, since FSettings is used unchecked; a stored size of zero or less
// skips resizing, and a stored maximized state still applies.
void TViewerFrame::ApplyStoredWindowSize() {
  const int w = FSettings->ViewerWidth();
  const int h = FSettings->ViewerHeight();
  if (w > 0 && h > 0) {
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, w, h);
    // Clamped to the available area: a stored 2400x1400 on a 1920x1040 area becomes 1920x1040,
    // then is centred.
    FWindow->resize(std::min(w, area.width()), std::min(h, area.height()));
    FWindow->move(area.center() - FWindow->rect().center());
  }
  if (FSettings->ViewerMaximized()) FWindow->setWindowState(FWindow->windowState() | Qt::WindowMaximized);
}

// The caller has put the side panel's width into the settings; this adds
// the window's and writes them.
void TViewerFrame::StoreWindowState() {
  if (!FSettings) return;
  // In full screen the window's size is the screen's, so the stored geometry is left as it was.
  if (!FFullScreen) {
    const bool maximized = FWindow->isMaximized();
    FSettings->SetViewerMaximized(maximized);
    // Qt's geometries are the client area, frame excluded.
    const QSize size = maximized ? FWindow->normalGeometry().size() : QSize(FWindow->width(), FWindow->height());
    if (size.isValid() && !size.isEmpty()) {
      FSettings->SetViewerWidth(size.width());
      FSettings->SetViewerHeight(size.height());
    }
  }
  try {
    // A failed save is only logged; the user sees nothing.
    FSettings->Save();
  } catch (const EKorvaneError &e) {
    LogError(QStringLiteral("PROHLIZEC ukladani nastaveni"), &e);
  }
}

// ---- Title and controls -----------------------------------------------------------------------

void TViewerFrame::UpdateTitleAndControls() {
  // Hidden again on every update while full screen.
  if (FFullScreen) FTopBar->hide();
  const TPageList *list = FPages();
  const bool pages = HasPages();
  if (!pages) {
    FWindow->setWindowTitle(MsgText(msg::kDocumentViewer));
    FPageEdit->setText(QStringLiteral("0"));
    FStatus->clear();
  } else {
    QString name;
    // The name is the saved file's name with its extension; failing that, the proposed file's base
    // name; failing that, the shown page's source file, with the index clamped to the last page.
    if (!list->DocFile().isEmpty())
      name = QFileInfo(list->DocFile()).fileName();
    else if (!list->ProposedFile().isEmpty())
      name = QFileInfo(list->ProposedFile()).completeBaseName();
    else
      name = QFileInfo(list->Items(std::min(FNav.Index(), list->Count() - 1)).SourceFile).fileName();
    FWindow->setWindowTitle((FHost.IsDirty() ? QStringLiteral("* ") : QString()) + name + QStringLiteral(" \u2014 ") +
                            MsgText(msg::kDocumentViewer));
    // Left alone while the user is typing a page number into it.
    if (!FPageEdit->hasFocus()) FPageEdit->setText(QString::number(FNav.Index() + 1));
  }
  FPageTotal->setText(QString::number(list ? list->Count() : 0));
  FPageEdit->setEnabled(pages);
  // A disabled tile's hint says why.
  const int noDocument = pages ? 0 : msg::kOpenPdfDocumentFirst;
  const auto enable = [](TTile *tile, bool on, int hint, int reason) {
    tile->SetEnabled(on);
    tile->SetHint(HintWithReason(MsgText(hint), on ? 0 : reason));
  };
  enable(FTilePrev, pages && FNav.Index() > 0, msg::kPreviousPage, pages ? msg::kThisFirstPage : noDocument);
  enable(FTileNext, pages && FNav.HasNext(), msg::kNextPage, pages ? msg::kThisLastPage : noDocument);
  enable(FTileRotate, pages, msg::kRotatePage90, noDocument);
  enable(FTileFit, pages, msg::kFitPageWidthOr, noDocument);
  enable(FTileZoomIn, pages, msg::kZoomIn, noDocument);
  enable(FTileZoomOut, pages, msg::kZoomOut, noDocument);
  // With pages but no session, print is disabled with no reason given, because noDocument is 0;
  // the organize tile is handled the same way when there is no route.
  enable(FTilePrint, pages && FSession != nullptr, msg::kPrint, noDocument);
  enable(FTileOrganize, pages && FShowOrganizer != nullptr, msg::kOpensPageEditingWindow, noDocument);
  FTileUndo->SetEnabled(FEdits.UndoCount() > 0);
  // Lets the other parts enable their own controls with the same reason.
  emit ControlsUpdated(pages, noDocument);
}

// ---- Menu -------------------------------------------------------------------------------------

void TViewerFrame::RefreshMenu() {
  const TPageList *list = FPages();
  const bool pages = HasPages();
  const auto enable = [this](int id, bool on) { FMenuItems.value(id)->setEnabled(on); };
  enable(msg::kOpen, FSession != nullptr);
  FillRecentMenu();
  enable(msg::kOpenRecent, !FRecentMenu->isEmpty());
  enable(msg::kMenuOrganizePages, FShowOrganizer != nullptr);
  // Save needs an existing file name and unsaved changes; a never-saved document goes through Save
  // As.
  enable(msg::kMenuSave, pages && !list->DocFile().isEmpty() && FHost.IsDirty());
  enable(msg::kSaveAs, pages);
  enable(msg::kProtectFileWithPassword, pages);
  enable(msg::kExport, pages);
  enable(msg::kPrint, pages);
  enable(msg::kInsertPdfFile, list != nullptr);
  // A document is never left without a page.
  enable(msg::kDeleteCurrentPage, pages && list->Count() > 1);
  enable(msg::kSaveAsReduceFile, pages);
  TPdfDocument *shown = pages ? FHost.PageViewControl().ShownDocument() : nullptr;
  const bool dynamicForm = shown && shown->DynamicXfa();
  FMenuItems.value(msg::kSaveAsStandardPdf)->setVisible(dynamicForm);
  enable(msg::kSaveAsStandardPdf, dynamicForm);
  enable(msg::kBatchProcessFiles, true);
  enable(msg::kSearch, pages);
  enable(msg::kSettings, FSettings != nullptr);
  enable(msg::kRecognizeTextInEntire, pages && !dynamicForm);
  enable(msg::kDocumentProperties, pages);
  enable(msg::kDocumentAttachments, pages);
}

// Rebuilt on each refresh; each file path is captured by value for its item.
void TViewerFrame::FillRecentMenu() {
  FRecentMenu->clear();
  if (!FSettings) return;
  for (const QString &file : FSettings->RecentFiles())
    FRecentMenu->addAction(RecentCaption(file), this, [this, file] { FHost.OpenDocument(file); });
}

void TViewerFrame::OpenFitMenu() {
  if (!HasPages()) return;
  // The check mark is synced with the navigator before the menu is shown; the menu opens at the
  // tile's top-right corner.
  FActTwoPage->setChecked(FNav.DualPage());
  FFitMenu->popup(FTileFit->Panel()->mapToGlobal(QPoint(FTileFit->Panel()->width(), 0)));
}

void TViewerFrame::OpenMenu() {
  RefreshMenu();
  FMenu->popup(FTileMenu->Panel()->mapToGlobal(QPoint(0, FTileMenu->Panel()->height())));
}

// Opens the feature-suggestion page in the default browser, tagged with the program's title and
// the menu as its source.
void TViewerFrame::OpenFeatureSuggestion() {
  QUrl url(QStringLiteral("https://www.korvane.cz/navrh-funkce/"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("app"), QString::fromLatin1(kAppTitle));
  query.addQueryItem(QStringLiteral("mtm_campaign"), QStringLiteral("app-menu"));
  url.setQuery(query);
  QDesktopServices::openUrl(url);
}

// ---- File commands ----------------------------------------------------------------------------

bool TViewerFrame::ConfirmSaveChanges() {
  if (!FHost.IsDirty()) return true;
  const TPageList *list = FPages();
  const bool proposed = list && !list->ProposedFile().isEmpty();
  const int answer = FHost.Msg(MsgText(proposed ? msg::kTheDocumentHasNot : msg::kSaveChanges), mtConfirmation,
                               mbYes | mbNo | mbCancel);
  if (answer == mrNo) return true;
  if (answer != mrYes) return false;
  // Refreshed first, so the choice between Save and Save As uses the current states: Save when the
  // document has a file, otherwise Save As.
  RefreshMenu();
  if (MenuItem(msg::kMenuSave)->isEnabled())
    Save();
  else if (MenuItem(msg::kSaveAs)->isEnabled())
    SaveAs();
  return !FHost.IsDirty();
}

void TViewerFrame::Save() {
  if (!FSession || FPages()->DocFile().isEmpty()) return;
  const QString target = FPages()->DocFile();
  // The selection and the search hits refer to the pages as they are before the save.
  FSelection->ClearTextSelection();
  FHost.PageViewControl().ClearSearchHits();
  // The session and the committer report their own failures; a save that
  // wrote the file clears the dirty flag.
  // Written over, the file's pages, sizes and signatures may all have
  // changed; a declined or failed save left it as it was.
  if (FModes->SaveEdits([this] { return FSession->Save(); }, true)) FHost.PageViewControl().ForgetFile(target);
  // The page is shown again whether or not the save succeeded.
  FHost.PageViewControl().ShowPage();
}

void TViewerFrame::SaveAs() {
  if (!FSession || FPages()->Count() == 0) return;
  FSelection->ClearTextSelection();
  FHost.PageViewControl().ClearSearchHits();
  FModes->SaveEdits([this] { return FSession->SaveAs(false); }, false);
  FHost.PageViewControl().ShowPage();
}

void TViewerFrame::Protect() {
  if (!FSession || FPages()->Count() == 0) return;
  // The pending edits become page content first; if that is declined, nothing is protected.
  if (!FModes->ApplyEditsForService()) return;
  FSession->Protect();
  FHost.PageViewControl().ShowPage();
}

void TViewerFrame::Print() {
  if (!FSession || FPages()->Count() == 0) return;
  // The current page index goes to the session's print.
  if (FModes->ApplyEditsForService()) FSession->Print(FNav.Index());
}

void TViewerFrame::OrganizePages() {
  TPageList *list = FPages();
  if (!FShowOrganizer || !list) return;
  // The organizer works on whole pages: the pending edits become page
  // content first, and organizing is one undo step.
  if (!FModes->ApplyEditsForService()) return;
  // Two copies are kept: unchanged, without the undo entry, to go back to if nothing changed, and
  // organized, with it.
  const TPendingEdits unchanged = FEdits;
  FEdits.PushUndo(*list, FNav.Index());
  const TPendingEdits organized = FEdits;
  const TPageSnapshot before = list->Snapshot();
  const bool dirty = FEdits.Dirty;
  const int filesOpened = FFilesOpened;
  FShowOrganizer();
  // The organizer opened a file it wrote: that document is shown already.
  if (FFilesOpened != filesOpened) return;
  const int index = FNav.Index();
  // A zoom the user chose stays; a fitted page is fitted again.
  const int zoomWanted = FNav.ZoomToKeep(FHost.PageViewControl().ZoomPercent());
  const bool fitWidth = FNav.FitWidth();
  // Resetting clears the navigator's zoom, so the zoom was read before and is set again after.
  FHost.ResetDocumentState();
  FNav.KeepZoom(zoomWanted, fitWidth);
  const TPageSnapshot after = list->Snapshot();
  // Equal only when both snapshots have the same length and each page keeps its source, page index
  // and rotation; a reorder or a deletion gives false.
  const bool same = std::equal(before.cbegin(), before.cend(), after.cbegin(), after.cend(),
                               [](const TPageRef &a, const TPageRef &b) {
                                 return a.SourceIndex == b.SourceIndex && a.Rotation == b.Rotation &&
                                        SameSourceFile(a.SourceFile, b.SourceFile);
                               });
  // An organizer that changed nothing leaves no undo step; otherwise the bookmarks follow the
  // moved pages.
  FEdits = same ? unchanged : organized;
  if (!same) FModes->FollowPagesWithBookmarks(before, after);
  // A document that was dirty stays dirty; one that was clean becomes dirty only if the pages
  // changed.
  FEdits.Dirty = dirty || !same;
  // Example: on index 7 with 5 pages left, the index is clamped to 4, then aligned for the page
  // pair.
  FNav.SetIndex(FNav.Aligned(list->Count() > 0 ? std::clamp(index, 0, list->Count() - 1) : 0));
  FHost.PageViewControl().ShowPage();
}

// ---- Full screen ------------------------------------------------------------------------------

void TViewerFrame::ToggleFullScreen() {
  if (!FFullScreen) {
    // The previous state is kept for the way back; full screen drops the maximized and minimized
    // flags, and leaving full screen restores them.
    FFullState = FWindow->windowState();
    FFullScreen = true;
    FTopBar->hide();
    // Emitted before the window state changes.
    emit FullScreenEntered();
    FWindow->setWindowState((FFullState & ~(Qt::WindowMaximized | Qt::WindowMinimized)) | Qt::WindowFullScreen);
  } else {
    FFullScreen = false;
    FWindow->setWindowState(FFullState);
    FTopBar->show();
  }
  FModes->UpdateModeUi();  // the option bar of the mode comes back
  FHost.PageViewControl().ShowPage();
}
