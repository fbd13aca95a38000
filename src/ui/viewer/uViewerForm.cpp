// The viewer window's frame: layout, menu, keyboard, title, opening and
// closing documents, window state, full screen and the organizer.

#include "uViewerForm.h"

#include "uAreaCommands.h"
#include "uAreasOverlay.h"
#include "uDocumentCommands.h"
#include "uEditJournal.h"
#include "uEditModesPart.h"
#include "uEditsOverlay.h"
#include "uFileFollower.h"
#include "uMsgIds.h"
#include "uShapeEditor.h"
#include "uSidePanel.h"
#include "uSearchBar.h"
#include "uSignatureBar.h"

#include "uAboutForm.h"
#include "uViewerWidgets.h"

#include "uModeBar.h"
#include "uPageMenu.h"
#include "uPageScroller.h"
#include "uPageViewPart.h"
#include "uViewerFormFields.h"
#include "uPageEditor.h"
#include "uSelectionCommands.h"
#include "uViewerFormFields.h"
#include "uViewerSave.h"

#include "uFormat.h"
#include "uLog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTopBarHeight = 48;
constexpr int kLayoutWidth = 1220;  // the top bar is laid out for this width
constexpr int kSideWidth = 56;
constexpr int kStatusHeight = 26;
constexpr int kMsgFirstPage = msg::kThisFirstPage;  // "Toto je první stránka."
constexpr int kMsgLastPage = msg::kThisLastPage;   // "Toto je poslední stránka."
const QColor kLineGrey(227, 227, 227);
const QColor kStatusGrey(118, 118, 118);

QWidget *WhitePanel(QWidget *parent) { return NewColourPanel(parent, Qt::white); }

QFrame *Line(QWidget *parent) {
  auto *line = new QFrame(parent);
  line->setFixedHeight(1);
  SetBackColour(line, kLineGrey);
  return line;
}

// A recent file as its menu item shows it: parent folder / file name, with
// every "&" doubled so that it is not taken for an accelerator.
QString RecentCaption(const QString &path) {
  const QFileInfo info(path);
  const QString folder = info.dir().dirName();
  QString text = folder.isEmpty() || info.dir().isRoot() ? info.fileName() : folder + u'/' + info.fileName();
  return text.replace(u'&', QStringLiteral("&&"));
}

bool IsPdfName(const QString &path) { return path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive); }

// The top bar's tiles carry a small icon left of their caption.
void SetBarIcon(TTile *tile, const char *icon) {
  tile->SetIconSize(18);
  tile->SetIconLeft(true);
  tile->SetIconName(QString::fromLatin1(icon));
}

}  // namespace

TViewerForm::TViewerForm(QWidget *parent) : QWidget(parent) {
  AskMsg = [](const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons) { return ShowMsg(text, kind, buttons); };
  // The other parts move about the view's pages from the start; the layout
  // takes the view in where the page area goes.
  FPageView = new TPageViewPart(*this, FEdits, nullptr);
  setFont(UiFont(15));
  setAcceptDrops(true);
  BuildLayout();
  BuildMenu();
  BuildCommands();
  FPageView->Scroller()->BuildZoomBox(this, FTileZoomIn, FActTwoPage);
  connect(FPageView, &TPageViewPart::PageShowing, this, [this] {
    if (FFullScreen) FTopBar->hide();
    FSignBar->Check();
  });
  connect(FPageView, &TPageViewPart::FileForgotten, FSignBar, &TSignatureBar::ForgetFile);
  connect(FPageView->FormFields(), &TFormFieldsOverlay::SignaturePressed, FSignBar, &TSignatureBar::ShowDetails);
  connect(FPageView->FormFields(), &TFormFieldsOverlay::CommitFailed, this, [this](const QString &message) { Msg(message, mtError); });
  FSelection = new TSelectionCommands(*this, FPageView->Marks(), *FEditModes, FPageView->Box(), this);
  FPageView->AttachParts(*FEditModes, *FSelection);
  connect(FPageView->Scroller(), &TPageScroller::ViewChanging, FEditModes, &TEditModesPart::FinishTextEdit);
  UpdateStrings();
  resize(kLayoutWidth, 780);
  if (const QScreen *screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    setMinimumSize(std::min(1180, area.width()), std::min(420, area.height()));
    move(area.center() - rect().center());
  }
  FQuitWatch = std::make_unique<TQuitWatch>(FQuitRequested);
  WatchKeys();
  UpdateTitleAndControls();
  FPageView->FocusPageArea();  // the command keys work from the start
}

