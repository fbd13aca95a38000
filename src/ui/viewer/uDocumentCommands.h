#pragma once

// The viewer's commands over the whole document: inserting the pages of
// another PDF, deleting the current page, a size-reduced copy, the current
// page as an image, the text as a text file, a dynamic form as an ordinary
// PDF, the batch window and the document's properties. The window's menu
// and the page menu run them.

#include "uDocumentCommandsHost.h"
#include "uPageList.h"

#include <QObject>
#include <QString>

#include <functional>

class QWidget;
class TEditModesControl;
class TPageList;
class TPageNavigator;
class TPendingEdits;
struct TExportOptions;
struct TShrinkOptions;

class TDocumentCommands : public QObject {
  Q_OBJECT
public:
  // modes: the edit modes, whose pending edits a command writes first;
  // window: the owner of the dialogs; pages: the session's list (null
  // before a session is attached).
  TDocumentCommands(TDocumentCommandsHost &host, TEditModesControl &modes, TPageNavigator &nav, TPendingEdits &edits,
                    std::function<TPageList *()> pages, QWidget *window);

  void InsertPdf();
  void DeleteCurrentPage();
  void SaveReduced();
  void ExportPageImage();
  void ExportText();
  void SaveStandardPdf();
  void ShowBatch();
  // The document-properties window of the document shown.
  void PropertiesCommand();

  // The outside dialogs of the commands; empty ones show the real dialogs
  // (tests answer them without a modal loop).
  struct TDocDialogs {
    std::function<QString(const QString &title, const QString &filter)> OpenPdf;
    // Full path of the file to write, or empty; proposed is a full path.
    std::function<QString(const QString &title, const QString &filter, const QString &proposed,
                          const QString &suffix)>
        SaveFile;
    std::function<bool(int pageCount, int defaultPosition, int &position)> InsertPosition;
    std::function<bool(TShrinkOptions &options)> Shrink;
    std::function<bool(TExportOptions &options)> Export;
    std::function<bool(const QString &fileName, const QString &errorText, QString &password)> Password;
    std::function<void()> Batch;
  } Dialogs;

private:
  TPageList *Pages() const { return FPagesOf(); }
  QString DocumentFolder() const;
  QString DocumentBaseName() const;
  QString AskSaveTarget(int titleMsg, const QString &filter, const QString &name, const QString &suffix);
  void PagesChanged(const TPageSnapshot &before);
  int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK) { return FHost.Msg(text, kind, buttons); }

  TDocumentCommandsHost &FHost;
  TEditModesControl &FModes;
  TPageNavigator &FNav;
  TPendingEdits &FEdits;
  std::function<TPageList *()> FPagesOf;
  QWidget *FWindow;
};
