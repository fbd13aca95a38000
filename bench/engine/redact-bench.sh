#!/usr/bin/env bash
# Measures redaction on files of several producers: the PDF manuals that
# Debian installs (pdfTeX with Type 1 fonts, LibreOffice and cairo with
# TrueType), a copy of one rewritten by Ghostscript (Type 1C fonts), a page
# of it scanned and recognised by tesseract (a picture under an invisible
# composite-font text layer), and a document from Qt's PDF writer. More
# files may be given. Ghostscript is installed for the benchmark only.
#   bench/engine/redact-bench.sh [build folder] [more files...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
shift || true
if ! command -v gs >/dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends ghostscript
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
files=()
for f in /usr/share/doc/libtasn1-doc/libtasn1.pdf /usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf \
         /usr/share/cups/data/default-testpage.pdf /usr/share/cups/data/form_english.pdf \
         /usr/share/cups/data/form_russian.pdf; do
  [ -f "$f" ] && files+=("$f")
done
if [ ${#files[@]} -gt 0 ]; then
  gs -q -sDEVICE=pdfwrite -dLastPage=4 -o "$work/ghostscript-type1c.pdf" "${files[0]}" 2>/dev/null
  pdftoppm -r 300 -f 2 -l 2 -singlefile -jpeg "${files[0]}" "$work/scanned"
  tesseract "$work/scanned.jpg" "$work/tesseract-ocr" -l eng pdf >/dev/null 2>&1
  files+=("$work/ghostscript-type1c.pdf" "$work/tesseract-ocr.pdf")
fi
cmake --build "$build" --target redact_bench
"$build/redact_bench" "${files[@]}" "$@"
