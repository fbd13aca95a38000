// The viewer window: builds its parts and connects them; opens and closes
// documents, and keeps the unsaved work against a crash.

#include "uViewerForm.h"

#include "uAreaCommands.h"
#include "uAreasOverlay.h"
#include "uDocumentCommands.h"
#include "uEditJournal.h"
#include "uEditModesPart.h"
#include "uEditsOverlay.h"
#include "uFileFollower.h"
#include "uModeBar.h"
#include "uMsgIds.h"
#include "uPageEditor.h"
#include "uPageMenu.h"
#include "uPageScroller.h"
#include "uPageViewPart.h"
#include "uSearchBar.h"
#include "uSelectionBar.h"
#include "uSelectionCommands.h"
#include "uShapeEditor.h"
#include "uSidePanel.h"
#include "uSignatureBar.h"
#include "uStartup.h"
#include "uTextSearch.h"
#include "uViewerFormFields.h"
#include "uViewerFrame.h"
#include "uViewerSave.h"
#include "uViewerWidgets.h"

#include "uAboutForm.h"
#include "uFormat.h"
#include "uLog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The bar over the selected text offers the actions a part runs, and hands
// them to it.
template <class TPart>
void ConnectSelectionBar(TSelectionBar *bar, TPart *part) {
  QObject::connect(bar, &TSelectionBar::Triggered, part, &TPart::RunSelectionAction);
  for (TSelectionAction action : TPart::SelectionActions()) bar->SetAvailable(action, true);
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
  FFrame->BuildMenu();
  FFrame->BuildCommands();
  FPageView->Scroller()->BuildZoomBox(this, FFrame->ZoomInTile(), FFrame->TwoPageItem());
  connect(FPageView, &TPageViewPart::PageShowing, FSignBar, &TSignatureBar::Check);
  connect(FPageView, &TPageViewPart::FileForgotten, FSignBar, &TSignatureBar::ForgetFile);
  connect(FPageView->FormFields(), &TFormFieldsOverlay::SignaturePressed, FSignBar, &TSignatureBar::ShowDetails);
  connect(FPageView->FormFields(), &TFormFieldsOverlay::CommitFailed, this, [this](const QString &message) { Msg(message, mtError); });
  FSelection = new TSelectionCommands(*this, FPageView->Marks(), *FEditModes, FPageView->Box(), this);
  FPageView->AttachParts(*FEditModes, *FSelection);
  FFrame->AttachParts(*FEditModes, *FSelection);
  connect(FPageView->Scroller(), &TPageScroller::ViewChanging, FEditModes, &TEditModesPart::FinishTextEdit);
  ConnectFrame();
  UpdateStrings();
  resize(TViewerFrame::kLayoutWidth, 780);
  if (const QScreen *screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    setMinimumSize(std::min(1180, area.width()), std::min(420, area.height()));
    move(area.center() - rect().center());
  }
  FQuitWatch = std::make_unique<TQuitWatch>(FQuitRequested);
  FFrame->WatchKeys();
  FFrame->UpdateTitleAndControls();
  FPageView->FocusPageArea();  // the command keys work from the start
}

