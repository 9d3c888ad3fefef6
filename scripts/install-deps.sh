#!/usr/bin/env bash
# Installs the Debian 12 packages that building and running VarnexGui needs;
# with --tests also those of the test suite. Idempotent: installs only what
# is missing and refreshes the package lists only then.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    ninja-build # schedules the many small targets with far less overhead than make
    qtbase5-dev qtbase5-dev-tools qttools5-dev-tools
    libqt5sql5-sqlite libqt5sql5-psql libpq-dev
    libqt5serialport5-dev libqt5serialbus5-dev libqt5serialbus5-plugins
    libqt5websockets5-dev qtmultimedia5-dev
    libqcustomplot-dev libboost-dev libfftw3-dev
    libbenchmark-dev libmuparser-dev sqlite3 python3
    binutils # addr2line, which the crash handler runs for a stack overflow
    lld # the fastest linker for the many programs that link the library
)
if [[ "${1:-}" == "--tests" ]]; then
    # socat: serial-line peers; Xvfb, xauth and python3-xlib: the program's
    # smoke test on a virtual X display; pymodbus with its serial modules:
    # the outside Modbus client of the health-flag server's tests;
    # python3-numpy: the reference the FFT exports are checked against (and
    # the FFT benchmark's); postgresql-15: the external database's throw-away
    # cluster (initdb, pg_ctl, psql).
    packages+=(socat xvfb xauth python3-xlib python3-numpy postgresql-15
        python3-pymodbus python3-serial python3-serial-asyncio)
    # mbpoll: the second outside client of the value-export server's tests.
    packages+=(mbpoll)
    # python3-websockets: the WebSocket interrogator peer.
    packages+=(python3-websockets)
fi

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
