#!/usr/bin/env bash
# Smoke test of the program: starts VarnexGui under Xvfb on a copy of the
# demo configuration, waits for its main window by title, closes it as a
# window manager would (WM_DELETE_WINDOW) and checks the exit code and the
# settings the window saved (the value chart's among them), with the SCPI
# and Change IP tool tabs open. Usage: smoke_mainwindow.sh PROGRAM SOURCE_ROOT
# Exit code 77 (skipped) when a tool of `scripts/install-deps.sh --tests`
# is missing.
set -euo pipefail
program=$1
root=$2
title='Varnex v2.13.3 (Demo, Static, 127.0.0.1) Версия: Калибровка датчиков'

source "$root/tests/app/smokeprogram.sh"
smoke_require_tools

smoke_prepare "$program" "$root"
cat >"$work/varnex.ini" <<'INI'
[internaldb]
name=varnex.sqlite
autoconnect=true

[core]
configuration_number=1

[mainwindow]
tab_scpi=true
tab_change_ip=true
INI

cd "$work"
status=0
smoke_run_and_close "$root" "$title" || status=$?
if ((status != 0)); then
    echo "FAIL: VarnexGui ended with exit code $status" >&2
    exit 1
fi

# Closing saved the window's keys, the loaded version among them.
expect_key() {
    local group=$1 key=$2 value=$3
    if ! awk -v g="[$group]" -v k="$key=$value" '
            /^\[/ { in_group = ($0 == g) }
            in_group && $0 == k { found = 1 }
            END { exit !found }' varnex.ini; then
        echo "FAIL: varnex.ini lacks $key=$value in [$group]:" >&2
        cat varnex.ini >&2
        exit 1
    fi
}
expect_key core configuration_number 1
expect_key core spectrums_to_screen true
expect_key mainwindow tab_current 0
# The two tool tabs reopened at start and were open at the end; the
# console saved its (empty) history when it went with the window.
expect_key mainwindow tab_scpi true
expect_key mainwindow tab_change_ip true
# The value chart in the "Graphic" tab saved its settings when it went.
expect_key amplitude_widget last_duration 60
expect_key amplitude_widget approx_value 3
grep -q '^\[scpi_widget\]' varnex.ini || { echo "FAIL: no console history saved" >&2; exit 1; }
grep -q '^geometry=' varnex.ini || { echo "FAIL: no window geometry saved" >&2; exit 1; }
echo "PASS: main window shown as \"$title\", closed with exit code 0, settings saved"
