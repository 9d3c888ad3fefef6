#!/usr/bin/env bash
# The graphics window tests on a real X server (Xvfb): the zero-reference
# window ("Relative Data") is shown, fed, closed by its button and its menu,
# and reopened where it was. Usage: smoke_relativedata.sh TEST_PROGRAM
# Exit code 77 (skipped) when xvfb-run or xauth is missing.
set -euo pipefail
for tool in xvfb-run xauth; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is missing (scripts/install-deps.sh --tests installs it)"
        exit 77
    fi
done
exec xvfb-run -a -s '-screen 0 1280x1024x24' env QT_QPA_PLATFORM=xcb "$1"
