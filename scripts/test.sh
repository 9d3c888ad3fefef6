#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-test"

bash "$root/scripts/install-deps.sh" --tests
# A new build folder uses Ninja; one made earlier keeps its generator.
generator=()
[[ -f "$build/CMakeCache.txt" ]] || generator=(-G Ninja)
# Line tables only (-g1): enough for the sanitizers' stack traces, and a
# quarter less compile time and far smaller objects to link than full -g.
cmake "${generator[@]}" -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DVARNEX_UNITY_BUILD=ON \
    -DVARNEX_SANITIZE=ON -DVARNEX_BUILD_TESTS=ON -DVARNEX_BUILD_BENCHMARKS=ON
# Two jobs more than cores, as Ninja chooses by itself: a core stays busy while
# a job waits on the disk, and on a machine shared with other work the build
# and the tests still get their share of the cores.
jobs=$(($(nproc) + 2))
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs"

# On request only, e.g. VARNEX_FUZZ_SECONDS=60: run every fuzz target (the
# suite above ran each over its seeds) with libFuzzer for that many seconds.
# Needs clang 14 and its fuzzer runtime, installed here when missing. What a
# campaign finds is in build-fuzz/corpus/<target>, its faults in
# build-fuzz/crashes/<target>/.
if [[ -n "${VARNEX_FUZZ_SECONDS:-}" ]]; then
    if ! command -v clang++-14 >/dev/null \
        || ! compgen -G "/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" \
            >/dev/null; then
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -q
        apt-get install -y -q --no-install-recommends clang-14 libclang-rt-14-dev
    fi
    fuzz_build="$root/build-fuzz"
    fuzz_generator=()
    [[ -f "$fuzz_build/CMakeCache.txt" ]] || fuzz_generator=(-G Ninja)
    CC=clang-14 CXX=clang++-14 cmake "${fuzz_generator[@]}" -S "$root" -B "$fuzz_build" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEX_UNITY_BUILD=ON -DVARNEX_FUZZ=ON \
        -DVARNEX_BUILD_BENCHMARKS=OFF
    mapfile -t targets < <(cut -d' ' -f1 "$fuzz_build/fuzz-targets.txt")
    cmake --build "$fuzz_build" --target "${targets[@]}" -j "$jobs"
    failed=0
    while read -r target dict seeds; do
        corpus="$fuzz_build/corpus/$target"
        mkdir -p "$corpus" "$fuzz_build/crashes/$target"
        options=(-max_total_time="$VARNEX_FUZZ_SECONDS" -timeout=20 -rss_limit_mb=2048
            -artifact_prefix="$fuzz_build/crashes/$target/" -print_final_stats=1)
        [[ "$dict" == "-" ]] || options+=(-dict="$dict")
        echo "== $target"
        # Full stacks for every allocation, so the suppression of Qt's JSON
        # parser leak can see the frame it names. The target's standard input
        # is not the list being read.
        # shellcheck disable=SC2086
        ASAN_OPTIONS=fast_unwind_on_malloc=0 LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
            QT_QPA_PLATFORM=offscreen "$fuzz_build/fuzzbin/$target" "${options[@]}" \
            "$corpus" $seeds < /dev/null || failed=1
    done < "$fuzz_build/fuzz-targets.txt"
    exit "$failed"
fi
