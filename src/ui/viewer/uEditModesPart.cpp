/*
 * Connects the mode state and page editors to the viewer window. It forwards mode-bar presses to
 * the page editor and keeps the mode bar, option-bar widgets and hint label in step with the mode.
 * It also implements the edit-mode calls other parts use. Most calls do nothing or return a
 * neutral value until AttachEditors supplies the editors, committer, selection source and place
 * function, and BuildShapeTools then adds picture, drawing and markup tools. It also loads the
 * document outline into the pending edits as bookmarks and re-points them when the page list
 * changes.
 */
#include "uEditModesPart.h"
#include "uPageViewControl.h"

#include "uDrawOptions.h"
#include "uEditsOverlay.h"
#include "uModeBar.h"
#include "uPageEditor.h"
#include "uPageNavigator.h"
#include "uPendingEdits.h"
#include "uRedactOptions.h"
#include "uShapeEditor.h"
#include "uStampForm.h"
#include "uStampGallery.h"
#include "uTextOptions.h"
#include "uTextSelection.h"
#include "uTextSelectionSource.h"
#include "uViewerSave.h"
#include "uLang.h"
#include "uLog.h"
#include "uPdfium.h"

#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QTextCursor>

#include <algorithm>

namespace {

// Hint layout: the margin from the bar's edge, the narrowest width the label gets, and the single
// height its text must fit. The two minimum sizes stop the font shrinking further.
constexpr int kHintMargin = 12;
constexpr int kHintMinWidth = 120;
constexpr int kHintHeight = 32;
constexpr double kHintMinPoints = 7;
constexpr int kHintMinPixels = 9;
}  // namespace

TEditModesPart::TEditModesPart(TEditModesPartHost &host, TPageNavigator &nav, TPendingEdits &edits,
                               std::function<TPageList *()> pages, TModeBar *modeBar, QWidget *optionBar,
                               QObject *parent)
    : QObject(parent), FHost(host), FNav(nav), FEdits(edits), FPagesOf(std::move(pages)), FModeBar(modeBar),
      FOptionBar(optionBar) {
  connect(FModeBar, &TModeBar::TilePressed, this, [this](TModeTile tile) { ModeTilePressed(tile); });
  connect(FModeBar, &TModeBar::WideToggled, this, [this](bool wide) { ModesWideToggled(wide); });
}

void TEditModesPart::AttachEditors(TEditsOverlay *editors, TEditCommitter *committer,
                                   TTextSelectionSource &selection, TTextSession::TPlaceFn place) {
  FEditors = editors;
  FCommitter = committer;
  FSelection = &selection;
  FPlace = std::move(place);
  // The editor's form-undo hook runs UndoFormField.
  FEditors->Editor()->FormUndo = [this] { return UndoFormField(); };
  ConnectEditor();
  FTextOptions = new TTextOptions(FEditors->Editor(), FOptionBar);
  FTextOptions->hide();
  FHost.Label([this] { FTextOptions->UpdateStrings(); });
  FHint = new QLabel(FOptionBar);
  FHint->setWordWrap(true);
  // The committer's messages are shown through the host.
  FCommitter->Report = [this](const QString &text, TMsgDlgType kind) { FHost.Msg(text, kind); };
}

void TEditModesPart::AttachRedactOptions(TRedactOptions &redact) { FRedact = &redact; }

TPageEditor *TEditModesPart::PageEditor() const { return FEditors ? FEditors->Editor() : nullptr; }

TShapeEditor *TEditModesPart::ShapeEditor() const { return FEditors ? FEditors->Shapes() : nullptr; }

// Arrow mode until AttachEditors has run.
TEditMode TEditModesPart::Mode() const { return FEditors ? FEditors->Editor()->Modes.Mode() : emArrow; }

bool TEditModesPart::Placing() const { return ShapeEditor() && ShapeEditor()->Placing(); }

void TEditModesPart::EndPlacement() {
  if (ShapeEditor()) ShapeEditor()->EndPlacement();
}

void TEditModesPart::SetArrowMode() {
  if (FEditors) FEditors->Editor()->SetArrowMode();
}

bool TEditModesPart::EnterWriteMode() {
  if (!FEditors) return false;
  TPageEditor *editor = FEditors->Editor();
  // Pressing the text tile while in write mode would leave it, so the tile is pressed only from
  // another mode. The result still reports whether write mode came on.
  if (editor->Modes.Mode() != emWrite) editor->PressTile(mdText);
  return editor->Modes.Mode() == emWrite;
}

