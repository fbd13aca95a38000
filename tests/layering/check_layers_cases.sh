#!/usr/bin/env bash
# The layer check against small source trees, each with one fault or none:
# a checker that lets a fault through would leave the real tree unguarded.
set -euo pipefail
check="$(dirname "${BASH_SOURCE[0]}")/check_layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# A tree every case starts from: headers in app, engine, ui/kit and ui/viewer
# that include downwards only.
base_tree() {
  local root="$1"
  mkdir -p "$root"/{app,engine/private,ocr,signing,ui/kit,ui/viewer}
  printf '#include "uPdfium.h"\n' >"$root/engine/private/uPdfiumApi.h"
  printf '#pragma once\n' >"$root/app/uErrors.h"
  printf '#include "uErrors.h"\n' >"$root/engine/uPdfium.h"
  printf '#include "uPdfium.h"\n' >"$root/ocr/uOcr.h"
  printf '#include "uPdfium.h"\n#include "uErrors.h"\n' >"$root/signing/uPdfSign.h"
  printf '#include "uErrors.h"\n#include <QWidget>\n' >"$root/ui/kit/uTiles.h"
  printf '#include "uTiles.h"\n#include "uOcr.h"\n' >"$root/ui/viewer/uViewerForm.h"
}

# name | expected (pass/fail) | file to write | its text | what the report must name
cases=(
  "downward includes|pass|||"
  "the program's start builds every window|pass|editor/main.cpp|#include \"uViewerForm.h\"|"
  "engine includes a window header|fail|engine/uPdfText.cpp|#include \"uTiles.h\"|engine/uPdfText.cpp:1: engine includes ui/kit/uTiles.h"
  "side by side folders include each other|fail|signing/uPdfVerify.cpp|#include \"uOcr.h\"|signing includes ocr/uOcr.h"
  "the kit includes a window above it|fail|ui/kit/uDialogFrame.cpp|#include \"uViewerForm.h\"|ui/kit includes ui/viewer/uViewerForm.h"
  "relative path to a higher header|fail|app/uLog.cpp|#include \"../engine/uPdfium.h\"|app includes engine/uPdfium.h"
  "a folder without a layer|fail|gadgets/uGadget.cpp|#include \"uErrors.h\"|folder gadgets has no layer"
  "widgets below the windows|fail|engine/uPdfForms.cpp|#include <QDialog>|QtWidgets used below the interface layer"
  "one header name in two folders|fail|ocr/uErrors.h|#pragma once|uErrors.h is in both"
  "a folder's own private header|pass|engine/uPdfText.cpp|#include \"uPdfiumApi.h\"|"
  "a private header from outside|fail|ocr/uOcr.cpp|#include \"uPdfiumApi.h\"|ocr includes engine/private/uPdfiumApi.h, a private header of engine"
  "the session reaches into a window|fail|document/uDocumentSession.cpp|#include \"uTiles.h\"|document includes ui/kit/uTiles.h"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name expected file text report <<<"$entry"
  root="$work/$RANDOM$RANDOM/src"
  base_tree "$root"
  if [ -n "$file" ]; then
    mkdir -p "$(dirname "$root/$file")"
    printf '%s\n' "$text" >"$root/$file"
  fi
  set +e
  output=$(bash "$check" "$root" 2>&1)
  rc=$?
  set -e
  if [ "$expected" = pass ] && [ $rc -ne 0 ]; then
    echo "FAIL $name: the check refused a sound tree:"; echo "$output"; failed=1
  elif [ "$expected" = fail ] && [ $rc -eq 0 ]; then
    echo "FAIL $name: the check let the fault through"; failed=1
  elif [ -n "$report" ] && [[ "$output" != *"$report"* ]]; then
    echo "FAIL $name: the report does not name \"$report\":"; echo "$output"; failed=1
  else
    echo "ok   $name"
  fi
done
exit $failed
