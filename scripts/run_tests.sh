#!/usr/bin/env bash
# make test: builds and runs every test twice, once normally (build/) and
# once under ASan and UBSan (build-asan/).  For each run it prints where the
# full log is, one line per failing test, and ctest's own closing line
# ("100% tests passed, 0 tests failed out of N").  Exits 1 if either run
# failed to build or had a failing test.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 4)}
cmake=${CMAKE:-cmake}
ctest=${CTEST:-ctest}
status=0

run() {
    local dir=$1
    shift
    mkdir -p "$dir"
    local log="$dir/test.log"
    echo "$dir: full log in $log"
    if ! { "$cmake" -S . -B "$dir" -DQUENDRIK_TESTS=ON "$@" && "$cmake" --build "$dir" -j"$jobs"; } >"$log" 2>&1; then
        grep -E -m 10 '(error|Error)[: ]' "$log" | cut -c1-200
        echo "$dir: the build failed"
        status=1
        return
    fi
    "$ctest" --test-dir "$dir" -j"$jobs" --output-on-failure >>"$log" 2>&1 || status=1
    # ctest lists the failures after its closing line, one a line:
    #   "	 12 - Suite.Case (Failed)"
    sed -n '/^The following tests FAILED:/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' | sed -E 's/^[[:space:]]+/FAILED: /'
    if ! grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 | grep .; then
        echo "$dir: ctest ran no test"
        status=1
    fi
}

run build
run build-asan -DQUENDRIK_SANITIZE=ON
exit $status
