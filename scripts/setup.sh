#!/usr/bin/env bash
# Idempotent set-up for a fresh Debian bookworm machine: system packages (apt),
# the JUCE 8 source tree (Debian's source package, pinned), and npm packages.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JUCE_VERSION="8.0.6+ds-2"
JUCE_CACHE="${TARNWELL_CACHE:-$HOME/.cache/tarnwell}"
JUCE_DIR="$JUCE_CACHE/juce-8.0.6"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# JUCE 8 is only packaged for Debian's next release: fetch its source from there.
src_list=/etc/apt/sources.list.d/tarnwell-juce-src.sources
need_update=0
if [ ! -f "$src_list" ]; then
  $SUDO tee "$src_list" >/dev/null <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

mapfile -t pkgs < <(grep -vE '^\s*(#|$)' "$here/scripts/apt-packages.txt")
command -v node >/dev/null 2>&1 || pkgs+=(nodejs npm)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
stamp="$JUCE_CACHE/apt-updated"
if [ "$need_update" = 1 ] || [ ${#missing[@]} -gt 0 ] || [ ! -d "$JUCE_DIR" ]; then
  if [ "$need_update" = 1 ] || [ ! -f "$stamp" ] || ! apt-cache showsrc juce 2>/dev/null | grep -q "$JUCE_VERSION"; then
    $SUDO apt-get update -q
    mkdir -p "$JUCE_CACHE"; touch "$stamp"
  fi
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

if [ ! -f "$JUCE_DIR/CMakeLists.txt" ]; then
  mkdir -p "$JUCE_CACHE"
  ( cd "$JUCE_CACHE"
    rm -rf "$JUCE_DIR"
    apt-get source --download-only "juce=$JUCE_VERSION"
    dpkg-source -x "juce_${JUCE_VERSION}.dsc" "$JUCE_DIR" )
fi

# Small fixes to the pinned JUCE tree (scripts/juce-patches/), each applied once. The tree may
# be shared by builds running at this moment: every file is patched in a copy and moved into
# place, so a compiler never reads it half written.
for p in "$here"/scripts/juce-patches/*.patch; do
  [ -f "$p" ] || continue
  if patch -d "$JUCE_DIR" -p1 -R --dry-run -s -f <"$p" >/dev/null 2>&1; then continue; fi
  work="$(mktemp -d)"
  mapfile -t files < <(sed -n 's|^+++ b/\([^[:space:]]*\).*|\1|p' "$p")
  for f in "${files[@]}"; do mkdir -p "$work/$(dirname "$f")"; cp "$JUCE_DIR/$f" "$work/$f"; done
  if ! patch -d "$work" -p1 --forward -s <"$p"; then
    echo "setup: $(basename "$p") does not apply to $JUCE_DIR" >&2; rm -rf "$work"; exit 1
  fi
  for f in "${files[@]}"; do cp "$work/$f" "$JUCE_DIR/$f.tw-new" && mv -f "$JUCE_DIR/$f.tw-new" "$JUCE_DIR/$f"; done
  rm -rf "$work"
  echo "setup: applied $(basename "$p")"
done

if [ -f "$here/package.json" ]; then
  if [ ! -d "$here/node_modules" ] || [ "$here/package-lock.json" -nt "$here/node_modules/.package-lock.json" ]; then
    ( cd "$here" && npm ci --no-audit --no-fund )
  fi
fi
echo "setup: ready (JUCE at $JUCE_DIR)"
