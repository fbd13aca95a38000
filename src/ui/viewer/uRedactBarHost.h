#pragma once

// What the redaction bar asks of the window it sits in: the page shown, the
// colour the areas are drawn and written in (black redacts, white covers),
// and the window's ways of following a change, reporting and relabelling.

#include "uMsgBox.h"

#include <QString>

#include <functional>

class TRedactBarHost {
public:
  virtual ~TRedactBarHost() = default;
  virtual int PageIndex() const = 0;
  virtual bool RedactWhite() const = 0;
  virtual void SetAreasWhite(bool white) = 0;
  // The option bar's hint follows the bar's width.
  virtual void LayOutHint() = 0;
  // The mode's tiles and hint follow the areas.
  virtual void UpdateModeUi() = 0;
  virtual void ComposeAgain() = 0;
  virtual void Label(std::function<void()> relabel) = 0;
  virtual int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK) = 0;
};
