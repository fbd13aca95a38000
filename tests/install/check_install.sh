#!/usr/bin/env bash
# check_install.sh BUILD SOURCE MODE
#   prefix    install into a temporary prefix (and with DESTDIR); run the
#             installed programs from another folder; validate the desktop
#             entry, the metainfo, the manual pages and the completion
#   deb       build the Debian package; check its files, Depends and that the
#             unpacked programs run
#   register  register and unregister the editor for a temporary user
#   quiet     korvane-batch without XDG_RUNTIME_DIR: nothing on standard error
set -euo pipefail
build="$(cd "$1" && pwd)"
source="$(cd "$2" && pwd)"
mode="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A two-page PDF with an xref stream, as qpdf writes it.
make_pdf() {
  local raw="$work/raw.pdf"
  printf '%s\n' '%PDF-1.7' \
    '1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj' \
    '2 0 obj << /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >> endobj' \
    '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /Font << /F1 6 0 R >> >> >> endobj' \
    '4 0 obj << /Length 37 >> stream' 'BT /F1 18 Tf 40 150 Td (Hello) Tj ET' 'endstream endobj' \
    '5 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 6 0 R >> >> >> endobj' \
    '6 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj' \
    'trailer << /Root 1 0 R /Size 7 >>' '%%EOF' > "$raw"
  qpdf --object-streams=generate "$raw" "$1" 2>/dev/null || [ $? -eq 3 ]
}

# The groff warnings of a manual page; empty when it is clean.
man_warnings() {
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null | grep -v '^$' || true
}

check_share() {
  local share="$1" program="$2"
  local entry="$share/applications/korvane-pdf-editor.desktop"
  [ -f "$entry" ] || fail "no desktop entry"
  out="$(desktop-file-validate "$entry" 2>&1)" || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
  grep -qx "Exec=\"$program\" %F" "$entry" || fail "desktop entry Exec: $(grep ^Exec "$entry" | head -1)"
  grep -qx 'MimeType=application/pdf;image/jpeg;image/png;image/bmp;' "$entry" || fail "desktop entry MimeType"
  appstreamcli validate --no-net --explain "$share/metainfo/cz.korvane.PdfEditor.metainfo.xml" >"$work/as.txt" 2>&1 ||
    fail "appstreamcli: $(cat "$work/as.txt")"
  for size in 16 32 48 64 128 256; do
    [ -s "$share/icons/hicolor/${size}x${size}/apps/korvane-pdf-editor.png" ] || fail "icon $size missing"
  done
  for page in korvane-pdf-editor korvane-batch korvane-shell; do
    [ -f "$share/man/man1/$page.1" ] || fail "man page $page missing"
    warnings="$(man_warnings "$share/man/man1/$page.1")"
    [ -z "$warnings" ] || fail "man page $page: $warnings"
  done
  # The batch manual names every command and every option of each.
  local batch_man="$share/man/man1/korvane-batch.1"
  for command in $(list_commands); do
    grep -qxF ".SS ${command//-/\\-}" "$batch_man" || fail "korvane-batch.1 lacks $command"
    "$build/korvane-batch" "$command" --help >"$work/help.txt"
    for option in $(grep -o '^  --[a-z0-9-]*' "$work/help.txt"); do
      grep -qF "\\fB${option//-/\\-}\\fR" "$batch_man" || fail "korvane-batch.1 lacks $command $option"
    done
  done
  # The completion offers commands and a command's options.
  local completion="$share/bash-completion/completions/korvane-batch"
  got="$(bash -c "source '$completion'; COMP_WORDS=(korvane-batch num); COMP_CWORD=1; _korvane_batch; echo \${COMPREPLY[*]}")"
  [ "$got" = numbers ] || fail "completion of 'num': '$got'"
  got="$(bash -c "source '$completion'; COMP_WORDS=(korvane-batch numbers --skip); COMP_CWORD=2; _korvane_batch; echo \${COMPREPLY[*]}")"
  [ "$got" = --skip-first ] || fail "completion of 'numbers --skip': '$got'"
}

