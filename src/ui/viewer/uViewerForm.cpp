// The viewer window: builds its parts and connects them; opens and closes
// documents, and keeps the unsaved work against a crash.

#include "uViewerForm.h"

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
#include "uPageScroller.h"
#include "uPageEditor.h"
#include "uSelectionCommands.h"
#include "uTextMarks.h"
#include "uViewerFormFields.h"
#include "uViewerFrame.h"
#include "uViewerSave.h"

#include "uFormat.h"
#include "uLog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kLayoutWidth = 1220;  // the window's first width
const QColor kStatusGrey(118, 118, 118);

QWidget *WhitePanel(QWidget *parent) { return NewColourPanel(parent, Qt::white); }

bool IsPdfName(const QString &path) { return path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive); }

}  // namespace

TViewerForm::TViewerForm(QWidget *parent)
    : QWidget(parent),
      FScroller(new TPageScroller(*this, FNav, FRenderer, this)) {
  AskMsg = [](const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons) { return ShowMsg(text, kind, buttons); };
  FNav.PageCount = [this] { return FPages ? FPages->Count() : 0; };
  setFont(UiFont(15));
  setAcceptDrops(true);
  BuildLayout();
  FFrame->BuildMenu();
  FFrame->BuildCommands();
  FScroller->BuildZoomBox(this, FFrame->ZoomInTile(), FFrame->TwoPageItem());
  BuildRenderer();
  BuildOverlays();
  FSelection = new TSelectionCommands(*this, *FMarks, FPageBox, this);
  ConnectFrame();
  UpdateStrings();
  resize(kLayoutWidth, 780);
  if (const QScreen *screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    setMinimumSize(std::min(1180, area.width()), std::min(420, area.height()));
    move(area.center() - rect().center());
  }
  FQuitWatch = std::make_unique<TQuitWatch>(FQuitRequested);
  FFrame->WatchKeys();
  FFrame->UpdateTitleAndControls();
  FocusPageArea();  // the command keys work from the start
}

TViewerForm::~TViewerForm() {
  // Nothing is filtered while the parts go.
  FFrame->StopWatching();
  delete FEditsPart;  // the editors go before the page area and the edits they work on
  FEditsPart = nullptr;
  DropViewDocument();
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
  FFrame = new TViewerFrame(*this, FNav, FEdits, [this] { return FPages; }, this);
  column->addWidget(FFrame->BuildTopBar([this](QWidget *bar) {
    FSearchBar = new TSearchBar(*this, [this] { return FPages; }, bar);
    return FSearchBar;
  }));
  // The signature bar and the option bar of the edit modes; shown by their
  // parts when there is something to show.
  FSignBar = new TSignatureBar(*this, this);
  FFileFollower = new TFileFollower(*this, FEdits, this);
  FCommands = new TDocumentCommands(*this, FNav, FEdits, [this] { return FPages; }, this);
  column->addWidget(FSignBar);
  FSecondBar = WhitePanel(this);
  FSecondBar->setFixedHeight(44);
  FSecondBar->hide();
  column->addWidget(FSecondBar);
  auto *middle = new QHBoxLayout;
  middle->setSpacing(0);
  FModeBar = new TModeBar(this);
  FModeBar->setFixedWidth(FModeBar->BarWidth());
  FEditModes = new TEditModesPart(*this, FNav, FEdits, [this] { return FPages; }, FModeBar, FSecondBar, this);
  connect(FEditModes, &TEditModesPart::ModesWideChanged, this, [this](bool wide) {
    if (FSettings) FSettings->SetModesWide(wide);
    // The page area takes its new width now, so that a fitted page is
    // fitted to that width.
    if (layout()) layout()->activate();
    ShowPage();
  });
  connect(FEditModes, &TEditModesPart::BookmarksChanged, this, [this] { FSide->Refresh(); });
  middle->addWidget(FModeBar);
  // Made before the side column that holds its tiles: the window's children
  // go in the order they were made, and the tiles go with the panel.
  FSide = new TSidePanel(*this, FEdits, [this] { return FPages; }, this);
  QWidget *sideColumn = FFrame->BuildSideColumn();
  middle->addWidget(sideColumn);
  // Below the page tiles of the side column.
  FSide->BuildModeTiles(sideColumn, 62 + 6 * 48 + 12);
  middle->addWidget(BuildPageArea(), 1);
  middle->addWidget(FSide);
  column->addLayout(middle, 1);
  column->addWidget(FFrame->BuildStatusBar());
}

