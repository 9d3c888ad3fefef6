# Shared steps of the smoke tests that run VarnexGui under Xvfb; sourced.

# Exits with 77 (skipped) when a tool of `scripts/install-deps.sh --tests`
# is missing.
smoke_require_tools() {
    local tool
    for tool in xvfb-run xauth sqlite3; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: $tool is missing (scripts/install-deps.sh --tests installs it)"
            exit 77
        fi
    done
    if ! /usr/bin/python3 -c 'import Xlib' 2>/dev/null; then
        echo "SKIP: python3-xlib is missing (scripts/install-deps.sh --tests installs it)"
        exit 77
    fi
}

# Makes a working folder below the current one (removed at exit) holding
# the program $1 as VarnexGui and the demo database varnex.sqlite from the
# source root $2, and changes into it. The program reads varnex.ini beside
# the path it was started by, and opens the database relative to its
# working directory.
smoke_prepare() {
    local program=$1 root=$2
    work=$(mktemp -d "$PWD/smoke.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    ln "$program" "$work/VarnexGui" 2>/dev/null || cp "$program" "$work/VarnexGui"
    bash "$root/scripts/make-demo-db.sh" "$work/varnex.sqlite" >/dev/null
    cd "$work"
}

# Runs ./VarnexGui under Xvfb, waits for its main window titled $2 and
# closes it as a window manager would; $1 is the source root. Returns the
# program's exit code (90: no such window appeared).
smoke_run_and_close() {
    local root=$1 title=$2
    xvfb-run -a -s '-screen 0 1280x1024x24' bash -c '
        ./VarnexGui &
        pid=$!
        if ! /usr/bin/python3 "$1" "$2" 60; then
            kill "$pid"
            wait "$pid" || true
            exit 90
        fi
        wait "$pid"' smoke "$root/tests/app/closewindow.py" "$title"
}
