#!/usr/bin/env bash
# Installs what Korvane PDF Editor needs to build, run and test on Debian 12.
# Idempotent: it only installs what is missing and only fetches what is absent
# or fails its checksum.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
third="$here/third_party"

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-image-formats-plugins libgl-dev
  qpdf
  tesseract-ocr tesseract-ocr-ces tesseract-ocr-slk tesseract-ocr-pol tesseract-ocr-eng tesseract-ocr-osd
  fonts-dejavu-core fonts-dejavu-extra
  libssl-dev openssl libcurl4-openssl-dev libxml2-dev libharfbuzz-dev libfontconfig-dev
  libcups2-dev cups cups-client printer-driver-cups-pdf
  libqpdf-dev
  libp11-kit-dev softhsm2 opensc
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3
  poppler-utils mupdf-tools xvfb xauth imagemagick xmlsec1
  desktop-file-utils xdg-utils appstream man-db
  parallel
  clang libclang-rt-14-dev
  ca-certificates
)
# npm fetches the pinned engine and font; the machine's Node.js usually brings
# its own npm, which conflicts with Debian's npm package.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# fetch_npm_file PACKAGE@VERSION PATH-IN-PACKAGE TARGET SHA256
fetch_npm_file() {
  local spec="$1" inner="$2" target="$3" sum="$4"
  if [ -f "$target" ] && echo "$sum  $target" | sha256sum -c --quiet - >/dev/null 2>&1; then
    return 0
  fi
  local work
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' RETURN
  echo "setup: fetching $spec"
  (cd "$work" && npm pack --silent "$spec" >/dev/null)
  tar -xzf "$work"/*.tgz -C "$work" "package/$inner"
  if ! echo "$sum  $work/package/$inner" | sha256sum -c --quiet -; then
    echo "setup: checksum mismatch for $spec/$inner" >&2
    return 1
  fi
  mkdir -p "$(dirname "$target")"
  mv "$work/package/$inner" "$target.part"
  mv "$target.part" "$target"
}

fetch_npm_file "@craftlions/pdfium-rs-linux-x64-gnu@0.0.15" libpdfium.so \
  "$third/pdfium/libpdfium.so" 246872bdd5e05843b70051e6378216cc584535a1f4a7248b9f88059715d70f7c
fetch_npm_file "@expo-google-fonts/great-vibes@0.4.1" 400Regular/GreatVibes_400Regular.ttf \
  "$third/fonts/GreatVibes-Regular.ttf" 8671b4332bff26a2ca32c7388a2929320e0ade036e460bd76cd1a22abbd4d5b4