QWidget *TViewerForm::BuildPageArea() {
  auto *area = WhitePanel(this);
  auto *grid = new QGridLayout(area);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  FPageBox = new TPageBox(this, area);
  FVScroll = new TPageScrollBar(Qt::Vertical, area);
  FHScroll = new QScrollBar(Qt::Horizontal, area);
  FHScroll->hide();
  // The page area keeps its width whether the scroll bar shows or not, so a
  // page fitted to the width never has to be rendered twice.
  QSizePolicy keep = FVScroll->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  FVScroll->setSizePolicy(keep);
  FVScroll->hide();
  grid->addWidget(FPageBox, 0, 0);
  grid->addWidget(FVScroll, 0, 1);
  grid->addWidget(FHScroll, 1, 0);
  FScroller->SetArea(FPageBox, FVScroll, FHScroll);
  FPageBox->SetScroller(FScroller);
  FEmpty = WhitePanel(FPageBox);
  auto *emptyLayout = new QVBoxLayout(FEmpty);
  FEmptyText = new QLabel(FEmpty);
  FEmptyText->setFont(UiFont(19));
  FEmptyText->setAlignment(Qt::AlignCenter);
  SetLabelColour(FEmptyText, kStatusGrey);
  emptyLayout->addWidget(FEmptyText);
  Label([this] { FEmptyText->setText(MsgText(msg::kClickOpenSelectPdf)); });
  return area;
}

// The settings window edits the organizer's settings; a changed interface
// language relabels the window at once.
void TViewerForm::OpenSettings() {
  if (!FSettings) return;
  const TLanguage before = CurrentLanguage();
  if (ShowSettings(this, *FSettings) && CurrentLanguage() != before) UpdateStrings();
}

QWidget *TViewerForm::PageArea() const { return FPageBox; }

void TViewerForm::UpdateStrings() {
  FLabelled = true;
  for (const auto &relabel : FRelabel) relabel();
  FModeBar->UpdateStrings();
  UpdateModeUi();
  FFrame->LayOutTopBar();
  FFrame->UpdateTitleAndControls();
}

// ---- Attaching to the session ----------------------------------------------------------------

void TViewerForm::AttachSession(TDocumentSession *session, std::function<void()> showOrganizer) {
  if (FSession) disconnect(FSession, nullptr, this, nullptr);
  FSession = session;
  FSignBar->AttachSession(session);
  FPages = session ? &session->Pages() : nullptr;
  FRenderer.SetPages(FPages);
  FSettings = session ? &session->Settings() : nullptr;
  FFrame->AttachSession(session, std::move(showOrganizer));
  if (FSession) {
    connect(FSession, &TDocumentSession::DocumentReplaced, this, [this] { ShowReplacedDocument(); });
  }
  FFileFollower->AttachSession(FSession);
  FNav.SetIndex(0);
  // The editor keeps the list for good: the session is attached once.
  if (!FEditsPart && FPages) BuildEditor();
  FEditModes->LoadBookmarks();
  if (FSettings) {
    FNav.KeepZoom(FSettings->ZoomPercent(), FSettings->ZoomPercent() == 0);
    FSide->SetStoredWidth(FSettings->PanelWidth());
    FModeBar->SetWide(FSettings->ModesWide());
    FModeBar->setFixedWidth(FModeBar->BarWidth());
    FFrame->ApplyStoredWindowSize();
  }
  // The first page is fitted to the page area, which has its real size only
  // once the window is shown.
  if (isVisible())
    ShowPage();
  else
    FShowPending = true;
}

void TViewerForm::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (!FShowPending) return;
  FShowPending = false;
  ShowPage();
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
  work.Index = FNav.Index();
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
  FEmpty->setGeometry(FPageBox->rect());
}

// ---- Documents --------------------------------------------------------------------------------

int TViewerForm::Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons) {
  return AskMsg(text, kind, buttons);
}

void TViewerForm::ResetDocumentState() {
  if (FEditsPart) FEditsPart->Editor()->Session()->CancelTextEdit();
  FEdits.Reset();
  DropViewDocument();
  FSearchBar->ForgetDocument();
  FSelection->ClearTextSelection();
  FMarks->Hits() = TSearchHits{};
  FNav.Reset(FSettings ? FSettings->ZoomPercent() : ZoomPercent());
  FSignBar->Forget();  // the file may have been written since it was verified
  FSide->ForgetAttachments();
}

void TViewerForm::OpenDocument(const QString &fileName) {
  // Without a name the file is chosen in the open dialog; the opening logs it.
  if (!fileName.isEmpty()) LogFmt(QStringLiteral("PROHLIZEC otevira: %s"), {fileName});
  if (!FSession) return;
  FinishTextEdit();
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
  ShowPage();
}