TViewerForm::~TViewerForm() {
  // Nothing is filtered while the parts go.
  FFrame->StopWatching();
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

void TViewerForm::BuildLayout() {
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  FFrame = new TViewerFrame(*this, FPageView->Nav(), FEdits, [this] { return FPages; }, this);
  column->addWidget(FFrame->BuildTopBar([this](QWidget *bar) {
    FSearchBar = new TSearchBar(*this, [this] { return FPages; }, bar);
    return FSearchBar;
  }));
  // The signature bar and the option bar of the edit modes; shown by their
  // parts when there is something to show.
  FSignBar = new TSignatureBar(*this, this);
  FFileFollower = new TFileFollower(*this, FEdits, this);
  column->addWidget(FSignBar);
  FSecondBar = NewColourPanel(this, Qt::white);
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
  QWidget *sideColumn = FFrame->BuildSideColumn();
  middle->addWidget(sideColumn);
  // Below the page tiles of the side column.
  FSide->BuildModeTiles(sideColumn, 62 + 6 * 48 + 12);
  middle->addWidget(FPageView, 1);
  middle->addWidget(FSide);
  column->addLayout(middle, 1);
  column->addWidget(FFrame->BuildStatusBar());
}

// The settings window edits the organizer's settings; a changed interface
// language relabels the window at once.
void TViewerForm::OpenSettings() {
  if (!FSettings) return;
  const TLanguage before = CurrentLanguage();
  if (ShowSettings(this, *FSettings) && CurrentLanguage() != before) UpdateStrings();
}


void TViewerForm::UpdateStrings() {
  FLabelled = true;
  for (const auto &relabel : FRelabel) relabel();
  FModeBar->UpdateStrings();
  FEditModes->UpdateModeUi();
  FFrame->LayOutTopBar();
  FFrame->UpdateTitleAndControls();
}

// ---- Attaching to the session ----------------------------------------------------------------

// The editors over the page view, and the committer of what they leave pending.
void TViewerForm::BuildEditors() {
  const auto place = [view = FPageView] { return view->EditPlace(); };
  FEditsPart = new TEditsOverlay(*FPageView, FPageView->Box(), FEdits, *FPages, place, this);
  FPageView->Box()->AddEditingOverlay(FEditsPart, TPageBox::olEdits);
  TPageEditor *editor = FEditsPart->Editor();
  // The editor's pointer shows links; a page it restores is shown.
  editor->PointerCursor = [view = FPageView](QPoint areaPoint) { return view->PointerCursor(areaPoint); };
  connect(editor, &TPageEditor::PageRestored, FPageView, &TPageViewPart::ShowRestoredPage);
  FCommitter = std::make_unique<TEditCommitter>(*FPages, FEdits);
  FEditModes->AttachEditors(FEditsPart, FCommitter.get(), *FSelection, place);
  FCommitter->CommitFormFill = [view = FPageView] { return view->CommitFormFill(); };
}

// The page area's context menu hands the window's commands back.
void TViewerForm::BuildPageMenu() {
  FPageMenu = new TPageMenu(*this, *FEditModes, *FSelection, FEdits, [this] { return FPages; }, this);
  FPageView->Box()->MenuRequested = [menu = FPageMenu](QPoint areaPoint, QPoint globalPoint) { menu->ShowAt(areaPoint, globalPoint); };
  connect(FPageMenu, &TPageMenu::CopyRequested, FSelection, &TSelectionCommands::CopySelection);
  connect(FPageMenu, &TPageMenu::RotateRequested, FPageView, &TPageViewPart::RotateCurrentPage);
  connect(FPageMenu, &TPageMenu::SearchRequested, FSearchBar, &TSearchBar::Focus);
  connect(FPageMenu, &TPageMenu::PrintRequested, FFrame, &TViewerFrame::Print);
  connect(FPageMenu, &TPageMenu::PropertiesRequested, FCommands, &TDocumentCommands::PropertiesCommand);
}

// The area modes, ahead of the text editor on the page area.
void TViewerForm::BuildAreaCommands() {
  for (TModeTile tile : {mdCert, mdOcr, mdRedact}) FModeBar->SetAvailable(tile, true);
  const TAreaCommands::TParts parts{FEdits, *FPages, FPageView->Nav(), *FCommitter, *FSelection, *FEditModes, *FSession};
  FAreaCommands = new TAreaCommands(*this, *FPageView, parts, this, FSecondBar);
  FEditsPart->Editor()->Modes.CanSignWithCertificate = [areas = FAreaCommands] { return areas->CanSignWithCertificate(); };
  FPageView->Box()->AddFrontOverlay(FAreaCommands->Areas(), TPageBox::olAreas);
  FEditModes->AttachRedactOptions(*FAreaCommands);
  ConnectSelectionBar(FSelection->Bar(), FAreaCommands);
  connect(FSearchBar, &TSearchBar::RecognitionRequested, FAreaCommands, &TAreaCommands::RecognizeDocument);
}

void TViewerForm::AttachSession(TDocumentSession *session, std::function<void()> showOrganizer) {
  if (FSession) disconnect(FSession, nullptr, this, nullptr);
  FSession = session;
  FSignBar->AttachSession(session);
  FPages = session ? &session->Pages() : nullptr;
  FSettings = session ? &session->Settings() : nullptr;
  FFrame->AttachSession(session, std::move(showOrganizer));
  if (FSession) {
    connect(FSession, &TDocumentSession::DocumentReplaced, this, [this] { ShowReplacedDocument(); });
  }
  FFileFollower->AttachSession(FSession);
  FPageView->AttachList(FPages, FSettings);
  // The editors keep the list for good: the session is attached once.
  if (!FEditsPart && FPages) {
    BuildEditors();
    BuildPageMenu();
    BuildAreaCommands();
    FEditModes->BuildShapeTools();
    ConnectSelectionBar(FSelection->Bar(), FEditModes);
    FEditModes->UpdateModeUi();
    FFrame->EditorBuilt();
    FFrame->WatchKeys();  // the new bars' boxes, and the page's presses before the editors
  }
  FEditModes->LoadBookmarks();
  if (FSettings) {
    FPageView->Nav().KeepZoom(FSettings->ZoomPercent(), FSettings->ZoomPercent() == 0);
    FSide->SetStoredWidth(FSettings->PanelWidth());
    FModeBar->SetWide(FSettings->ModesWide());
    FModeBar->setFixedWidth(FModeBar->BarWidth());
    FFrame->ApplyStoredWindowSize();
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

void TViewerForm::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  FFrame->LayOutTopBar();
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
  if (!FFrame->ConfirmSaveChanges()) return;
  FSession->OpenRequest(fileName);
}

bool TViewerForm::ViewerOpenFile(const QString &fileName) {
  LogFmt(QStringLiteral("PROHLIZEC otevira zapsany soubor: %s"), {fileName});
  return FSession && FSession->OpenFiles({fileName}, true) > 0;
}

void TViewerForm::ShowReplacedDocument() {
  ResetDocumentState();
  FEditModes->LoadBookmarks();
  FPageView->ShowPage();
}

void TViewerForm::CloseDocument() {
  if (!FSession || !FPages || FPages->Count() == 0) return;
  FEditModes->FinishTextEdit();
  if (!FFrame->ConfirmSaveChanges()) return;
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
  } else if (FEditModes->FinishTextEdit(), !FFrame->ConfirmSaveChanges()) {
    event->ignore();
    return;
  }
  FEdits.Dirty = false;
  if (FSettings) FSettings->SetPanelWidth(FSide->StoredWidth());
  FFrame->StoreWindowState();
  event->accept();
}

void TViewerForm::dragEnterEvent(QDragEnterEvent *event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TViewerForm::dropEvent(QDropEvent *event) {
  for (const QUrl &url : event->mimeData()->urls()) {
    const QString path = url.toLocalFile();
    if (!IsPdfFileName(path)) continue;
    event->acceptProposedAction();
    activateWindow();
    raise();
    OpenDocument(path);
    return;
  }
}

// ---- The frame ----------------------------------------------------------------------------------

TViewerFrameControl &TViewerForm::FrameControl() { return *FFrame; }

// What the frame's commands and controls lead to in the other parts.
void TViewerForm::ConnectFrame() {
  TPageScroller *scroller = FPageView->Scroller();
  FFrame->SetNeighbours(FPageView->Box(), scroller->ZoomEdit(), FSearchBar->Edit(), FSecondBar);
  const auto onItem = [this](int id, std::function<void()> run) {
    connect(FFrame->MenuItem(id), &QAction::triggered, this, std::move(run));
  };
  onItem(msg::kInsertPdfFile, [this] { FCommands->InsertPdf(); });
  onItem(msg::kDeleteCurrentPage, [this] { FCommands->DeleteCurrentPage(); });
  onItem(msg::kSaveAsReduceFile, [this] { FCommands->SaveReduced(); });
  onItem(msg::kRecognizeTextInEntire, [this] {
    if (FAreaCommands) FAreaCommands->RecognizeDocument();
  });
  onItem(msg::kSaveAsStandardPdf, [this] { FCommands->SaveStandardPdf(); });
  onItem(msg::kToImageJpgPng, [this] { FCommands->ExportPageImage(); });
  onItem(msg::kToTextFileTxt, [this] { FCommands->ExportText(); });
  onItem(msg::kBatchProcessFiles, [this] { FCommands->ShowBatch(); });
  onItem(msg::kDocumentProperties, [this] { FCommands->PropertiesCommand(); });
  onItem(msg::kDocumentAttachments, [this] {
    FEditModes->FinishTextEdit();
    FSide->SetMode(pmAttachments);
  });
  connect(FFrame, &TViewerFrame::UndoRequested, FEditModes, &TEditModesPart::UndoEdit);
  connect(FFrame, &TViewerFrame::SearchRequested, FSearchBar, &TSearchBar::Focus);
  connect(FFrame, &TViewerFrame::SearchNextRequested, FSearchBar, &TSearchBar::Start);
  connect(FFrame, &TViewerFrame::SelectAllRequested, this, [this] {
    // In a form field it selects the field's own text.
    TPdfDocument *doc = FPageView->ShownDocument();
    if (!doc) return;
    if (doc->FormFocused())
      FPageView->FormFields()->SelectAllText();
    else
      FSelection->SelectAllText();
  });
  connect(FFrame, &TViewerFrame::CopyRequested, this, [this] {
    if (FSelection->HasTextSelection()) FSelection->CopySelection();
  });
  connect(FFrame, &TViewerFrame::ZoomInRequested, scroller, &TPageScroller::ZoomIn);
  connect(FFrame, &TViewerFrame::ZoomOutRequested, scroller, &TPageScroller::ZoomOut);
  connect(FFrame, &TViewerFrame::ActualSizeRequested, this, [scroller] {
    scroller->SetZoom(100);
    scroller->ShowZoomBox();
  });
  connect(FFrame, &TViewerFrame::FitWidthRequested, scroller, &TPageScroller::FitWidth);
  connect(FFrame, &TViewerFrame::FitPageRequested, scroller, &TPageScroller::FitPage);
  connect(FFrame, &TViewerFrame::TwoPageRequested, scroller, &TPageScroller::ToggleTwoPage);
  connect(FFrame, &TViewerFrame::ScrollRequested, scroller, &TPageScroller::ScrollBy);
  connect(FFrame, &TViewerFrame::ZoomEditLeft, scroller, &TPageScroller::ApplyZoomEdit);
  connect(FFrame, &TViewerFrame::FullScreenEntered, this, [this] {
    FSignBar->hide();
    FSecondBar->hide();
  });
  connect(FFrame, &TViewerFrame::ControlsUpdated, this, [this](bool pages, int noDocument) {
    FModeBar->SetDocumentShown(pages);
    FSearchBar->SetDocumentShown(pages, HintWithReason(MsgText(msg::kFindText), noDocument));
    FPageView->SetDocumentShown(pages);
    FSide->UpdateTiles();
  });
  // Esc closes the side panel, then the search, then the selection.
  FFrame->AddEscapeStep([this] {
    if (FSide->Mode() == pmNone) return false;
    FSide->SetMode(pmNone);
    return true;
  });
  FFrame->AddEscapeStep([this] { return FSearchBar->Cancel(); });
  FFrame->AddEscapeStep([this] {
    if (!FSelection->ClearTextSelection()) return false;
    FSelection->SelectionChanged();
    return true;
  });
}