void TEditModesPart::StartNewText(const QRect &box, QPoint start, int size, const QString &text) {
  if (!FEditors) return;
  TTextSession *session = FEditors->Editor()->Session();
  // A size of 0 or below keeps the session's current size.
  if (size > 0) session->Settings.Size = size;
  // An invalid rectangle, such as an empty one, starts a line of text at start instead of a box.
  if (box.isValid())
    session->StartNewTextBox(box);
  else
    session->StartNewText(start);
  // Nothing more to do without text or when the session opened no editor.
  if (text.isEmpty() || !session->Editor()) return;
  // The text goes at the start of the new editor, then AutoGrow sizes the box to it.
  QTextCursor cursor = session->Editor()->textCursor();
  cursor.movePosition(QTextCursor::Start);
  cursor.insertText(text);
  session->Editor()->setTextCursor(cursor);
  session->AutoGrow();
}

TEditPlace TEditModesPart::EditPlace() const { return FPlace ? FPlace() : TEditPlace(); }

void TEditModesPart::FinishTextEdit() {
  if (FEditors) FEditors->Editor()->Session()->EndTextEdit();
}

void TEditModesPart::EditChanged() {
  // Every edit change recomposes the page and refreshes the title and controls.
  FHost.PageViewControl().ComposeAgain();
  FHost.FrameControl().UpdateTitleAndControls();
}

void TEditModesPart::ConnectEditor() {
  TPageEditor *editor = FEditors->Editor();
  connect(editor, &TPageEditor::Changed, this, [this] { EditChanged(); });
  connect(editor, &TPageEditor::ModeChanged, this, [this] { UpdateModeUi(); });
  connect(editor->Session(), &TTextSession::TextTyped, this, [this] { FHost.FrameControl().UpdateTitleAndControls(); });
}

// Pictures are placed in image and stamp mode, the stamp gallery is behind
// the stamp tile; the shape editor does the mouse work.
void TEditModesPart::BuildShapeTools() {
  // These four tiles become available only once the shape tools are built.
  for (TModeTile tile : {mdAddImage, mdStamp, mdDraw, mdMarkup}) FModeBar->SetAvailable(tile, true);
  TShapeEditor *shapes = FEditors->BuildShapes();
  QWidget *window = FOptionBar->window();
  shapes->AskImageFile = [window] { return AskPictureFile(window, msg::kChooseImage); };
  shapes->Report = [this](const QString &text) { FHost.Msg(text, mtError); };
  connect(shapes, &TShapeEditor::Changed, this, [this] { EditChanged(); });
  connect(shapes, &TShapeEditor::ModeChanged, this, [this] { UpdateModeUi(); });
  // Returns an empty path when the gallery is cancelled, which PressTile treats as no change.
  FEditors->Editor()->Modes.AskGalleryStamp = [window] {
    QString path;
    return AskGalleryStamp(window, path) ? path : QString();
  };

  FDrawOptions = new TDrawOptions(shapes, FOptionBar);
  FDrawOptions->hide();
  FDrawOptions->Markup = [this](TMarkupKind kind) { AddMarkup(kind); };
  FHost.Label([this] { FDrawOptions->UpdateStrings(); });
}

QList<TSelectionAction> TEditModesPart::SelectionActions() { return {saHighlight, saUnderline, saStrikeOut}; }

// Each action maps to one markup kind; any other action is ignored.
void TEditModesPart::RunSelectionAction(TSelectionAction action) {
  if (action == saHighlight) AddMarkup(mkHighlight);
  if (action == saUnderline) AddMarkup(mkUnderline);
  if (action == saStrikeOut) AddMarkup(mkStrikeOut);
}

void TEditModesPart::AddMarkup(int kind) {
  // Needs editors and a text selection. The selection is cleared once its rectangles are marked.
  if (!FEditors || !FSelection->HasTextSelection()) return;
  const TPageTextSelection selection = FSelection->TextSelection();
  FEditors->Shapes()->AddMarkup(selection.PageIndex, selection.Rects, static_cast<TMarkupKind>(kind));
  FSelection->ClearTextSelection();
  UpdateModeUi();
  FHost.PageViewControl().ComposeAgain();
}

void TEditModesPart::ModeTilePressed(TModeTile tile) {
  TPageList *pages = FPagesOf();
  // Tiles do nothing while the list has no pages.
  if (FEditors && pages && pages->Count() > 0) FEditors->Editor()->PressTile(tile);
}

void TEditModesPart::ModesWideToggled(bool wide) {
  // The bar's width follows its wide state, then the change is reported.
  FModeBar->setFixedWidth(FModeBar->BarWidth());
  emit ModesWideChanged(wide);
}

QString TEditModesPart::HintText() const { return FHint ? FHint->text() : QString(); }