TViewerForm::~TViewerForm() {
  // Nothing is filtered while the parts go.
  for (QWidget *widget : findChildren<QWidget *>()) widget->removeEventFilter(this);
  removeEventFilter(this);
  delete FEditsPart;  // the editors go before the page area and the edits they work on
  FEditsPart = nullptr;
  FPageView->DropViewDocument();
}

// ---- Building the window ---------------------------------------------------------------------

// Parts built after the window got its texts (the editor's bars, once a
// session is attached) are labelled at once, not at the next language change.
void TViewerForm::Label(std::function<void()> relabel) {
  if (FLabelled) relabel();
  FRelabel.append(std::move(relabel));
}

TTile *TViewerForm::AddTile(QWidget *parent, const QRect &bounds, const QString &caption,
                            std::function<void()> action) {
  auto *panel = new QWidget(parent);
  panel->setGeometry(bounds);
  TTile *tile = FTiles.Add(panel, caption, [action = std::move(action)](QWidget *) {
    if (action) action();
  });
  tile->SetColors(TileColorsLight());
  return tile;
}

void TViewerForm::BuildLayout() {
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(BuildTopBar());
  // The signature bar and the option bar of the edit modes; shown by their
  // parts when there is something to show.
  FSignBar = new TSignatureBar(*this, this);
  FFileFollower = new TFileFollower(*this, FEdits, this);
  column->addWidget(FSignBar);
  FSecondBar = WhitePanel(this);
  FSecondBar->setFixedHeight(44);
  FSecondBar->hide();
  column->addWidget(FSecondBar);
  auto *middle = new QHBoxLayout;
  middle->setSpacing(0);
  FModeBar = new TModeBar(this);
  FModeBar->setFixedWidth(FModeBar->BarWidth());
  FEditModes = new TEditModesPart(*this, FPageView->Nav(), FEdits, [this] { return FPages; }, FModeBar, FSecondBar, this);
  connect(FEditModes, &TEditModesPart::ModesWideChanged, this, [this](bool wide) {
    if (FSettings) FSettings->SetModesWide(wide);
    // The page area takes its new width now, so that a fitted page is
    // fitted to that width.
    if (layout()) layout()->activate();
    FPageView->ShowPage();
  });
  connect(FEditModes, &TEditModesPart::BookmarksChanged, this, [this] { FSide->Refresh(); });
  FCommands = new TDocumentCommands(*this, *FEditModes, FPageView->Nav(), FEdits, [this] { return FPages; }, this);
  middle->addWidget(FModeBar);
  // Made before the side column that holds its tiles: the window's children
  // go in the order they were made, and the tiles go with the panel.
  FSide = new TSidePanel(*this, FEdits, [this] { return FPages; }, this);
  connect(FSide, &TSidePanel::BookmarkAdding, FEditModes, &TEditModesPart::FinishTextEdit);
  middle->addWidget(BuildSideColumn());
  // Below the page tiles of the side column.
  FSide->BuildModeTiles(FSideColumn, 62 + 6 * 48 + 12);
  middle->addWidget(FPageView, 1);
  middle->addWidget(FSide);
  column->addLayout(middle, 1);
  column->addWidget(BuildStatusBar());
}

QWidget *TViewerForm::BuildTopBar() {
  FTopBar = WhitePanel(this);
  FTopBar->setFixedHeight(kTopBarHeight);
  auto *line = Line(FTopBar);
  line->setGeometry(0, kTopBarHeight - 1, 4000, 1);
  FTileMenu = AddTile(FTopBar, QRect(12, 9, 120, 30), QString(), [this] { OpenMenu(); });
  FTileMenu->SetCaptionFont(UiFont(15));
  Label([this] {
    FTileMenu->SetCaption(MsgText(msg::kMenu));
    FTileMenu->Panel()->setFixedWidth(QFontMetrics(FTileMenu->CaptionFont()).horizontalAdvance(MsgText(msg::kMenu)) + 24);
  });
  FTileUndo = AddTile(FTopBar, QRect(0, 9, 100, 30), QString(), [this] { FEditModes->UndoEdit(); });
  SetBarIcon(FTileUndo, "BAR_UNDO");
  Label([this] {
    FTileUndo->SetCaption(MsgText(msg::kUndo));
    FTileUndo->SetHint(MsgText(msg::kUndoesLastActionCtrl));
    FTileUndo->Panel()->move(FTileMenu->Panel()->geometry().right() + 1 + 8, 9);
  });
  FSearchBar = new TSearchBar(*this, [this] { return FPages; }, FTopBar);
  FTileOrganize = AddTile(FTopBar, QRect(0, 9, 124, 30), QString(), [this] { OrganizePages(); });
  SetBarIcon(FTileOrganize, "BAR_EDIT");
  Label([this] {
    FTileOrganize->SetCaption(MsgText(msg::kOrganizePages));
    FTileOrganize->SetHint(MsgText(msg::kOpensPageEditingWindow));
    const int w = QFontMetrics(FTileOrganize->CaptionFont()).horizontalAdvance(MsgText(msg::kOrganizePages)) + 48;
    FTileOrganize->Panel()->setFixedWidth(std::max(124, w));
  });
  FTilePrint = AddTile(FTopBar, QRect(0, 9, 108, 30), QString(), [this] { Print(); });
  SetBarIcon(FTilePrint, "BAR_PRINT");
  Label([this] { FTilePrint->SetCaption(MsgText(msg::kPrint)); });
  return FTopBar;
}