void TViewerForm::CloseDocument() {
  if (!FSession || !FPages || FPages->Count() == 0) return;
  FinishTextEdit();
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
  } else if (FinishTextEdit(), !FFrame->ConfirmSaveChanges()) {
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
    if (!IsPdfName(path)) continue;
    event->acceptProposedAction();
    activateWindow();
    raise();
    OpenDocument(path);
    return;
  }
}

// ---- The frame ----------------------------------------------------------------------------------

TViewerFrameControl &TViewerForm::FrameControl() { return *FFrame; }

bool TViewerForm::SaveEdits(const std::function<TDocResult()> &service, bool overwritesDocFile) {
  return FEditModes->SaveEdits(service, overwritesDocFile);
}

// What the frame's commands and controls lead to in the other parts.
void TViewerForm::ConnectFrame() {
  FFrame->SetNeighbours(FPageBox, FScroller->ZoomEdit(), FSearchBar->Edit(), FSecondBar);
  const auto onItem = [this](int id, std::function<void()> run) {
    connect(FFrame->MenuItem(id), &QAction::triggered, this, std::move(run));
  };
  onItem(msg::kInsertPdfFile, [this] { FCommands->InsertPdf(); });
  onItem(msg::kDeleteCurrentPage, [this] { FCommands->DeleteCurrentPage(); });
  onItem(msg::kSaveAsReduceFile, [this] { FCommands->SaveReduced(); });
  onItem(msg::kRecognizeTextInEntire, [this] { RecognizeDocument(); });
  onItem(msg::kSaveAsStandardPdf, [this] { FCommands->SaveStandardPdf(); });
  onItem(msg::kToImageJpgPng, [this] { FCommands->ExportPageImage(); });
  onItem(msg::kToTextFileTxt, [this] { FCommands->ExportText(); });
  onItem(msg::kBatchProcessFiles, [this] { FCommands->ShowBatch(); });
  onItem(msg::kDocumentProperties, [this] { FCommands->PropertiesCommand(); });
  onItem(msg::kDocumentAttachments, [this] {
    FinishTextEdit();
    FSide->SetMode(pmAttachments);
  });
  connect(FFrame, &TViewerFrame::UndoRequested, FEditModes, &TEditModesPart::UndoEdit);
  connect(FFrame, &TViewerFrame::SearchRequested, FSearchBar, &TSearchBar::Focus);
  connect(FFrame, &TViewerFrame::SearchNextRequested, FSearchBar, &TSearchBar::Start);
  connect(FFrame, &TViewerFrame::SelectAllRequested, this, [this] {
    // In a form field it selects the field's own text.
    TPdfDocument *doc = ShownDocument();
    if (!doc) return;
    if (doc->FormFocused())
      FFormFields->SelectAllText();
    else
      FSelection->SelectAllText();
  });
  connect(FFrame, &TViewerFrame::CopyRequested, this, [this] {
    if (HasTextSelection()) FSelection->CopySelection();
  });
  connect(FFrame, &TViewerFrame::ZoomInRequested, FScroller, &TPageScroller::ZoomIn);
  connect(FFrame, &TViewerFrame::ZoomOutRequested, FScroller, &TPageScroller::ZoomOut);
  connect(FFrame, &TViewerFrame::ActualSizeRequested, this, [this] {
    FScroller->SetZoom(100);
    FScroller->ShowZoomBox();
  });
  connect(FFrame, &TViewerFrame::FitWidthRequested, FScroller, &TPageScroller::FitWidth);
  connect(FFrame, &TViewerFrame::FitPageRequested, FScroller, &TPageScroller::FitPage);
  connect(FFrame, &TViewerFrame::TwoPageRequested, FScroller, &TPageScroller::ToggleTwoPage);
  connect(FFrame, &TViewerFrame::ScrollRequested, FScroller, &TPageScroller::ScrollBy);
  connect(FFrame, &TViewerFrame::ZoomEditLeft, FScroller, &TPageScroller::ApplyZoomEdit);
  connect(FFrame, &TViewerFrame::FullScreenEntered, this, [this] {
    FSignBar->hide();
    FSecondBar->hide();
  });
  connect(FFrame, &TViewerFrame::ControlsUpdated, this, [this](bool pages, int noDocument) {
    if (!pages) {
      FPageBox->SetImage(QImage(), {});
      FVScroll->hide();
      FHScroll->hide();
      FScroller->ZoomBox()->hide();
    }
    FModeBar->SetDocumentShown(pages);
    FSearchBar->SetDocumentShown(pages, HintWithReason(MsgText(msg::kFindText), noDocument));
    FVScroll->setEnabled(pages);
    FEmpty->setVisible(!pages);
    FEmpty->setGeometry(FPageBox->rect());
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
