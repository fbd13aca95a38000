// The viewer window's edit modes: the mode bar, the option bar with its
// hint, typing on the page through the page editor, undo, and saving the
// pending edits with the document.

#include "uViewerForm.h"
#include "uViewerWidgets.h"

#include "uAreasOverlay.h"
#include "uDocumentCommands.h"
#include "uEditsOverlay.h"
#include "uModeBar.h"
#include "uPageEditor.h"
#include "uPageMenu.h"
#include "uRedactBar.h"
#include "uSearchBar.h"
#include "uDrawOptions.h"
#include "uPendingDraw.h"
#include "uShapeEditor.h"
#include "uSidePanel.h"
#include "uTextOptions.h"
#include "uViewerSave.h"
#include "uLog.h"
#include "uPdfSign.h"
#include "uPdfSignature.h"

#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kHintMargin = 12;
constexpr int kHintMinWidth = 120;
constexpr int kHintHeight = 32;
constexpr double kHintMinPoints = 7;
constexpr int kHintMinPixels = 9;

}  // namespace

void TViewerForm::BuildEditor() {
  FEditsPart = new TEditsOverlay(*this, FPageBox, FEdits, *FPages, [this] { return EditPlace(); }, this);
  FPageBox->AddEditingOverlay(FEditsPart, TPageBox::olEdits);
  TPageEditor *editor = FEditsPart->Editor();
  FEditsPart->Editor()->FormUndo = [this] { return UndoFormField(); };
  FEditsPart->Editor()->PointerCursor = [this](QPoint areaPoint) { return PointerCursor(areaPoint); };
  connect(editor, &TPageEditor::Changed, this, [this] {
    ComposeView();
    UpdateTitleAndControls();
  });
  connect(editor, &TPageEditor::ModeChanged, this, [this] { UpdateModeUi(); });
  connect(FEditsPart->Editor()->Session(), &TTextSession::TextTyped, this, [this] { UpdateTitleAndControls(); });
  connect(editor, &TPageEditor::PageRestored, this, [this](int index) {
    // The restored list may point at other files than the ones shown.
    DropViewDocument();
    ClearTextSelection();
    ClearSearchHits();
    FNav.SetIndex(index);
    ShowPage();
  });
  FTextOptions = new TTextOptions(editor, FSecondBar);
  FTextOptions->hide();
  FHint = new QLabel(FSecondBar);
  FHint->setWordWrap(true);
  FCommitter = std::make_unique<TEditCommitter>(*FPages, FEdits);
  FCommitter->Report = [this](const QString &text, TMsgDlgType kind) { Msg(text, kind); };
  FCommitter->CommitFormFill = [this] { return CommitFormFill(); };
  FPageMenu = new TPageMenu(*this, FEdits, [this] { return FPages; }, this);
  connect(FPageMenu, &TPageMenu::CopyRequested, this, [this] { CopySelection(); });
  connect(FPageMenu, &TPageMenu::RotateRequested, this, [this] { RotateCurrentPage(); });
  connect(FPageMenu, &TPageMenu::SearchRequested, this, [this] { FSearchBar->Focus(); });
  connect(FPageMenu, &TPageMenu::PrintRequested, this, [this] { Print(); });
  connect(FPageMenu, &TPageMenu::PropertiesRequested, FCommands, &TDocumentCommands::PropertiesCommand);
  BuildAreaTools();
  BuildShapeTools();
  UpdateModeUi();
  WatchKeys();  // the new bars' boxes, and the page's presses before the editors
}

void TViewerForm::ShowPageMenu(QPoint areaPoint, QPoint globalPoint) {
  if (FPageMenu) FPageMenu->ShowAt(areaPoint, globalPoint);
}