// A long hint in a narrow window gets a smaller font rather than losing its
// end.
void TEditModesPart::LayOutHint() {
  if (!FHint) return;
  const int redactWidth = FRedact ? FRedact->RedactOptionsWidth() : 0;
  // The hint starts right of whichever controls show, checked in order text, draw, redact; with
  // none it starts at the margin.
  const int left = !FTextOptions->isHidden()                   ? FTextOptions->ControlsWidth()
                   : FDrawOptions && !FDrawOptions->isHidden() ? FDrawOptions->ControlsWidth()
                   : redactWidth > 0                           ? redactWidth
                                                               : kHintMargin;
  // Never narrower than kHintMinWidth, even if it then runs past the bar.
  const int width = std::max(kHintMinWidth, FOptionBar->width() - left - kHintMargin);
  FHint->setGeometry(left, 6, width, kHintHeight);
  // Starts from the window font on each layout, so a hint that gets shorter grows back. It shrinks
  // by 0.5 pt or 1 px per step until the text fits or reaches 7 pt or 9 px. For example, a 10 pt
  // font that first fits at 8.5 pt takes three steps.
  QFont font = FOptionBar->window()->font();
  const auto fits = [&] {
    // Measured with word wrap in a room ten hint heights tall, so the height shows how many lines
    // the text really needs.
    const QRect room(0, 0, width, 10 * kHintHeight);
    return QFontMetrics(font).boundingRect(room, Qt::TextWordWrap, FHint->text()).height() <= kHintHeight;
  };
  // The font may be given in points or in pixels.
  if (font.pointSizeF() > 0) {
    while (!fits() && font.pointSizeF() > kHintMinPoints) font.setPointSizeF(font.pointSizeF() - 0.5);
  } else {
    while (!fits() && font.pixelSize() > kHintMinPixels) font.setPixelSize(font.pixelSize() - 1);
  }
  FHint->setFont(font);
}

void TEditModesPart::UpdateModeUi() {
  if (!FEditors) return;
  const TModeState &modes = FEditors->Editor()->Modes;
  const THintContext context = HintContext();
  FModeBar->Refresh(modes, context);
  const TOptionBar bar = modes.OptionBar(context);
  // Text options serve write and block modes. Draw options serve both draw and markup, and ShowFor
  // picks the markup variant.
  const bool text = bar == obText;
  FTextOptions->setVisible(text);
  if (text) {
    FTextOptions->Refresh();
    FTextOptions->setGeometry(0, 0, FTextOptions->ControlsWidth(), FOptionBar->height());
  }
  if (FDrawOptions) {
    FDrawOptions->setVisible(bar == obDraw || bar == obMarkup);
    if (bar == obDraw || bar == obMarkup) FDrawOptions->ShowFor(bar == obMarkup);
    // The markup buttons are enabled only while text is selected.
    FDrawOptions->SetMarkupEnabled(context.TextSelected);
  }
  if (FRedact) FRedact->ShowRedactOptions(bar == obRedact);
  const int hint = modes.HintMessage(context);
  FHint->setText(hint ? MsgText(hint) : QString());
  FHint->setToolTip(FHint->text());
  LayOutHint();
  // The option bar is hidden in arrow mode and in full screen.
  FOptionBar->setVisible(modes.Mode() != emArrow && !FHost.FrameControl().FullScreen());
  FHost.FrameControl().UpdateTitleAndControls();
}

THintContext TEditModesPart::HintContext() const {
  THintContext context;
  context.TextSelected = FSelection && FSelection->HasTextSelection();
  // A SelShape below 0 means no shape is selected.
  context.ShapeSelected = FEdits.SelShape >= 0;
  context.PlacingImage = FEditors && FEditors->Shapes()->Placing();
  return context;
}

void TEditModesPart::UndoEdit() {
  if (FEditors) FEditors->Editor()->Undo();
  // Emitted even without editors.
  emit BookmarksChanged();  // undo may bring bookmarks back
}

bool TEditModesPart::UndoFormField() {
  // Form undo applies only while a form field of the shown document has focus; false means nothing
  // was undone.
  TPdfDocument *doc = FHost.PageViewControl().ShownDocument();
  if (!doc || !doc->FormFocused()) return false;
  TPageList *pages = FPagesOf();
  // Form undo works per source page, so the list position is mapped to that page's index in its
  // file.
  const int page = pages->Items(FNav.Index()).SourceIndex;
  if (!doc->FormCanUndo(page) || !doc->FormUndo(page)) return false;
  FEdits.MarkFormDirty(*pages, FNav.Index());
  FHost.PageViewControl().ShowPage();
  UpdateModeUi();
  return true;
}

