#!/usr/bin/env bash
# Lower layers must run without a display: they never include QtWidgets.
# Only ui/*, the editor (the program and the controller of its windows) and
# the application-object, crash-dialog and message-box modules of the app
# library's interface part may.
set -euo pipefail
src="$1"
widgets='#include <(QtWidgets|QApplication|QWidget|QDialog|QMessageBox|QMainWindow|QLabel|QPushButton|QLineEdit|QTextEdit|QFileDialog|Q[A-Za-z]*Layout|QAbstractScrollArea|QScrollArea|QComboBox|QCheckBox|QSpinBox|QMenu|QToolBar|QAction|QPrinter|QPrintDialog)>'
found=$(grep -rnE "$widgets" "$src" --include='*.h' --include='*.cpp' \
  | grep -vE "^$src/(ui/|editor/|app/uApplication\.|app/uCrashDialog\.|app/uMsgBox\.)" || true)
if [ -n "$found" ]; then
  echo "QtWidgets used below the interface layer:"
  echo "$found"
  exit 1
fi
echo "layers clean"
