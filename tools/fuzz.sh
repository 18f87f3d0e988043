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
#   tools/fuzz.sh --check [SECONDS]  the short run of ./test.sh (default 5 s): what the
#                                    run finds is thrown away.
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

status=0
summary=()
for target in $targets; do
  program=build-fuzz/fuzz/${target}_fuzzer
  if [ ! -x "$program" ]; then echo "vizora: $program: no such fuzz target" >&2; status=1; continue; fi
  found=${scratch:-build-fuzz/corpus}/$target
  mkdir -p "$found"
  log=build-fuzz/logs/$target.log
  echo "--- $target: $seconds s"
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
  if [ $result -ne 0 ]; then
    status=1
    echo "vizora: fuzz target $target failed (exit $result); its log: $log" >&2
    grep -E -A40 'ERROR:|runtime error|broken:' "$log" | head -60 >&2
    grep 'Test unit written' "$log" >&2
    summary+=("$(printf '%-14s %6s s %12s %8s %8s  %s' "$target" "$elapsed" "${runs:--}" "${cov:--}" "${ft:--}" CRASH)")
  else
    summary+=("$(printf '%-14s %6s s %12s %8s %8s  %s' "$target" "$elapsed" "${runs:--}" "${cov:--}" "${ft:--}" ok)")
  fi
done

printf '%-14s %8s %12s %8s %8s\n' target time executions cov ft
printf '%s\n' "${summary[@]}"
exit $status
