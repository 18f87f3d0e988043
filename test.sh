#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole suite through CTest:
# the optimised build, then the fuzz targets for a few seconds each (clang with
# libFuzzer, tools/fuzz.sh --check), then AddressSanitizer with
# UndefinedBehaviorSanitizer, then ThreadSanitizer. Exit code 0 only when every run
# passed.
#   VIZORA_TEST_BUILDS="release"   limits the runs (release, fuzz, asan, tsan)
#   VIZORA_TEST_JOBS=8             tests run at once (default four per core, at most 32)
#   extra arguments go to ctest, e.g. ./test.sh -R Settings
set -uo pipefail
cd "$(dirname "$0")"
source tools/deps.sh

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" || exit 1

builds=${VIZORA_TEST_BUILDS:-release fuzz asan tsan}
SINGLE_THREADED_KERNEL_TESTS='^(EachInstructionSet/FastConversion|BuiltinKernels|Kernels|BuiltinDct|Sets/EveryKernelSet|RepackKernels)\.'

# Most tests spend their time waiting (for a window, a frame, a time-out), not computing:
# four at a time per core keep the cores busy, up to 32 at once.
cores=$(nproc)
TEST_JOBS=${VIZORA_TEST_JOBS:-$(( cores * 4 < 32 ? cores * 4 : 32 ))}

status=0
for kind in $builds; do
  case $kind in
    release) dir=build;      opts=(-DCMAKE_BUILD_TYPE=Release) ;;
    asan)    dir=build-asan; opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIZORA_SANITIZE=address -DVIZORA_BUILD_BENCH=OFF) ;;
    tsan)    dir=build-tsan; opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIZORA_SANITIZE=thread -DVIZORA_BUILD_BENCH=OFF) ;;
    fuzz)    dir=build-fuzz; opts=("${FUZZ_BUILD_OPTIONS[@]}") ;;
    *) echo "unknown build kind: $kind" >&2; exit 2 ;;
  esac
  echo "=== $kind build ==="
  if ! build_tree "$dir" "${opts[@]}"; then status=1; continue; fi
  if [ "$kind" = fuzz ]; then
    # Each target on its committed corpus for a few seconds: a crash fails the run.
    echo "=== fuzz targets ==="
    tools/fuzz.sh --check 5 || status=1
    continue
  fi
  echo "=== $kind tests ==="
  # ThreadSanitizer leaves out the comparisons of every SIMD kernel set with the plain
  # kernels: they start no thread, so it can find nothing there, and under it they
  # took half of its run. The optimised and the AddressSanitizer runs keep them.
  skip=()
  [ "$kind" = tsan ] && skip=(-E "$SINGLE_THREADED_KERNEL_TESTS")
  # The window tests need an X display; every run gets its own virtual one. No session
  # bus: the window library would fork a helper to launch one, and a fork of a test
  # with threads can hang under ThreadSanitizer.
  export DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/vizora-tests"
  xvfb-run -a -s '-screen 0 1280x1024x24 -nolisten tcp' \
    ctest --test-dir "$dir" --output-on-failure --timeout 300 -j "$TEST_JOBS" "${skip[@]}" "$@" || status=1
done
exit $status