bool TEditModesPart::ApplyEditsForService() {
  // Without editors or committer, this reports success.
  if (!FEditors || !FCommitter) return true;
  // The open editor is ended first, so typed text is part of what gets checked and applied.
  FEditors->Editor()->Session()->EndTextEdit();
  if (!FEdits.HasPendingEdits()) return true;
  // Applying may take pages away and move the current one.
  int index = FNav.Index();
  // index is in/out: the committer may change it, and the navigator takes the new value.
  const bool done = FCommitter->ApplyPendingEdits(index);
  FNav.SetIndex(index);
  FHost.PageViewControl().ShowPage();
  UpdateModeUi();
  return done;
}

bool TEditModesPart::SaveEdits(const std::function<TDocResult()> &service, bool overwritesDocFile) {
  if (!FEditors) return false;
  FEditors->Editor()->Session()->EndTextEdit();
  // Same in/out index as in ApplyEditsForService; a save may move the current page.
  int index = FNav.Index();
  const bool saved = FCommitter->SaveDocument(service, index, overwritesDocFile);
  FNav.SetIndex(index);
  return saved;
}

void TEditModesPart::LoadBookmarks() {
  // The open panel shows the new list on every way out.
  struct TAnnounce {
    TEditModesPart *Part;
    ~TAnnounce() { emit Part->BookmarksChanged(); }
  } announce{this};
  // The old list goes first, so a document without pages or outline ends with no bookmarks and not
  // dirty.
  FEdits.Bookmarks.clear();
  FEdits.BmDirty = false;
  TPageList *pages = FPagesOf();
  if (!pages || pages->Count() == 0) return;
  // The document file unless the pages are read from another file (the
  // decrypted copy of a protected document).
  const QString docFile = pages->DocFile();
  const bool readsDocFile = !docFile.isEmpty() && pages->SourceFiles().contains(docFile);
  const QString file = readsDocFile ? docFile : pages->Items(0).SourceFile;
  QList<TPdfOutlineItem> outline;
  try {
    outline = FHost.PageViewControl().ViewDocument(file)->Outline();
  } catch (const EPdfError &e) {
    LogError(QStringLiteral("PROHLIZEC cteni osnovy"), &e);
    return;
  }
  if (outline.isEmpty()) return;
  // The first place of each page of the file in the list.
  QHash<int, int> firstIndex;
  // Walking backwards makes the lowest list place win for a source page that appears twice. For
  // example, source page 2 at places 5 and 1 maps to 1.
  for (int i = pages->Count() - 1; i >= 0; --i) {
    const TPageRef ref = pages->Items(i);
    if (SameSourceFile(ref.SourceFile, file)) firstIndex.insert(ref.SourceIndex, i);
  }
  for (const TPdfOutlineItem &item : outline) {
    TViewerBookmark mark;
    mark.Title = item.Title;
    mark.Level = item.Level;
    // Outline entries whose page is not in the list get -1.
    mark.Page = firstIndex.value(item.Page, -1);
    mark.View = item.View;
    FEdits.Bookmarks.append(mark);
  }
}

void TEditModesPart::FollowPagesWithBookmarks(const TPageSnapshot &before, const TPageSnapshot &after) {
  const auto sameRef = [](const TPageRef &a, const TPageRef &b) {
    return a.SourceIndex == b.SourceIndex && SameSourceFile(a.SourceFile, b.SourceFile);
  };
  QList<TViewerBookmark> &marks = FEdits.Bookmarks;
  QList<TViewerBookmark> followed;
  for (qsizetype i = 0; i < marks.size(); ++i) {
    TViewerBookmark mark = marks[i];
    // Bookmarks already without a page, or outside the old list's range, are kept unchanged.
    if (mark.Page >= 0 && mark.Page < before.size()) {
      const TPageRef shown = before[mark.Page];
      const auto found = std::find_if(after.cbegin(), after.cend(), [&](const TPageRef &r) { return sameRef(r, shown); });
      // A bookmark moves to the first place its old page has in the new list. For example, a page
      // moved from place 3 to place 0 takes its bookmark to 0.
      mark.Page = found == after.cend() ? -1 : int(found - after.cbegin());
      // A bookmark whose page went goes, unless bookmarks below it stay.
      const bool holdsOthers = i + 1 < marks.size() && marks[i + 1].Level > mark.Level;
      if (mark.Page < 0 && !holdsOthers) continue;
    }
    followed << mark;
  }
  // The whole list is replaced at once so the indexes read from marks above stay valid during the
  // loop.
  marks = followed;
  emit BookmarksChanged();
}
