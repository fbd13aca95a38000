// The viewer window's text tools: the selection is the text marks overlay's
// (the page view's), the commands on it the selection part's, the search
// the search bar's.

#include "uViewerForm.h"

#include "uSelectionCommands.h"

bool TViewerForm::HasTextSelection() const { return FSelection->HasTextSelection(); }

const TPageTextSelection &TViewerForm::TextSelection() const { return FSelection->TextSelection(); }

bool TViewerForm::ClearTextSelection() { return FSelection->ClearTextSelection(); }