void TViewerForm::LayOutTopBar() {
  // Laid out for the layout width, then shifted with the right edge.
  const int shift = width() - kLayoutWidth;
  int x = kLayoutWidth - 12 - 108 + shift;
  FTilePrint->Panel()->move(x, 9);
  x -= 8 + FTileOrganize->Panel()->width();
  FTileOrganize->Panel()->move(x, 9);
  x -= 8 + FSearchBar->width();
  FSearchBar->move(x, 9);
}

QWidget *TViewerForm::BuildSideColumn() {
  FSideColumn = WhitePanel(this);
  FSideColumn->setFixedWidth(kSideWidth);
  FPageEdit = new QLineEdit(FSideColumn);
  FPageEdit->setGeometry(6, 8, 44, 24);
  FPageEdit->setAlignment(Qt::AlignCenter);
  FPageTotal = new QLabel(FSideColumn);
  FPageTotal->setGeometry(6, 34, 44, 20);
  FPageTotal->setAlignment(Qt::AlignCenter);
  FPageTotal->setFont(UiFont(12));
  Label([this] { FPageTotal->setToolTip(MsgText(msg::kTotalPages)); });
  // The fit tile opens the fit menu beside it.
  FFitMenu = new QMenu(this);
  auto *fitWidth = FFitMenu->addAction(QString(), this, [this] { FPageView->Scroller()->FitWidth(); });
  auto *fitPage = FFitMenu->addAction(QString(), this, [this] { FPageView->Scroller()->FitPage(); });
  FFitMenu->addSeparator();
  FActTwoPage = FFitMenu->addAction(QString(), this, [this] { FPageView->Scroller()->ToggleTwoPage(); });
  FActTwoPage->setCheckable(true);
  Label([fitWidth, fitPage, this] {
    fitWidth->setText(MsgText(msg::kFitWidth));
    fitPage->setText(MsgText(msg::kFitPage));
    FActTwoPage->setText(MsgText(msg::kTwoPageView));
  });
  const struct {
    TTile **Tile;
    const char *Icon;
    int Hint;
    std::function<void()> Action;
  } tiles[] = {{&FTilePrev, "UP", msg::kPreviousPage, [this] { FPageView->PreviousPage(); }},
               {&FTileNext, "DOWN", msg::kNextPage, [this] { FPageView->NextPage(); }},
               {&FTileRotate, "ROTCW", msg::kRotatePage90, [this] { FPageView->RotateCurrentPage(); }},
               {&FTileFit, "FIT", msg::kFitPageWidthOr, [this] { OpenFitMenu(); }},
               {&FTileZoomIn, "ZOOMIN", msg::kZoomIn, [this] { FPageView->Scroller()->ZoomIn(); }},
               {&FTileZoomOut, "ZOOMOUT", msg::kZoomOut, [this] { FPageView->Scroller()->ZoomOut(); }}};
  int y = 62;
  for (const auto &t : tiles) {
    TTile *tile = AddTile(FSideColumn, QRect(8, y, 40, 40), QString(), t.Action);
    tile->SetIconSize(24);
    tile->SetIconName(QString::fromLatin1(t.Icon));
    const int hint = t.Hint;
    Label([tile, hint] { tile->SetHint(MsgText(hint)); });
    *t.Tile = tile;
    y += 48;
  }
  return FSideColumn;
}

