#pragma once

// The small dialog that asks where inserted pages begin: a page number from
// 1 (before the first page) to the page count + 1 (after the last).

#include "uTiles.h"

#include <QDialog>

class QLabel;
class QLineEdit;

class TInsertPosForm : public QDialog {
public:
  TInsertPosForm(QWidget *owner, int pageCount, int defaultPosition);
  // "Pokračovat" and Enter: accepts a whole number from 1 to FMax, else
  // shows the error and selects the text.
  bool TryAccept();
  int Position() const { return FPosition; }

  TTileList FTiles;
  QLineEdit *FEd = nullptr;
  QLabel *FLbError = nullptr;
  int FMax = 1;

protected:
  void keyPressEvent(QKeyEvent *event) override;

private:
  int FPosition = 1;
};

// Asks for the 1-based position; false when cancelled.
bool AskInsertPosition(QWidget *owner, int pageCount, int defaultPosition, int &position);
