#!/usr/bin/env bash
# Smoke test of the program's stop signals: starts VarnexGui under Xvfb on a
# copy of the demo configuration, waits for its main window and stops it
# with SIGTERM or SIGINT; once more with the trace recorder running, with
# the close question open when SIGTERM comes. Each run must end through the normal exit path: exit code 0, the settings
# saved, and a log file that holds what it held before the signal followed
# by the notice of the signal and, last, the writer's own "Abort requested".
# Just before the signal an outside Modbus client writes twice into the
# remote-control module, the second write changing nothing: both writes
# must be in the log file, the one held back too.
# Usage: smoke_stopsignal.sh PROGRAM SOURCE_ROOT
# Exit code 77 (skipped) when a tool of `scripts/install-deps.sh --tests`
# is missing.
set -euo pipefail
program=$1
root=$2
title='Varnex v2.13.3 (Demo, Static, 127.0.0.1) Версия: Калибровка датчиков'

source "$root/tests/app/smokeprogram.sh"
smoke_require_tools
if ! /usr/bin/python3 -c 'import pymodbus' 2>/dev/null; then
    echo "SKIP: python3-pymodbus is missing (scripts/install-deps.sh --tests installs it)"
    exit 77
fi
smoke_prepare "$program" "$root"
base=$work

fail() {
    echo "FAIL ($case_name): $*" >&2
    exit 1
}

# run_case NAME SIGNAL ASK: runs the program in a fresh folder and stops it
# with SIGNAL; with ASK=1 the trace recorder runs and the window is asked to
# close first, so that the close question is open when the signal comes.
run_case() {
    case_name=$1
    local signal=$2 ask=$3
    local dir="$base/$case_name"
    mkdir -p "$dir/traces"
    ln "$base/VarnexGui" "$dir/VarnexGui"
    cp "$base/varnex.sqlite" "$dir/"
    # A port of 127.0.0.1 that was free a moment ago.
    local port
    port=$(/usr/bin/python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')
    cat >"$dir/varnex.ini" <<INI
[internaldb]
name=varnex.sqlite
autoconnect=true

[core]
configuration_number=1

[data_exchange]
run_tracer=$([[ $ask == 1 ]] && echo true || echo false)
run_modbus_control=true

[ModbusControl]
addr=127.0.0.1
port=$port

[TraceSaver]
directory=$dir/traces
INI
    cd "$dir"
    local status=0
    # Job control on, so that the program in the background does not start
    # with SIGINT ignored.
    xvfb-run -a -s '-screen 0 1280x1024x24' bash -c '
        set -m
        closewindow=$1 title=$2 signal=$3 ask=$4 modbusclient=$5 port=$6
        ./VarnexGui &
        pid=$!
        give_up() {
            kill -KILL "$pid"
            wait "$pid" || true
            exit "$1"
        }
        /usr/bin/python3 "$closewindow" --wait "$title" 60 || give_up 90
        if ((ask)); then
            /usr/bin/python3 "$closewindow" "$title" 60 || give_up 92
            /usr/bin/python3 "$closewindow" --wait Closing 60 || give_up 93
        fi
        # Into register 5, which commands nothing: 7, then 7 again.
        for _ in 1 2; do
            [[ $(/usr/bin/python3 "$modbusclient" write 127.0.0.1 "$port" 1 5 7) == ok ]] \
                || give_up 94
        done
        # What the log holds when the signal comes (a quiet start logs
        # nothing, and the file is made with the first record).
        cat Varnex_*.log >before.log 2>/dev/null || true
        kill -s "$signal" "$pid"
        wait "$pid"' smoke "$root/tests/app/closewindow.py" "$title" "$signal" "$ask" \
        "$root/tests/services/modbusclient.py" "$port" || status=$?
    ((status != 94)) || fail "the remote-control module did not take a client's write"
    ((status == 0)) || fail "VarnexGui ended with exit code $status"

    local logs=(Varnex_*.log)
    ((${#logs[@]} == 1)) || fail "expected one log file, found: ${logs[*]}"
    local log=${logs[0]}
    # Nothing written before the signal was lost or rewritten.
    cmp -s before.log <(head -c "$(stat -c %s before.log)" "$log") \
        || fail "the log before the signal is not the start of the final log"
    # Every line whole: four tab-separated fields.
    awk -F '\t' 'NF != 4 { print "cut line " NR ": " $0; bad = 1 } END { exit bad }' "$log" >&2 \
        || fail "the log holds a cut line"
    grep -c $'\tINF\tdefault\t'"$signal received: the program closes"'$' "$log" | grep -qx 1 \
        || fail "the log lacks the notice of $signal (or holds it twice)"
    local remote=$'\tINF\tModbusControl\tModbus Control: client 127\\.0\\.0\\.1:[0-9]+ '
    remote+='wrote with function 0x06 registers 5 to 5: 7$'
    grep -cE "$remote" "$log" | grep -qx 2 \
        || fail "the log lacks a remote write before $signal: $(grep ModbusControl "$log")"
    tail -n 1 "$log" | grep -q $'\tINF\tLogFileWriter\tAbort requested$' \
        || fail "the log does not end with the writer's stop record: $(tail -n 1 "$log")"
    # Closing saved the window's settings.
    grep -q '^geometry=' varnex.ini || fail "no window geometry saved"
    grep -q '^spectrums_to_screen=true$' varnex.ini || fail "the window's settings were not saved"
    echo "PASS ($case_name): $signal ended the program with exit code 0, log and settings whole"
    cd "$base"
}

run_case sigterm SIGTERM 0
run_case sigint SIGINT 0
run_case sigterm-during-question SIGTERM 1