QWidget *TViewerForm::BuildStatusBar() {
  auto *bar = WhitePanel(this);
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

void TViewerForm::BuildMenu() {
  FMenu = new QMenu(this);
  const auto item = [this](int id, std::function<void()> action, const QKeySequence &keys = {}) {
    QAction *a = FMenu->addAction(QString());
    if (action) connect(a, &QAction::triggered, this, std::move(action));
    // The window's commands run these keys; the menu only shows them.
    a->setShortcut(keys);
    a->setShortcutContext(Qt::WidgetShortcut);
    FMenuItems.insert(id, a);
    Label([a, id] { a->setText(MsgText(id)); });
    return a;
  };
  item(msg::kOpen, [this] { OpenDocument(QString()); }, QKeySequence(Qt::CTRL | Qt::Key_O));
  FRecentMenu = new QMenu(this);
  FMenuItems.insert(msg::kOpenRecent, FMenu->addMenu(FRecentMenu));
  Label([this] { FRecentMenu->setTitle(MsgText(msg::kOpenRecent)); });
  item(msg::kMenuOrganizePages, [this] { OrganizePages(); });
  FMenu->addSeparator();
  item(msg::kInsertPdfFile, [this] { FCommands->InsertPdf(); });
  item(msg::kDeleteCurrentPage, [this] { FCommands->DeleteCurrentPage(); });
  FMenu->addSeparator();
  item(msg::kMenuSave, [this] { Save(); }, QKeySequence(Qt::CTRL | Qt::Key_S));
  item(msg::kSaveAs, [this] { SaveAs(); });
  item(msg::kSaveAsReduceFile, [this] { FCommands->SaveReduced(); });
  item(msg::kRecognizeTextInEntire, [this] {
    if (FAreaCommands) FAreaCommands->RecognizeDocument();
  });
  item(msg::kSaveAsStandardPdf, [this] { FCommands->SaveStandardPdf(); })->setVisible(false);
  item(msg::kProtectFileWithPassword, [this] { Protect(); });
  QMenu *exportMenu = new QMenu(this);
  FMenuItems.insert(msg::kExport, FMenu->addMenu(exportMenu));
  QAction *toImage = exportMenu->addAction(QString());
  QAction *toText = exportMenu->addAction(QString());
  connect(toImage, &QAction::triggered, this, [this] { FCommands->ExportPageImage(); });
  connect(toText, &QAction::triggered, this, [this] { FCommands->ExportText(); });
  Label([exportMenu, toImage, toText] {
    exportMenu->setTitle(MsgText(msg::kExport));
    toImage->setText(MsgText(msg::kToImageJpgPng));
    toText->setText(MsgText(msg::kToTextFileTxt));
  });
  item(msg::kBatchProcessFiles, [this] { FCommands->ShowBatch(); });
  item(msg::kPrint, [this] { Print(); }, QKeySequence(Qt::CTRL | Qt::Key_P));
  FMenu->addSeparator();
  item(msg::kSearch, [this] { FSearchBar->Focus(); }, QKeySequence(Qt::CTRL | Qt::Key_F));
  item(msg::kDocumentProperties, [this] { FCommands->PropertiesCommand(); });
  item(msg::kDocumentAttachments, [this] {
    FEditModes->FinishTextEdit();
    FSide->SetMode(pmAttachments);
  });
  item(msg::kFullScreen, [this] { ToggleFullScreen(); }, QKeySequence(Qt::Key_F11));
  FMenu->addSeparator();
  item(msg::kSettings, [this] { OpenSettings(); });
  FMenu->addSeparator();
  item(msg::kMissingFeature, [this] { OpenFeatureSuggestion(); });
  item(msg::kAbout, [this] { ShowAbout(this); });
  FMenu->addSeparator();
  item(msg::kExit, [this] { close(); });
}

// The settings window edits the organizer's settings; a changed interface
// language relabels the window at once.
void TViewerForm::OpenSettings() {
  if (!FSettings) return;
  const TLanguage before = CurrentLanguage();
  if (ShowSettings(this, *FSettings) && CurrentLanguage() != before) UpdateStrings();
}

QAction *TViewerForm::MenuItem(int messageId) const { return FMenuItems.value(messageId); }

QList<TTile *> TViewerForm::SideTiles() const {
  return {FTilePrev, FTileNext, FTileRotate, FTileFit, FTileZoomIn, FTileZoomOut};
}

QString TViewerForm::StatusText() const { return FStatus->text(); }

void TViewerForm::UpdateStrings() {
  FLabelled = true;
  for (const auto &relabel : FRelabel) relabel();
  FModeBar->UpdateStrings();
  FEditModes->UpdateModeUi();
  LayOutTopBar();
  UpdateTitleAndControls();
}

// ---- Attaching to the session ----------------------------------------------------------------

void TViewerForm::AttachSession(TDocumentSession *session, std::function<void()> showOrganizer) {
  if (FSession) disconnect(FSession, nullptr, this, nullptr);
  FSession = session;
  FSignBar->AttachSession(session);
  FPages = session ? &session->Pages() : nullptr;
  FSettings = session ? &session->Settings() : nullptr;
  FShowOrganizer = std::move(showOrganizer);
  if (FSession) {
    connect(FSession, &TDocumentSession::DocumentReplaced, this, [this] { ShowReplacedDocument(); });
  }
  FFileFollower->AttachSession(FSession);
  FPageView->AttachList(FPages, FSettings);
  // The editors keep the list for good: the session is attached once.
  if (!FEditsPart && FPages) {
    // The editors over the page view, and the committer of what they leave
    // pending.
    const auto place = [view = FPageView] { return view->EditPlace(); };
    FEditsPart = new TEditsOverlay(*FPageView, FPageView->Box(), FEdits, *FPages, place, this);
    FPageView->Box()->AddEditingOverlay(FEditsPart, TPageBox::olEdits);
    TPageEditor *editor = FEditsPart->Editor();
    FPageView->AttachEditor(editor);
    FCommitter = std::make_unique<TEditCommitter>(*FPages, FEdits);
    FEditModes->AttachEditors(FEditsPart, FCommitter.get(), *FSelection, place);
    FCommitter->CommitFormFill = [view = FPageView] { return view->CommitFormFill(); };
    // The page area's context menu hands the window's commands back.
    FPageMenu = new TPageMenu(*this, *FEditModes, *FSelection, FEdits, [this] { return FPages; }, this);
    FPageView->Box()->MenuRequested = [menu = FPageMenu](QPoint areaPoint, QPoint globalPoint) { menu->ShowAt(areaPoint, globalPoint); };
    connect(FPageMenu, &TPageMenu::CopyRequested, FSelection, &TSelectionCommands::CopySelection);
    connect(FPageMenu, &TPageMenu::RotateRequested, FPageView, &TPageViewPart::RotateCurrentPage);
    connect(FPageMenu, &TPageMenu::SearchRequested, FSearchBar, &TSearchBar::Focus);
    connect(FPageMenu, &TPageMenu::PrintRequested, this, [this] { Print(); });
    connect(FPageMenu, &TPageMenu::PropertiesRequested, FCommands, &TDocumentCommands::PropertiesCommand);
    // The area modes, ahead of the text editor on the page area.
    for (TModeTile tile : {mdCert, mdOcr, mdRedact}) FModeBar->SetAvailable(tile, true);
    const TAreaCommands::TParts parts{FEdits,       *FPages,          FPageView->Nav(), *editor, *FCommitter,
                                      *FSelection, *FSelection->Bar(), *FEditModes,      *FSession};
    FAreaCommands = new TAreaCommands(*this, *FPageView, parts, this, FSecondBar);
    FPageView->Box()->AddFrontOverlay(FAreaCommands->Areas(), TPageBox::olAreas);
    FEditModes->AttachRedactOptions(*FAreaCommands);
    connect(FSearchBar, &TSearchBar::RecognitionRequested, FAreaCommands, &TAreaCommands::RecognizeDocument);
    FEditModes->BuildShapeTools(FSelection->Bar());
    FEditModes->UpdateModeUi();
    WatchKeys();  // the new bars' boxes, and the page's presses before the editors
  }
  FEditModes->LoadBookmarks();
  if (FSettings) {
    FPageView->Nav().KeepZoom(FSettings->ZoomPercent(), FSettings->ZoomPercent() == 0);
    FSide->SetStoredWidth(FSettings->PanelWidth());
    FModeBar->SetWide(FSettings->ModesWide());
    FModeBar->setFixedWidth(FModeBar->BarWidth());
    ApplyStoredWindowSize();
  }
  // The first page is fitted to the page area, which has its real size only
  // once the window is shown.
  if (isVisible())
    FPageView->ShowPage();
  else
    FShowPending = true;
}

void TViewerForm::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (!FShowPending) return;
  FShowPending = false;
  FPageView->ShowPage();
}

