#!/usr/bin/env bash
# The page engine under node's test runner.
set -euo pipefail
cd "$(dirname "$0")/../.."
node --test tests/engine/
