#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs the suite.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

scripts/install-deps.sh test

build=build-sanitize
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOZ_SANITIZE=ON -DOZ_BUILD_TESTS=ON -DOZ_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
dbus-run-session -- ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The readers of untrusted files under libFuzzer, each for a bounded time, where clang can build
# fuzzers: record-store boxes and indexes, postal dictionaries, Exif blocks of JPEG files, WAV files.
fuzzers=(fuzz_pdtm fuzz_postal fuzz_exif fuzz_wav)
fuzzer_probe() {
    local probe
    probe=$(mktemp -d)
    echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' >"$probe/p.cpp"
    clang++ -fsanitize=fuzzer,address "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1
    local ok=$?
    rm -rf "$probe"
    return $ok
}
if command -v clang++ >/dev/null 2>&1 && fuzzer_probe; then
    fuzz=build-fuzz
    CC=clang CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOZ_FUZZ=ON -DOZ_SANITIZE=ON \
        -DOZ_BUILD_TESTS=ON -DOZ_BUILD_BENCH=OFF >/dev/null
    cmake --build "$fuzz" --target "${fuzzers[@]}" -j "$jobs"
    for fuzzer in "${fuzzers[@]}"; do
        mkdir -p "$fuzz/corpus-$fuzzer"
        # Seed inputs kept beside a fuzzer's source, tests/<area>/<fuzzer>.seeds, start it off.
        seeds=()
        for folder in tests/*/"$fuzzer".seeds; do [[ -d "$folder" ]] && seeds+=("$folder"); done
        "$fuzz/bin/$fuzzer" -max_total_time=20 -artifact_prefix="$fuzz/$fuzzer-" "$fuzz/corpus-$fuzzer" \
            "${seeds[@]}" 2>"$fuzz/$fuzzer.log" || { tail -n 40 "$fuzz/$fuzzer.log"; exit 1; }
        echo "$fuzzer: $(tail -n 1 "$fuzz/$fuzzer.log")"
    done
else
    echo "${fuzzers[*]}: skipped (no clang with libFuzzer)"
fi