void TViewerForm::ApplyStoredWindowSize() {
  const int w = FSettings->ViewerWidth();
  const int h = FSettings->ViewerHeight();
  if (w > 0 && h > 0) {
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, w, h);
    resize(std::min(w, area.width()), std::min(h, area.height()));
    move(area.center() - rect().center());
  }
  if (FSettings->ViewerMaximized()) setWindowState(windowState() | Qt::WindowMaximized);
}

void TViewerForm::StoreWindowState() {
  if (!FSettings) return;
  if (!FFullScreen) {
    const bool maximized = isMaximized();
    FSettings->SetViewerMaximized(maximized);
    // Qt's geometries are the client area, frame excluded.
    const QSize size = maximized ? normalGeometry().size() : QSize(width(), height());
    if (size.isValid() && !size.isEmpty()) {
      FSettings->SetViewerWidth(size.width());
      FSettings->SetViewerHeight(size.height());
    }
  }
  FSettings->SetPanelWidth(FSide->StoredWidth());
  try {
    FSettings->Save();
  } catch (const EKorvaneError &e) {
    LogError(QStringLiteral("PROHLIZEC ukladani nastaveni"), &e);
  }
}

// ---- Title and controls -----------------------------------------------------------------------

bool TViewerForm::IsDirty() const {
  // Text typed into the open editor is a change too: Ctrl+S writes it.
  const bool typing = FEditsPart && FEditsPart->Editor()->Session()->HoldsChange();
  return typing || (FPages ? FEdits.IsDirty(*FPages) : FEdits.Dirty);
}

