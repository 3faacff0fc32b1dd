#!/usr/bin/env bash
# The page in headless Chromium (Debian's, through playwright-core) under
# node's test runner. The page is assembled once into a temporary folder;
# screenshots go to TW_SCREEN_DIR (default: build-page-screens in the build dir).
set -euo pipefail
cd "$(dirname "$0")/../.."
export TW_PAGE_DIR="$(mktemp -d)"
trap 'rm -rf "$TW_PAGE_DIR"' EXIT
node scripts/assemble-page.js "$TW_PAGE_DIR"
export TW_SCREEN_DIR="${TW_SCREEN_DIR:-${TW_BUILD_DIR:-$PWD/build}/page-screens}"
node --test tests/page/
