#!/usr/bin/env bash
# Smoke test of the value tabs in the real program under Xvfb: VarnexGui
# starts on a copy of the demo configuration with the "Graphics View" tool
# tab open, once with the "Table" tab current and once with the viewer
# current, and is closed as a window manager would. Each run must end with
# exit code 0 and leave the viewer's tab flag and its check boxes (saved
# when the page goes with the window) in varnex.ini.
# Usage: smoke_valuetabs.sh PROGRAM SOURCE_ROOT; exit code 77 (skipped) when
# a tool of `scripts/install-deps.sh --tests` is missing.
set -euo pipefail
program=$1
root=$2
title='Varnex v2.13.3 (Demo, Static, 127.0.0.1) Версия: Калибровка датчиков'

source "$root/tests/app/smokeprogram.sh"
smoke_require_tools

smoke_prepare "$program" "$root"

for current in 4 5; do
    cat >varnex.ini <<INI
[internaldb]
name=varnex.sqlite
autoconnect=true

[core]
configuration_number=1

[mainwindow]
tab_view_graph=true
tab_current=$current
INI
    status=0
    smoke_run_and_close "$root" "$title" || status=$?
    if ((status != 0)); then
        echo "FAIL: VarnexGui (tab $current current) ended with exit code $status" >&2
        exit 1
    fi
    for line in 'tab_view_graph=true' "tab_current=$current" 'checkbox_legend=false' \
        'checkbox_marks=false'; do
        if ! grep -qx "$line" varnex.ini; then
            echo "FAIL: varnex.ini lacks $line (tab $current current):" >&2
            cat varnex.ini >&2
            exit 1
        fi
    done
done
echo "PASS: the Table and Graphics View tabs shown, closed with exit code 0, settings kept"