TEditPlace TViewerForm::EditPlace() const {
  TEditPlace place;
  place.Page = FNav.Index();
  place.Rotation = FRenderer.View().Rotation;
  place.Scale = FRenderer.View().Scale;
  place.Dpi = static_cast<int>(std::lround(ScreenDpi()));
  place.Image = QRect(ImagePos(), FRenderer.Picture().size());
  place.Shown = QRect(ImagePos(), FRenderer.ComposedSize());
  const TPageView view = FRenderer.View();
  place.ScreenToPage = [view](QPointF p) {
    return ::ScreenToPage(view, static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
  };
  place.PageToScreen = [view](TPointF p) { return QPointF(::PageToScreen(view, p.X, p.Y)); };
  return place;
}

TPageEditor *TViewerForm::PageEditor() const { return FEditsPart ? FEditsPart->Editor() : nullptr; }

TShapeEditor *TViewerForm::ShapeEditor() const { return FEditsPart ? FEditsPart->Shapes() : nullptr; }

void TViewerForm::ModeTilePressed(TModeTile tile) {
  if (FEditsPart && FPages && FPages->Count() > 0) FEditsPart->Editor()->PressTile(tile);
}

void TViewerForm::ModesWideToggled(bool wide) {
  FModeBar->setFixedWidth(FModeBar->BarWidth());
  if (FSettings) FSettings->SetModesWide(wide);
  // The page area takes its new width now, so that a fitted page is fitted
  // to that width.
  if (layout()) layout()->activate();
  ShowPage();
}

QString TViewerForm::HintText() const { return FHint ? FHint->text() : QString(); }

// The hint fills the option bar after the mode's controls. A long hint in
// a narrow window gets a smaller font rather than losing its end.
void TViewerForm::LayOutHint() {
  if (!FHint) return;
  const int left = !FTextOptions->isHidden()                   ? FTextOptions->ControlsWidth()
                   : FDrawOptions && !FDrawOptions->isHidden() ? FDrawOptions->ControlsWidth()
                   : FRedactBar && FRedactBar->ShownWidth() > 0 ? FRedactBar->ShownWidth()
                                                                : kHintMargin;
  const int width = std::max(kHintMinWidth, FSecondBar->width() - left - kHintMargin);
  FHint->setGeometry(left, 6, width, kHintHeight);
  QFont font = this->font();
  const auto fits = [&] {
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

void TViewerForm::UpdateModeUi() {
  if (!FEditsPart) return;
  const TModeState &modes = FEditsPart->Editor()->Modes;
  const THintContext context = HintContext();
  FModeBar->Refresh(modes, context);
  const bool text = modes.OptionBar(context) == obText;
  FTextOptions->setVisible(text);
  if (text) {
    FTextOptions->Refresh();
    FTextOptions->setGeometry(0, 0, FTextOptions->ControlsWidth(), FSecondBar->height());
  }
  const TOptionBar bar = modes.OptionBar(context);
  if (FDrawOptions) {
    FDrawOptions->setVisible(bar == obDraw || bar == obMarkup);
    if (bar == obDraw || bar == obMarkup) FDrawOptions->ShowFor(bar == obMarkup);
    FDrawOptions->SetMarkupEnabled(context.TextSelected);
  }
  const bool redact = modes.OptionBar(context) == obRedact;
  if (FRedactBar) {
    FRedactBar->setVisible(redact);
    if (redact) FRedactBar->LayOut();
  }
  const int hint = modes.HintMessage(context);
  FHint->setText(hint ? MsgText(hint) : QString());
  FHint->setToolTip(FHint->text());
  LayOutHint();
  FSecondBar->setVisible(modes.Mode() != emArrow && !FFullScreen);
  UpdateTitleAndControls();
}

THintContext TViewerForm::HintContext() const {
  THintContext context;
  context.TextSelected = HasTextSelection();
  context.ShapeSelected = FEdits.SelShape >= 0;
  context.PlacingImage = FEditsPart && FEditsPart->Shapes()->Placing();
  return context;
}

void TViewerForm::UndoEdit() {
  if (FEditsPart) FEditsPart->Editor()->Undo();
  FSide->Refresh();  // undo may bring bookmarks back
}

TPdfDocument *TViewerForm::ShownDocument() {
  if (!FPages || FNav.Index() < 0 || FNav.Index() >= FPages->Count()) return nullptr;
  try {
    return ViewDocument(FPages->Items(FNav.Index()).SourceFile);
  } catch (const EPdfError &) {
    return nullptr;
  }
}

bool TViewerForm::UndoFormField() {
  TPdfDocument *doc = ShownDocument();
  if (!doc || !doc->FormFocused()) return false;
  const int page = FPages->Items(FNav.Index()).SourceIndex;
  if (!doc->FormCanUndo(page) || !doc->FormUndo(page)) return false;
  FEdits.MarkFormDirty(*FPages, FNav.Index());
  ShowPage();
  UpdateModeUi();
  return true;
}

bool TViewerForm::ApplyEditsForService() {
  if (!FEditsPart || !FCommitter) return true;
  FEditsPart->Editor()->Session()->EndTextEdit();
  if (!FEdits.HasPendingEdits()) return true;
  // Applying may take pages away and move the current one.
  int index = FNav.Index();
  const bool done = FCommitter->ApplyPendingEdits(index);
  FNav.SetIndex(index);
  ShowPage();
  UpdateModeUi();
  return done;
}

namespace {

// A signed document whose signatures allow filling its form gets the values
// as an update appended to its bytes; every other document is written anew.
bool FormFillKeepsSignatures(const QString &file) {
  try {
    if (SignatureCount(file) < 1) return false;
    const int docMdp = ReadSignedState(ReadPdfForUpdate(file)).DocMdp;
    return docMdp != 1;
  } catch (const EKorvaneError &) {
    return false;
  }
}

}  // namespace

bool TViewerForm::CommitFormFill() {
  if (!FSearchDoc || !FEdits.FormDirty) return true;
  const QString filled = EditTempName(QStringLiteral("vyplneno-%d.pdf"));
  try {
    FSearchDoc->FormKillFocus();
    if (FormFillKeepsSignatures(FSearchDocFile))
      FSearchDoc->SaveIncremental(filled);
    else
      FSearchDoc->SaveAs(filled);
  } catch (const EPdfError &e) {
    Msg(e.Message(), mtError);
    return false;
  }
  const QString source = FSearchDocFile;
  DropViewDocument();
  FPages->Repoint(source, filled);
  FEdits.FormDirty = false;
  return true;
}

void TViewerForm::LoadBookmarks() {
  // The open panel shows the new list on every way out.
  struct TRefreshPanel {
    TSidePanel *Panel;
    ~TRefreshPanel() { Panel->Refresh(); }
  } refresh{FSide};
  FEdits.Bookmarks.clear();
  FEdits.BmDirty = false;
  if (!FPages || FPages->Count() == 0) return;
  // The document file unless the pages are read from another file (the
  // decrypted copy of a protected document).
  const QString docFile = FPages->DocFile();
  const bool readsDocFile = !docFile.isEmpty() && FPages->SourceFiles().contains(docFile);
  const QString file = readsDocFile ? docFile : FPages->Items(0).SourceFile;
  QList<TPdfOutlineItem> outline;
  try {
    outline = ViewDocument(file)->Outline();
  } catch (const EPdfError &e) {
    LogError(QStringLiteral("PROHLIZEC cteni osnovy"), &e);
    return;
  }
  if (outline.isEmpty()) return;
  // The first place of each page of the file in the list.
  QHash<int, int> firstIndex;
  for (int i = FPages->Count() - 1; i >= 0; --i) {
    const TPageRef ref = FPages->Items(i);
    if (SameSourceFile(ref.SourceFile, file)) firstIndex.insert(ref.SourceIndex, i);
  }
  for (const TPdfOutlineItem &item : outline) {
    TViewerBookmark mark;
    mark.Title = item.Title;
    mark.Level = item.Level;
    mark.Page = firstIndex.value(item.Page, -1);
    mark.View = item.View;
    FEdits.Bookmarks.append(mark);
  }
}

void TViewerForm::FollowPagesWithBookmarks(const TPageSnapshot &before, const TPageSnapshot &after) {
  const auto sameRef = [](const TPageRef &a, const TPageRef &b) {
    return a.SourceIndex == b.SourceIndex && SameSourceFile(a.SourceFile, b.SourceFile);
  };
  QList<TViewerBookmark> &marks = FEdits.Bookmarks;
  QList<TViewerBookmark> followed;
  for (qsizetype i = 0; i < marks.size(); ++i) {
    TViewerBookmark mark = marks[i];
    if (mark.Page >= 0 && mark.Page < before.size()) {
      const TPageRef shown = before[mark.Page];
      const auto found = std::find_if(after.cbegin(), after.cend(), [&](const TPageRef &r) { return sameRef(r, shown); });
      mark.Page = found == after.cend() ? -1 : int(found - after.cbegin());
      // A bookmark whose page went goes, unless bookmarks below it stay.
      const bool holdsOthers = i + 1 < marks.size() && marks[i + 1].Level > mark.Level;
      if (mark.Page < 0 && !holdsOthers) continue;
    }
    followed << mark;
  }
  marks = followed;
  FSide->Refresh();
}

bool TViewerForm::SaveEdits(const std::function<TDocResult()> &service, bool overwritesDocFile) {
  if (!FEditsPart) return false;
  FEditsPart->Editor()->Session()->EndTextEdit();
  int index = FNav.Index();
  const bool saved = FCommitter->SaveDocument(service, index, overwritesDocFile);
  FNav.SetIndex(index);
  return saved;
}
