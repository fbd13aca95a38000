#!/usr/bin/env bash
# The layers of the program, checked on every source under src/:
# - lower layers must run without a display: they never include QtWidgets
#   (only ui/*, editor/ and the application-object, crash-dialog
#   and message-box modules of the app library's interface part may);
# - a folder includes headers only from folders of lower layers, so the
#   libraries form no cycle and a window never reaches into another one.
# - a header in a folder's private/ subfolder is included from that folder
#   only.
# Includes are by file name; a header is found by its name under src/.
set -euo pipefail
src="$1"
status=0

widgets='#include <(QtWidgets|QApplication|QWidget|QDialog|QMessageBox|QMainWindow|QLabel|QPushButton|QLineEdit|QTextEdit|QFileDialog|Q[A-Za-z]*Layout|QAbstractScrollArea|QScrollArea|QComboBox|QCheckBox|QSpinBox|QMenu|QToolBar|QAction|QPrinter|QPrintDialog)>'
found=$(grep -rnE "$widgets" "$src" --include='*.h' --include='*.cpp' \
  | grep -vE "^$src/(ui/|editor/|app/uApplication\.|app/uCrashDialog\.|app/uMsgBox\.)" || true)
if [ -n "$found" ]; then
  echo "QtWidgets used below the interface layer:"
  echo "$found"
  status=1
fi

# The layer of each folder, lowest first. A folder may include from folders
# of a lower number only; folders of one number stand side by side.
declare -A layer=(
  [app]=0 [app/icon]=0
  [rawpdf]=1 [engine/fontsubset]=1 [shellext]=1
  [engine]=2 [tools]=2
  [render]=3
  [signing]=4 [ocr]=4 [xfa]=4
  [document]=5
  [batch]=6
  [ui/kit]=7
  [ui/signing]=8
  [ui/dialogs]=9
  [ui/organizer]=10
  [ui/viewer]=11
  [editor]=12
)
# Single files placed apart from their folder's layer (none today).
declare -A file_layer=()

declare -A home=()
while IFS= read -r -d '' file; do
  rel="${file#"$src"/}"
  name="${rel##*/}"
  folder="${rel%/*}"
  if [ -n "${home[$name]:-}" ] && [ "${home[$name]}" != "$folder" ]; then
    echo "$name is in both $folder and ${home[$name]}: includes by file name cannot tell them apart"
    status=1
  fi
  home[$name]=$folder
done < <(find "$src" \( -name '*.h' -o -name '*.cpp' \) -print0)

upward=""
while IFS= read -r -d '' file; do
  rel="${file#"$src"/}"
  folder="${rel%/*}"
  folder="${folder%/private}"
  own="${file_layer[$rel]:-${layer[$folder]:-}}"
  if [ -z "$own" ]; then
    upward+="$rel: its folder $folder has no layer in tests/layering/check_layers.sh"$'\n'
    continue
  fi
  while IFS=: read -r line header; do
    name="${header##*/}"
    target="${home[$name]:-}"
    [ -z "$target" ] && continue          # a system or generated header
    if [[ "$target" == */private ]]; then
      [ "${target%/private}" = "$folder" ] && continue
      upward+="$rel:$line: $folder includes $target/$name, a private header of ${target%/private}"$'\n'
      continue
    fi
    [ "$target" = "$folder" ] && continue
    theirs="${layer[$target]:-}"
    if [ -z "$theirs" ] || [ "$theirs" -ge "$own" ]; then
      upward+="$rel:$line: $folder includes $target/$name"$'\n'
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$file" \
             | sed -E 's/^([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1:\2/' || true)
done < <(find "$src" \( -name '*.h' -o -name '*.cpp' \) -print0)
if [ -n "$upward" ]; then
  echo "Includes of a header from the same or a higher layer:"
  printf '%s' "$upward"
  status=1
fi

[ "$status" -eq 0 ] && echo "layers clean"
exit "$status"
