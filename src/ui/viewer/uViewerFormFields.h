#pragma once

// Form filling in place: presses, drags, typed characters and editing keys
// go to the engine's form filler of the document shown; the filled values
// stay in that document until the window commits them into a new file.

#include "uPageOverlay.h"

#include <QObject>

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

signals:
  // A press reached a field (the text selection gives way).
  void FieldPressed();
  // A field took a change of its value (a refused one is reported in the
  // status line).
  void ValueChanged();
  // A signature field was pressed: its details are wanted (after the press).
  void SignaturePressed();

private:
  // The press point in the shown page's image; false beside it.
  bool ImagePoint(QPoint areaPoint, QPoint &inImage) const;
  void Redraw();
  void Report(bool taken);
  TPageViewHost &FHost;
  bool FDragging = false;  // a press went to a field
};
