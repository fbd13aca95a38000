// The engine's document of the page shown, as the window's parts read it.

#include "uViewerForm.h"

TPdfDocument *TViewerForm::ShownDocument() {
  if (!FPages || FNav.Index() < 0 || FNav.Index() >= FPages->Count()) return nullptr;
  try {
    return ViewDocument(FPages->Items(FNav.Index()).SourceFile);
  } catch (const EPdfError &) {
    return nullptr;
  }
}
