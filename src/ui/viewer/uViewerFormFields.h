#pragma once

// Form filling in place: presses, drags, typed characters and editing keys
// go to the engine's form filler of the document shown; the filled values
// stay in that document until they are committed into a new file.

#include "uPageOverlay.h"

#include <QObject>
#include <QString>

#include <functional>

class TPageList;
class TPendingEdits;

class TFormFieldsOverlay : public QObject, public TPageOverlay {
  Q_OBJECT
public:
  explicit TFormFieldsOverlay(TPageViewHost &host, QObject *parent = nullptr);
  // Each takes the event when a form field of the shown page is under the
  // press or has the focus.
  bool Press(QPoint areaPoint) override;
  bool Drag(QPoint areaPoint) override;
  bool Release(QPoint areaPoint) override;
  bool Key(QKeyEvent *key) override;
  // A field of the shown page has the keyboard focus.
  bool FieldFocused();
  // Selects the focused text field's whole text (the field's own Ctrl+A).
  bool SelectAllText();
  // Writes the values typed into doc (the view's document, read from file)
  // into a new file and points pages at it, once dropDocument has let the
  // view's document go; nothing to do when none were typed. False, after
  // CommitFailed, when the new file cannot be written.
  bool CommitFormFill(TPdfDocument *doc, const QString &file, TPendingEdits &edits, TPageList *pages,
                      const std::function<void()> &dropDocument);

signals:
  // A press reached a field (the text selection gives way).
  void FieldPressed();
  // A field took a change of its value (a refused one is reported in the
  // status line).
  void ValueChanged();
  // A signature field was pressed: its details are wanted (after the press).
  void SignaturePressed();
  // The typed values could not be written (message: for the user).
  void CommitFailed(const QString &message);

private:
  // The press point in the shown page's image; false beside it.
  bool ImagePoint(QPoint areaPoint, QPoint &inImage) const;
  void Redraw();
  void Report(bool taken);
  TPageViewHost &FHost;
  bool FDragging = false;  // a press went to a field
};
