#pragma once

// The stamp gallery: eight stamps the program draws itself in the interface
// language (six rubber-stamp texts, a check mark and a cross) and every
// picture of the stamps folders: the one beside the program and the user's
// own in the configuration folder, where a user adds stamps without
// administrator rights. It returns the path of a picture file; built-in
// stamps are rendered as PNG files in the program's temporary folder.

#include <QDialog>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

class QScrollArea;

inline constexpr int kBuiltinStampCount = 8;

// One gallery cell.
struct TStampItem {
  QString Caption;   // may be empty
  QString FileName;  // a user picture; empty for built-ins
  int Builtin = -1;  // 0..7 for a built-in stamp
  QImage Preview;
};

// The folder beside the program and the user's folder.
QStringList StampsFolders();
// The user's folder: shown in the gallery and opened by its button.
QString StampsFolder();

// The built-ins, then the pictures of the folders (not their sub-folders)
// with a .png, .jpg, .jpeg or .bmp name in any letter case, each folder in
// name order. Files that cannot be read as pictures are left out.
QList<TStampItem> GalleryItems(const QStringList &folders);

// Draws built-in stamp index at a width in pixels (at least 24) in the
// current interface language.
void RenderGalleryStamp(QImage &bitmap, int index, int width);
// Renders the stamp and saves it as razitko-<key>.png in the temporary
// folder (over an older one); returns the path. Raises EFileError.
QString SaveGalleryStamp(int index, int width);

class TGalleryForm : public QDialog {
public:
  explicit TGalleryForm(QWidget *owner);
  const QList<TStampItem> &Items() const { return FItems; }
  QString Result() const { return FResult; }
  // A click on a cell: a built-in is rendered, a user picture must still
  // exist. True when the dialog closed with a result.
  bool Choose(int index);
  QScrollArea *Scroll() const { return FScroll; }
  int ScrollRange() const;

private:
  void BuildCells();
  void PickFile();
  void OpenFolder();

  QList<TStampItem> FItems;
  QScrollArea *FScroll = nullptr;
  QString FResult;
};

// The gallery as a modal dialog; true with the chosen picture's path.
bool AskGalleryStamp(QWidget *owner, QString &path);