std::optional<TEditJournal> TViewerForm::RecoverableWork() const {
  // The organizer's page commands mark the list, the viewer's edits itself.
  const bool unsaved = FPages && (IsDirty() || FPages->Edited());
  if (!FSession || !unsaved || FPages->Count() == 0 || FPages->Protection().Encrypted()) return std::nullopt;
  TEditJournal work;
  work.DocFile = FPages->DocFile();
  work.ProposedFile = FPages->ProposedFile();
  work.OriginFile = FSession->OriginFile();
  work.Signed = FSession->Signed();
  work.PagesEdited = FPages->Edited();
  work.Pages = FPages->Snapshot();
  work.Lists = FEdits;
  work.BookmarksChanged = FEdits.BmDirty;
  work.Index = FPageView->PageIndex();
  return work;
}

void TViewerForm::RestoreWork(const TEditJournal &work) {
  // Bookmarks nobody changed are those just read from the document.
  const QList<TViewerBookmark> loaded = FEdits.Bookmarks;
  static_cast<TEditLists &>(FEdits) = work.Lists;
  if (!work.BookmarksChanged) FEdits.Bookmarks = loaded;
  FEdits.BmDirty = work.BookmarksChanged;
  FEdits.Dirty = true;
  FSide->Refresh();
  GoToPage(work.Index);  // shows the page with the edits
}

void TViewerForm::UpdateTitleAndControls() {
  const bool pages = FPages && FPages->Count() > 0;
  if (!pages) {
    setWindowTitle(MsgText(msg::kDocumentViewer));
    FPageEdit->setText(QStringLiteral("0"));
    FStatus->clear();
  } else {
    QString name;
    if (!FPages->DocFile().isEmpty())
      name = QFileInfo(FPages->DocFile()).fileName();
    else if (!FPages->ProposedFile().isEmpty())
      name = QFileInfo(FPages->ProposedFile()).completeBaseName();
    else
      name = QFileInfo(FPages->Items(std::min(FPageView->PageIndex(), FPages->Count() - 1)).SourceFile).fileName();
    setWindowTitle((IsDirty() ? QStringLiteral("* ") : QString()) + name + QStringLiteral(" \u2014 ") + MsgText(msg::kDocumentViewer));
    if (!FPageEdit->hasFocus()) FPageEdit->setText(QString::number(FPageView->PageIndex() + 1));
  }
  FPageTotal->setText(QString::number(FPages ? FPages->Count() : 0));
  FPageEdit->setEnabled(pages);
  // A disabled tile's hint says why.
  const int noDocument = pages ? 0 : kMsgOpenDocumentFirst;
  const auto enable = [](TTile *tile, bool on, int hint, int reason) {
    tile->SetEnabled(on);
    tile->SetHint(HintWithReason(MsgText(hint), on ? 0 : reason));
  };
  enable(FTilePrev, pages && FPageView->PageIndex() > 0, msg::kPreviousPage, pages ? kMsgFirstPage : noDocument);
  enable(FTileNext, pages && FPageView->Navigator().HasNext(), msg::kNextPage, pages ? kMsgLastPage : noDocument);
  enable(FTileRotate, pages, msg::kRotatePage90, noDocument);
  enable(FTileFit, pages, msg::kFitPageWidthOr, noDocument);
  enable(FTileZoomIn, pages, msg::kZoomIn, noDocument);
  enable(FTileZoomOut, pages, msg::kZoomOut, noDocument);
  enable(FTilePrint, pages && FSession != nullptr, msg::kPrint, noDocument);
  enable(FTileOrganize, pages && FShowOrganizer != nullptr, msg::kOpensPageEditingWindow, noDocument);
  FModeBar->SetDocumentShown(pages);
  FTileUndo->SetEnabled(FEdits.UndoCount() > 0);
  FSearchBar->SetDocumentShown(pages, HintWithReason(MsgText(msg::kFindText), noDocument));
  FPageView->SetDocumentShown(pages);
  FSide->UpdateTiles();
}

void TViewerForm::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  LayOutTopBar();
}

// ---- Menu -------------------------------------------------------------------------------------

