#!/usr/bin/env bash
# Smoke test of the FFT tab in the program: VarnexGui under Xvfb on a copy
# of the demo configuration with the tab open at start, closed as a window
# manager would; the tab must have saved its settings when it went with the
# window. Usage: smoke_fft.sh PROGRAM SOURCE_ROOT. Exit code 77 (skipped)
# when a tool of `scripts/install-deps.sh --tests` is missing.
set -euo pipefail
program=$1
root=$2
title='Varnex v2.13.3 (Demo, Static, 127.0.0.1) Версия: Калибровка датчиков'

for tool in xvfb-run xauth sqlite3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
/usr/bin/python3 -c 'import Xlib' 2>/dev/null || { echo "SKIP: python3-xlib is missing"; exit 77; }

work=$(mktemp -d "$PWD/smoke-fft.XXXXXX")
trap 'rm -rf "$work"' EXIT
ln "$program" "$work/VarnexGui" 2>/dev/null || cp "$program" "$work/VarnexGui"
bash "$root/scripts/make-demo-db.sh" "$work/varnex.sqlite" >/dev/null
cat >"$work/varnex.ini" <<'INI'
[internaldb]
name=varnex.sqlite
autoconnect=true

[core]
configuration_number=1

[mainwindow]
tab_fft=true

[FFT]
data_count=2048
zero_freq=0.5
INI

cd "$work"
status=0
xvfb-run -a -s '-screen 0 1280x1024x24' bash -c '
    ./VarnexGui &
    pid=$!
    if ! /usr/bin/python3 "$1" "$2" 60; then
        kill "$pid"
        wait "$pid" || true
        exit 90
    fi
    wait "$pid"' smoke "$root/tests/app/closewindow.py" "$title" || status=$?
if ((status != 0)); then
    echo "FAIL: VarnexGui ended with exit code $status" >&2
    exit 1
fi
for expected in 'tab_fft=true' 'data_count=2048' 'zero_freq=0.5' 'params_export_prefix=PARAMS'; do
    if ! grep -qx "$expected" varnex.ini; then
        echo "FAIL: varnex.ini lacks $expected:" >&2
        cat varnex.ini >&2
        exit 1
    fi
done
echo "PASS: the FFT tab opened at start and saved its settings when the window closed"
