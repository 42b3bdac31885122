#!/usr/bin/env bash
# Builds the tree with AddressSanitizer and UndefinedBehaviorSanitizer and runs the suite (CTest, one
# test per case); where clang with its sanitizers is there, builds and runs it once more with clang
# (whose UBSan also checks enumeration values) and runs the readers of untrusted files under
# libFuzzer for OZ_FUZZ_SECONDS each (default 20). The benchmarks are left to run.sh's Release build.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

scripts/install-deps.sh test

jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
fuzz_seconds=${OZ_FUZZ_SECONDS:-20}
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
times=()
# timed <label> <command...>: runs the command and notes how long it took.
timed() {
    local label=$1 start=$SECONDS status=0
    shift
    "$@" || status=$?
    times+=("$label $((SECONDS - start)) s")
    return $status
}

# suite <build folder> <label> [cmake options...]: configures, builds and runs the suite; fails
# only when the build does (a failed suite is noted in failed).
suite() {
    local build=$1 label=$2
    shift 2
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOZ_SANITIZE=ON -DOZ_BUILD_TESTS=ON \
        -DOZ_BUILD_BENCH=OFF "$@" >/dev/null || { failed+=("configure ($label)"); return 1; }
    if ! timed "build ($label)" cmake --build "$build" -j "$jobs"; then
        failed+=("build ($label)")
        return 1
    fi
    timed "suite ($label)" dbus-run-session -- ctest --test-dir "$build" --output-on-failure -j "$jobs" \
        || failed+=("suite ($label)")
    return 0
}

# Whether clang can build with its sanitizers and libFuzzer (the runtimes come in libclang-rt).
clang_probe() {
    command -v clang++ >/dev/null 2>&1 || return 1
    local probe ok=0
    probe=$(mktemp -d)
    echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' >"$probe/p.cpp"
    clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1 || ok=$?
    rm -rf "$probe"
    return $ok
}

# fuzz <build folder> <fuzzer>: runs one fuzzer for fuzz_seconds from its seeds (tests/<area>/<fuzzer>.seeds)
# with its dictionary (tests/<area>/<fuzzer>.dict) where there are any, and prints its figures from
# libFuzzer's last status line and final statistics. The corpus it grows stays in the build folder.
fuzz() {
    local build=$1 fuzzer=$2 log=$1/$2.log
    local corpus=$build/corpus-$fuzzer seeds=() dict=() status
    mkdir -p "$corpus"
    for folder in tests/*/"$fuzzer".seeds; do [[ -d "$folder" ]] && seeds+=("$folder"); done
    for file in tests/*/"$fuzzer".dict; do [[ -f "$file" ]] && dict=("-dict=$file"); done
    if ! "$build/bin/$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=1 -artifact_prefix="$build/$fuzzer-" \
            "${dict[@]}" "$corpus" "${seeds[@]}" 2>"$log"; then
        tail -n 40 "$log"
        return 1
    fi
    status=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
    field() { sed -nE "s/.* $1: ([^ ]+).*/\1/p" <<<"$status"; }
    echo "$fuzzer: $(sed -n 's/^stat::number_of_executed_units: *//p' "$log") executions in $fuzz_seconds s," \
        "cov: $(field cov), ft: $(field ft), corpus $(field corp)," \
        "${#seeds[@]} seed folder(s), ${#dict[@]} dictionary"
}

suite build-sanitize default || true

# The readers of untrusted files: record-store boxes and indexes, postal dictionaries, Exif blocks of
# JPEG files, WAV files.
fuzzers=(fuzz_pdtm fuzz_pdtm_damage fuzz_postal fuzz_exif fuzz_wav)
if clang_probe; then
    clang=build-clang-sanitize
    if suite "$clang" clang -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DOZ_FUZZ=ON; then
        start=$SECONDS
        for fuzzer in "${fuzzers[@]}"; do
            fuzz "$clang" "$fuzzer" || failed+=("$fuzzer")
        done
        times+=("fuzzers $((SECONDS - start)) s")
    fi
else
    echo "clang sanitizer run and ${fuzzers[*]}: skipped (no clang with its sanitizer and libFuzzer runtimes)"
fi

echo "Times: $(IFS=,; echo "${times[*]}" | sed 's/,/, /g')"
if [[ ${#failed[@]} -gt 0 ]]; then
    echo "Failed: ${failed[*]}"
    exit 1
fi
echo "All passed."
