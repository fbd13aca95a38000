#pragma once

// The edit modes and the selection of a window with nothing to edit and
// nothing selected, for parts tested without a window: a test overrides
// what it watches.

#include "uEditModesControl.h"
#include "uEditPlace.h"
#include "uTextSelection.h"
#include "uTextSelectionSource.h"

class TIdleParts : public TEditModesControl, public TTextSelectionSource {
public:
  TEditMode Mode() const override { return emArrow; }
  void UpdateModeUi() override {}
  void LayOutHint() override {}
  void FinishTextEdit() override {}
  bool ApplyEditsForService() override { return true; }
  bool SaveEdits(const std::function<TDocResult()> &, bool) override { return false; }
  void FollowPagesWithBookmarks(const TPageSnapshot &, const TPageSnapshot &) override {}
  TEditPlace EditPlace() const override { return {}; }
  bool Placing() const override { return false; }
  void EndPlacement() override {}
  void SetArrowMode() override {}
  bool EnterWriteMode() override { return false; }
  void StartNewText(const QRect &, QPoint, int, const QString &) override {}
  const TPageTextSelection &TextSelection() const override { return FNone; }
  bool HasTextSelection() const override { return false; }
  bool ClearTextSelection() override { return false; }

private:
  TPageTextSelection FNone;
};