list_commands() {
  "$build/korvane-batch" --help | sed -n '/^Commands:/,/^$/p' | awk 'NR>1 && NF {print $1}'
}

# Runs an installed korvane-batch from another folder: its version and a
# page-numbers run, nothing on standard error.
run_installed() {
  local batch="$1"
  local version
  version="$("$batch" --version)"
  [[ "$version" == "korvane-batch "[0-9]* ]] || fail "version: $version"
  mkdir -p "$work/elsewhere"
  make_pdf "$work/elsewhere/in.pdf"
  (cd "$work/elsewhere" && "$batch" numbers -o out in.pdf >"$work/run.out" 2>"$work/run.err") ||
    fail "numbers failed: $(cat "$work/run.err")"
  [ ! -s "$work/run.err" ] || fail "numbers wrote to stderr: $(cat "$work/run.err")"
  local result
  result="$(ls "$work/elsewhere/out"/*.pdf)"
  pdftotext "$result" "$work/text.txt"
  grep -qx 2 <(tr -d '\f' <"$work/text.txt") || fail "page number 2 missing in $result"
}

case "$mode" in
prefix)
  prefix="$work/prefix with space"
  cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "install: $(tail "$work/install.log")"
  for link in korvane-pdf-editor korvane-batch korvane-shell; do
    target="$(readlink "$prefix/bin/$link")"
    [[ "$target" == ../lib/korvane-pdf-editor/* ]] || fail "$link links to $target"
  done
  [ -f "$prefix/lib/korvane-pdf-editor/bin/libpdfium.so" ] || fail "engine library missing"
  [ -f "$prefix/lib/korvane-pdf-editor/bin/fonts/GreatVibes-Regular.ttf" ] || fail "fonts missing"
  ldd "$prefix/lib/korvane-pdf-editor/korvane-shell" >"$work/ldd.txt"
  grep -qF "$prefix/lib/korvane-pdf-editor/libKorvaneShell.so" "$work/ldd.txt" ||
    fail "korvane-shell does not find its module beside it"
  (unset XDG_RUNTIME_DIR; export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config"; run_installed "$prefix/bin/korvane-batch")
  check_share "$prefix/share" "$prefix/bin/korvane-pdf-editor"
  # A packager's staged install names the final paths.
  DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >/dev/null
  grep -qx 'Exec="/usr/bin/korvane-pdf-editor" %F' "$work/stage/usr/share/applications/korvane-pdf-editor.desktop" ||
    fail "staged desktop entry"
  [ -x "$work/stage/usr/bin/korvane-batch" ] || fail "staged korvane-batch"
  ;;
deb)
  (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1) ||
    fail "cpack: $(tail "$work/cpack.log")"
  deb="$(ls "$work"/*.deb)"
  depends="$(dpkg-deb -f "$deb" Depends)"
  for package in qpdf tesseract-ocr tesseract-ocr-ces libqt6widgets6 libssl3 libcurl4 libxml2 libharfbuzz0b; do
    [[ ", $depends," == *", $package"[\ ,]* ]] || fail "Depends lacks $package: $depends"
  done
  dpkg-deb -c "$deb" | awk '{print $6}' >"$work/files.txt"
  for file in ./usr/bin/korvane-pdf-editor ./usr/bin/korvane-batch ./usr/lib/korvane-pdf-editor/KorvanePdfEditor \
              ./usr/lib/korvane-pdf-editor/bin/libpdfium.so ./usr/share/applications/korvane-pdf-editor.desktop \
              ./usr/share/metainfo/cz.korvane.PdfEditor.metainfo.xml ./usr/share/man/man1/korvane-batch.1 \
              ./usr/share/bash-completion/completions/korvane-batch \
              ./usr/share/icons/hicolor/256x256/apps/korvane-pdf-editor.png; do
    grep -qx "$file" "$work/files.txt" || fail "package lacks $file"
  done
  outside="$(grep -v '^\./usr/' "$work/files.txt" | grep -vx '\./' || true)"
  [ -z "$outside" ] || fail "package installs outside /usr: $outside"
  dpkg-deb -x "$deb" "$work/root"
  grep -qx 'Exec="/usr/bin/korvane-pdf-editor" %F' "$work/root/usr/share/applications/korvane-pdf-editor.desktop" ||
    fail "packaged desktop entry"
  (unset XDG_RUNTIME_DIR; export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config"; run_installed "$work/root/usr/bin/korvane-batch")
  ;;
register)
  export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME"
  # The user's other choices stay as they are.
  printf '[Default Applications]\ntext/plain=mine.desktop;\n' >"$XDG_CONFIG_HOME/mimeapps.list"
  before="$(xdg-mime query default application/pdf || true)"
  [ "$before" != korvane-pdf-editor.desktop ] || fail "already the default before registering"
  "$build/korvane-shell" --register || fail "korvane-shell --register"
  [ "$(xdg-mime query default application/pdf)" = korvane-pdf-editor.desktop ] || fail "not the default after --register"
  entry="$XDG_DATA_HOME/applications/korvane-pdf-editor.desktop"
  out="$(desktop-file-validate "$entry" 2>&1)" && [ -z "$out" ] || fail "registered entry: $out"
  grep -qx "Exec=\"$build/KorvanePdfEditor\" %F" "$entry" || fail "registered entry Exec: $(grep ^Exec "$entry" | head -1)"
  [ -s "$XDG_DATA_HOME/icons/hicolor/48x48/apps/korvane-pdf-editor.png" ] || fail "icon not registered"
  [ -x "$XDG_DATA_HOME/kio/servicemenus/korvane-pdf-editor.desktop" ] || fail "service menu not registered"
  # A script of the user's own beside ours stays.
  echo '#!/bin/sh' >"$XDG_DATA_HOME/nautilus/scripts/mine"
  "$build/KorvanePdfEditor" --unregister || fail "--unregister"
  after="$(xdg-mime query default application/pdf || true)"
  [ "$after" = "$before" ] || fail "default after --unregister: '$after', before: '$before'"
  [ ! -e "$entry" ] || fail "entry left behind"
  [ ! -e "$XDG_DATA_HOME/icons/hicolor/48x48/apps/korvane-pdf-editor.png" ] || fail "icon left behind"
  [ ! -e "$XDG_DATA_HOME/kio/servicemenus/korvane-pdf-editor.desktop" ] || fail "service menu left behind"
  left="$(ls "$XDG_DATA_HOME/nautilus/scripts")"
  [ "$left" = mine ] || fail "scripts after --unregister: $left"
  grep -qx 'text/plain=mine.desktop;' "$XDG_CONFIG_HOME/mimeapps.list" || fail "the user's other defaults changed"
  ! grep -q korvane "$XDG_CONFIG_HOME/mimeapps.list" || fail "mimeapps.list still names the editor"
  ;;
quiet)
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config"
  make_pdf "$work/in.pdf"
  env -u XDG_RUNTIME_DIR "$build/korvane-batch" numbers -o "$work/out" "$work/in.pdf" >/dev/null 2>"$work/err.txt" ||
    fail "numbers failed: $(cat "$work/err.txt")"
  [ ! -s "$work/err.txt" ] || fail "stderr: $(cat "$work/err.txt")"
  # A damaged file's error in the interface language, with its letters.
  printf '%s\n' '%PDF-1.7' 'garbage' >"$work/broken.pdf"
  mkdir -p "$XDG_CONFIG_HOME/Korvane/PdfEditor"
  for case in "cs|není platné PDF nebo je poškozený" "en|is not a valid PDF or is damaged"; do
    printf '[General]\nLanguage=%s\n' "${case%%|*}" >"$XDG_CONFIG_HOME/Korvane/PdfEditor/settings.ini"
    status=0
    env -u XDG_RUNTIME_DIR "$build/korvane-batch" numbers -o "$work/out" "$work/broken.pdf" >/dev/null \
      2>"$work/err.txt" || status=$?
    [ "$status" -eq 3 ] || fail "damaged file: exit $status"
    grep -q "${case#*|}" "$work/err.txt" || fail "damaged file (${case%%|*}): $(cat "$work/err.txt")"
  done
  ;;
*) fail "unknown mode $mode" ;;
esac
echo "ok: $mode"
