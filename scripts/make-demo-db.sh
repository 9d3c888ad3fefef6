#!/usr/bin/env bash
# Makes the demo configuration database from the shipped schema and the demo
# rows (resources/db/) when the file does not exist yet; an existing file is
# left alone. Usage: make-demo-db.sh [file]   (default: ./varnex.sqlite)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-varnex.sqlite}

if [[ -e "$target" ]]; then
    echo "Keeping the existing configuration database $target"
    exit 0
fi
if ! command -v sqlite3 >/dev/null; then
    echo "sqlite3 is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
fi

# Built beside the target and moved in place, so a failed run leaves no
# half-made database behind.
tmp=$(mktemp "${target}.XXXXXX")
trap 'rm -f "$tmp"' EXIT
sqlite3 -bail "$tmp" < "$root/resources/db/varnex_schema.sql"
sqlite3 -bail "$tmp" < "$root/resources/db/varnex_demo.sql"
mv "$tmp" "$target"
trap - EXIT
echo "Made the demo configuration database $target"
