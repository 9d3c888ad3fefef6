#!/usr/bin/env bash
# Installs what is missing, builds VarnexGui and starts it on the demo
# configuration database (made once; kept afterwards).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-release"

bash "$root/scripts/install-deps.sh"
# A new build folder uses Ninja; one made earlier keeps its generator.
generator=()
[[ -f "$build/CMakeCache.txt" ]] || generator=(-G Ninja)
cmake "${generator[@]}" -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DVARNEX_UNITY_BUILD=ON -DVARNEX_BUILD_TESTS=OFF -DVARNEX_BUILD_BENCHMARKS=OFF
cmake --build "$build" --target VarnexGui -j "$(nproc)"

# The program reads varnex.ini beside itself and opens the database named
# there relative to its working directory, so both live in the build folder.
bash "$root/scripts/make-demo-db.sh" "$build/varnex.sqlite"
ini="$build/varnex.ini"
if ! grep -q '^\[internaldb\]' "$ini" 2>/dev/null; then
    printf '[internaldb]\nname=varnex.sqlite\nautoconnect=true\n\n' >> "$ini"
fi
if ! grep -q '^\[core\]' "$ini" 2>/dev/null; then
    printf '[core]\nconfiguration_number=1\n\n' >> "$ini"
fi

# Recorded demo spectra for the interrogator emulation, made anew at every
# run: the replay dates each acquisition by its file name, so the set is
# dated from now on and names an hour of acquisitions.
spectra="$build/demo-spectra"
/usr/bin/python3 "$root/scripts/make-demo-spectra.py" "$spectra"
if ! grep -q '^\[interrogator_emulation\]' "$ini" 2>/dev/null; then
    printf '[interrogator_emulation]\nstatus=true\ndefault_path=%s\ncyclic=true\n\n' \
        "$spectra" >> "$ini"
fi

# The value export refuses records older than its validity (5 s unless set).
# Replayed records carry their recording's times, which fall behind the clock
# as the replay runs and jump back when it starts over, so the demo switches
# the age test off (0) unless a validity is set already.
if ! awk '/^\[/ { in_group = ($0 == "[modbusserver]") }
          in_group && /^valid_timeout=/ { found = 1 }
          END { exit !found }' "$ini" 2>/dev/null; then
    if grep -q '^\[modbusserver\]$' "$ini" 2>/dev/null; then
        sed -i '/^\[modbusserver\]$/a valid_timeout=0' "$ini"
    else
        printf '[modbusserver]\nvalid_timeout=0\n\n' >> "$ini"
    fi
fi

cd "$build"
exec ./VarnexGui
