#!/usr/bin/env bash
# Builds the fuzz targets (build-fuzz/, clang with libFuzzer) and runs each for SECONDS,
# one after another on one core, then prints per target the executions and the
# coverage libFuzzer reached (docs/fuzzing.md).
#
#   tools/fuzz.sh [SECONDS]          default 600 s per target. Each target starts from
#                                    its committed corpus (fuzz/corpus/<target>) and
#                                    from what earlier runs found, which is kept in
#                                    build-fuzz/corpus/<target>; the committed corpus
#                                    is only read.
#   tools/fuzz.sh --check [SECONDS]  the short run of ./test.sh (default 5 s), every
#                                    target at the same time: what the run finds is
#                                    thrown away.
#   VIZORA_FUZZ_TARGETS="ovlenc v4l2" limits the targets.
#
# A crash (a sanitizer report or a broken property of the target) ends that target's
# run: its input is saved as build-fuzz/crashes/<target>-crash-..., the report is
# printed, and the exit code is 1.
set -uo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh

check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
seconds=${1:-$([ $check = 1 ] && echo 5 || echo 600)}
case $seconds in '' | *[!0-9]*) echo "usage: tools/fuzz.sh [--check] [SECONDS]" >&2; exit 2 ;; esac
targets=${VIZORA_FUZZ_TARGETS:-$FUZZ_TARGETS}

ensure_packages "${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}" || exit 1
build_tree build-fuzz "${FUZZ_BUILD_OPTIONS[@]}" || exit 1

# Crash reports name files and lines; a report stops at the first finding.
symbolizer=/usr/lib/llvm-19/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

mkdir -p build-fuzz/crashes build-fuzz/logs
scratch=
if [ $check = 1 ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
fi

# One target's run; its line of the summary goes to $2, and the exit code says whether
# it found a crash.
run_target() {
  local target=$1 line=$2
  local program=build-fuzz/fuzz/${target}_fuzzer
  if [ ! -x "$program" ]; then echo "vizora: $program: no such fuzz target" >&2; return 1; fi
  local found=${scratch:-build-fuzz/corpus}/$target
  mkdir -p "$found"
  local log=build-fuzz/logs/$target.log
  echo "--- $target: $seconds s"
  local start result elapsed runs final cov ft
  start=$(date +%s)
  # New inputs go to the first folder; the committed corpus after it is only read.
  # The target's own complaints on stderr are closed off (libFuzzer keeps its report).
  "$program" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 -close_fd_mask=2 \
    -artifact_prefix="build-fuzz/crashes/$target-" "$found" "fuzz/corpus/$target" >"$log" 2>&1
  result=$?
  elapsed=$(( $(date +%s) - start ))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  final=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$final")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$final")
  local verdict=ok
  if [ $result -ne 0 ]; then
    verdict=CRASH
    echo "vizora: fuzz target $target failed (exit $result); its log: $log" >&2
    grep -E -A40 'ERROR:|runtime error|broken:' "$log" | head -60 >&2
    grep 'Test unit written' "$log" >&2
  fi
  printf '%-14s %6s s %12s %8s %8s  %s\n' "$target" "$elapsed" "${runs:--}" "${cov:--}" "${ft:--}" "$verdict" >"$line"
  [ $result -eq 0 ]
}

# The long runs take the targets one after another, each with a core of its own; the
# short check runs them side by side, since each stops after its seconds of wall time.
status=0
lines=$(mktemp -d)
pids=()
for target in $targets; do
  if [ $check = 1 ]; then
    run_target "$target" "$lines/$target" &
    pids+=($!)
  else
    run_target "$target" "$lines/$target" || status=1
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

printf '%-14s %8s %12s %8s %8s\n' target time executions cov ft
for target in $targets; do cat "$lines/$target" 2>/dev/null; done
rm -rf "$lines"
exit $status