void TViewerForm::RefreshMenu() {
  const bool pages = FPages && FPages->Count() > 0;
  const auto enable = [this](int id, bool on) { FMenuItems.value(id)->setEnabled(on); };
  enable(msg::kOpen, FSession != nullptr);
  FillRecentMenu();
  enable(msg::kOpenRecent, !FRecentMenu->isEmpty());
  enable(msg::kMenuOrganizePages, FShowOrganizer != nullptr);
  enable(msg::kMenuSave, pages && !FPages->DocFile().isEmpty() && IsDirty());
  enable(msg::kSaveAs, pages);
  enable(msg::kProtectFileWithPassword, pages);
  enable(msg::kExport, pages);
  enable(msg::kPrint, pages);
  enable(msg::kInsertPdfFile, FPages != nullptr);
  enable(msg::kDeleteCurrentPage, pages && FPages->Count() > 1);
  enable(msg::kSaveAsReduceFile, pages);
  TPdfDocument *shown = pages ? FPageView->ShownDocument() : nullptr;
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

void TViewerForm::FillRecentMenu() {
  FRecentMenu->clear();
  if (!FSettings) return;
  for (const QString &file : FSettings->RecentFiles())
    FRecentMenu->addAction(RecentCaption(file), this, [this, file] { OpenDocument(file); });
}

void TViewerForm::OpenFitMenu() {
  if (!FPages || FPages->Count() == 0) return;
  FActTwoPage->setChecked(FPageView->Navigator().DualPage());
  FFitMenu->popup(FTileFit->Panel()->mapToGlobal(QPoint(FTileFit->Panel()->width(), 0)));
}

void TViewerForm::OpenMenu() {
  RefreshMenu();
  FMenu->popup(FTileMenu->Panel()->mapToGlobal(QPoint(0, FTileMenu->Panel()->height())));
}

void TViewerForm::OpenFeatureSuggestion() {
  QUrl url(QStringLiteral("https://www.korvane.cz/navrh-funkce/"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("app"), QString::fromLatin1(kAppTitle));
  query.addQueryItem(QStringLiteral("mtm_campaign"), QStringLiteral("app-menu"));
  url.setQuery(query);
  QDesktopServices::openUrl(url);
}

// ---- Documents --------------------------------------------------------------------------------

int TViewerForm::Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons) {
  return AskMsg(text, kind, buttons);
}

void TViewerForm::ResetDocumentState() {
  if (FEditsPart) FEditsPart->Editor()->Session()->CancelTextEdit();
  FEdits.Reset();
  FPageView->DropViewDocument();
  FSearchBar->ForgetDocument();
  FSelection->ClearTextSelection();
  FPageView->MarkedHits() = TSearchHits{};
  FPageView->Nav().Reset(FSettings ? FSettings->ZoomPercent() : FPageView->ZoomPercent());
  FSignBar->Forget();  // the file may have been written since it was verified
  FSide->ForgetAttachments();
}

void TViewerForm::OpenDocument(const QString &fileName) {
  // Without a name the file is chosen in the open dialog; the opening logs it.
  if (!fileName.isEmpty()) LogFmt(QStringLiteral("PROHLIZEC otevira: %s"), {fileName});
  if (!FSession) return;
  FEditModes->FinishTextEdit();
  if (!ConfirmSaveChanges()) return;
  FSession->OpenRequest(fileName);
}

bool TViewerForm::ViewerOpenFile(const QString &fileName) {
  LogFmt(QStringLiteral("PROHLIZEC otevira zapsany soubor: %s"), {fileName});
  return FSession && FSession->OpenFiles({fileName}, true) > 0;
}

void TViewerForm::ShowReplacedDocument() {
  ++FFilesOpened;
  ResetDocumentState();
  FEditModes->LoadBookmarks();
  FPageView->ShowPage();
}

bool TViewerForm::ConfirmSaveChanges() {
  if (!IsDirty()) return true;
  const bool proposed = FPages && !FPages->ProposedFile().isEmpty();
  const int answer = Msg(MsgText(proposed ? msg::kTheDocumentHasNot : msg::kSaveChanges), mtConfirmation, mbYes | mbNo | mbCancel);
  if (answer == mrNo) return true;
  if (answer != mrYes) return false;
  RefreshMenu();
  if (MenuItem(msg::kMenuSave)->isEnabled())
    Save();
  else if (MenuItem(msg::kSaveAs)->isEnabled())
    SaveAs();
  return !IsDirty();
}

void TViewerForm::Save() {
  if (!FSession || FPages->DocFile().isEmpty()) return;
  const QString target = FPages->DocFile();
  FSelection->ClearTextSelection();
  FPageView->ClearSearchHits();
  // The session and the committer report their own failures; a save that
  // wrote the file clears the dirty flag.
  // Written over, the file's pages, sizes and signatures may all have
  // changed; a declined or failed save left it as it was.
  if (FEditModes->SaveEdits([this] { return FSession->Save(); }, true)) FPageView->ForgetFile(target);
  FPageView->ShowPage();
}

void TViewerForm::SaveAs() {
  if (!FSession || FPages->Count() == 0) return;
  FSelection->ClearTextSelection();
  FPageView->ClearSearchHits();
  FEditModes->SaveEdits([this] { return FSession->SaveAs(false); }, false);
  FPageView->ShowPage();
}

void TViewerForm::Protect() {
  if (!FSession || FPages->Count() == 0) return;
  if (!FEditModes->ApplyEditsForService()) return;
  FSession->Protect();
  FPageView->ShowPage();
}

void TViewerForm::Print() {
  if (!FSession || FPages->Count() == 0) return;
  if (FEditModes->ApplyEditsForService()) FSession->Print(FPageView->PageIndex());
}

void TViewerForm::OrganizePages() {
  if (!FShowOrganizer || !FPages) return;
  // The organizer works on whole pages: the pending edits become page
  // content first, and organizing is one undo step.
  if (!FEditModes->ApplyEditsForService()) return;
  const TPendingEdits unchanged = FEdits;
  TPageNavigator &nav = FPageView->Nav();
  FEdits.PushUndo(*FPages, nav.Index());
  const TPendingEdits organized = FEdits;
  const TPageSnapshot before = FPages->Snapshot();
  const bool dirty = FEdits.Dirty;
  const int filesOpened = FFilesOpened;
  FShowOrganizer();
  // The organizer opened a file it wrote: that document is shown already.
  if (FFilesOpened != filesOpened) return;
  const int index = nav.Index();
  // A zoom the user chose stays; a fitted page is fitted again.
  const int zoomWanted = nav.ZoomToKeep(FPageView->ZoomPercent());
  const bool fitWidth = nav.FitWidth();
  ResetDocumentState();
  nav.KeepZoom(zoomWanted, fitWidth);
  const TPageSnapshot after = FPages->Snapshot();
  const bool same = std::equal(before.cbegin(), before.cend(), after.cbegin(), after.cend(),
                               [](const TPageRef &a, const TPageRef &b) {
                                 return a.SourceIndex == b.SourceIndex && a.Rotation == b.Rotation &&
                                        SameSourceFile(a.SourceFile, b.SourceFile);
                               });
  FEdits = same ? unchanged : organized;
  if (!same) FEditModes->FollowPagesWithBookmarks(before, after);
  FEdits.Dirty = dirty || !same;
  nav.SetIndex(nav.Aligned(FPages->Count() > 0 ? std::clamp(index, 0, FPages->Count() - 1) : 0));
  FPageView->ShowPage();
}

void TViewerForm::CloseDocument() {
  if (!FSession || !FPages || FPages->Count() == 0) return;
  FEditModes->FinishTextEdit();
  if (!ConfirmSaveChanges()) return;
  LogWrite(QStringLiteral("PROHLIZEC zavira dokument"));
  FEdits.Dirty = false;
  FSession->CloseDocument();
}

void TViewerForm::QuitProgram() {
  // The viewer is the main window: once it closes (after the same question
  // as closing it), the program ends with it.
  if (close()) QApplication::closeAllWindows();
}

void TViewerForm::closeEvent(QCloseEvent *event) {
  // A request to end from the system (a termination signal quits the
  // application) cannot wait for an answer; everything else asks.
  if (FQuitRequested) {
    LogWrite(QStringLiteral("PROHLIZEC zavren bez dotazu na ulozeni (ukonceni aplikace)"));
  } else if (FEditModes->FinishTextEdit(), !ConfirmSaveChanges()) {
    event->ignore();
    return;
  }
  FEdits.Dirty = false;
  StoreWindowState();
  event->accept();
}

void TViewerForm::dragEnterEvent(QDragEnterEvent *event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TViewerForm::dropEvent(QDropEvent *event) {
  for (const QUrl &url : event->mimeData()->urls()) {
    const QString path = url.toLocalFile();
    if (!IsPdfName(path)) continue;
    event->acceptProposedAction();
    activateWindow();
    raise();
    OpenDocument(path);
    return;
  }
}

// ---- Full screen ------------------------------------------------------------------------------

void TViewerForm::ToggleFullScreen() {
  if (!FFullScreen) {
    FFullState = windowState();
    FFullScreen = true;
    FTopBar->hide();
    FSignBar->hide();
    FSecondBar->hide();
    setWindowState((FFullState & ~(Qt::WindowMaximized | Qt::WindowMinimized)) | Qt::WindowFullScreen);
  } else {
    FFullScreen = false;
    setWindowState(FFullState);
    FTopBar->show();
  }
  FEditModes->UpdateModeUi();  // the option bar of the mode comes back
  FPageView->ShowPage();
}
