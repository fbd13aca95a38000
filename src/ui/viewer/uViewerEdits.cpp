// The viewer window's side of the edits: the editors over the page view,
// the page area's context menu, where the shown page lies for the editors,
// and the form values typed into the shown document. The mode bar, the
// option bar and saving the edits are the edit modes' part.

#include "uViewerForm.h"
#include "uViewerWidgets.h"

#include "uAreaCommands.h"
#include "uDocumentCommands.h"
#include "uEditModesPart.h"
#include "uEditsOverlay.h"
#include "uPageEditor.h"
#include "uPageMenu.h"
#include "uRedactBar.h"
#include "uSearchBar.h"
#include "uSelectionCommands.h"
#include "uViewerFrame.h"
#include "uViewerSave.h"
#include "uPdfSign.h"
#include "uPdfSignature.h"

#include <cmath>

void TViewerForm::BuildEditor() {
  FEditsPart = new TEditsOverlay(*this, FPageBox, FEdits, *FPages, [this] { return EditPlace(); }, this);
  FPageBox->AddEditingOverlay(FEditsPart, TPageBox::olEdits);
  TPageEditor *editor = FEditsPart->Editor();
  editor->PointerCursor = [this](QPoint areaPoint) { return PointerCursor(areaPoint); };
  connect(editor, &TPageEditor::PageRestored, this, [this](int index) {
    // The restored list may point at other files than the ones shown.
    DropViewDocument();
    FSelection->ClearTextSelection();
    ClearSearchHits();
    FNav.SetIndex(index);
    ShowPage();
  });
  FCommitter = std::make_unique<TEditCommitter>(*FPages, FEdits);
  FEditModes->AttachEditors(FEditsPart, FCommitter.get());
  FPageMenu = new TPageMenu(*this, FEdits, [this] { return FPages; }, this);
  connect(FPageMenu, &TPageMenu::CopyRequested, this, [this] { FSelection->CopySelection(); });
  connect(FPageMenu, &TPageMenu::RotateRequested, this, [this] { RotateCurrentPage(); });
  connect(FPageMenu, &TPageMenu::SearchRequested, this, [this] { FSearchBar->Focus(); });
  connect(FPageMenu, &TPageMenu::PrintRequested, FFrame, &TViewerFrame::Print);
  connect(FPageMenu, &TPageMenu::PropertiesRequested, FCommands, &TDocumentCommands::PropertiesCommand);
  BuildAreaTools();
  FEditModes->BuildShapeTools(FSelection->Bar());
  UpdateModeUi();
  FFrame->EditorBuilt();
  FFrame->WatchKeys();  // the new bars' boxes, and the page's presses before the editors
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

// The edit modes' part keeps the mode bar, the option bar and the hint;
// the window's other parts reach them through the window.
void TViewerForm::UpdateModeUi() { FEditModes->UpdateModeUi(); }

void TViewerForm::LayOutHint() { FEditModes->LayOutHint(); }

bool TViewerForm::ApplyEditsForService() { return FEditModes->ApplyEditsForService(); }

void TViewerForm::FollowPagesWithBookmarks(const TPageSnapshot &before, const TPageSnapshot &after) {
  FEditModes->FollowPagesWithBookmarks(before, after);
}

// The redaction bar comes with the area commands, once a session is attached.
void TViewerForm::ShowRedactOptions(bool shown) {
  if (!FAreaCommands) return;
  TRedactBar *bar = FAreaCommands->RedactBar();
  bar->setVisible(shown);
  if (shown) bar->LayOut();
}

int TViewerForm::RedactOptionsWidth() const {
  return FAreaCommands ? FAreaCommands->RedactBar()->ShownWidth() : 0;
}

TPdfDocument *TViewerForm::ShownDocument() {
  if (!FPages || FNav.Index() < 0 || FNav.Index() >= FPages->Count()) return nullptr;
  try {
    return ViewDocument(FPages->Items(FNav.Index()).SourceFile);
  } catch (const EPdfError &) {
    return nullptr;
  }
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
