#pragma once

// Splitting a document: the dialog that asks how (every N pages, at the
// top-level bookmarks, odd and even pages, custom ranges) and the
// organizer's command that writes the parts into one folder, each part with
// the bookmarks that fall into it. Either every part is written or none:
// a failure or a stop leaves the folder as it was.

#include "uExportForm.h"
#include "uPageList.h"
#include "uPdfOutline.h"
#include "uTiles.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QRadioButton;

// The options of the last confirmed split dialog of the process (every
// page apart at start); the ranges text is never remembered.
TSplitOptions &LastSplitOptions();

class TSplitForm : public QDialog {
public:
  TSplitForm(QWidget *owner, int pageCount, int markCount);
  // The options as the controls hold them.
  TSplitOptions ReadOptions() const;
  // "Rozdělit": refuses a count or ranges that make no parts (messages 473,
  // 474; the dialog stays), otherwise remembers the options and accepts.
  bool TryAccept();
  const TSplitOptions &Options() const { return FOptions; }

  QRadioButton *FRbEveryN = nullptr;
  QLineEdit *FEdCount = nullptr;
  QRadioButton *FRbBookmarks = nullptr;
  QLabel *FLbNoBookmarks = nullptr;
  QRadioButton *FRbOddEven = nullptr;
  QRadioButton *FRbRanges = nullptr;
  QLineEdit *FEdRanges = nullptr;

private:
  void BuildOptions(QWidget *body);

  TTileList FTiles;
  int FPageCount = 0;
  int FMarkCount = 0;
  TSplitOptions FOptions;
};

// Asks how to split a document of pageCount pages with markCount top-level
// bookmarks; false when cancelled.
bool AskSplitOptions(QWidget *owner, int pageCount, int markCount, TSplitOptions &options);

// The outline of the list's document with each entry's page turned into a
// list position; entries whose page is not in the list are dropped. The
// document is the list's document file when the list takes pages from it,
// else the first source file.
QList<TOutlineEntry> OutlineForList(const TPageList &list);

// Writes the planned parts of the list into folder as name.pdf, each with
// the outline entries (list positions) that fall into it. Everything is
// written beside the targets first and put in place at the end; an error,
// or a step answering false, leaves the folder as it was. Returns whether
// the parts were put in place.
bool WriteSplitParts(const TPageList &list, const QList<TSplitPart> &plan, const QList<TOutlineEntry> &outline,
                     const QString &folder, const TStepReport &step);

// The organizer's command "Rozdělit". Messages go through OrgShowMsg.
void SplitList(QWidget *owner, const TPageList &list, const TAskFolder &askFolder);
