#!/usr/bin/env bash
# Installs the Debian packages Vizora needs, only those that are missing, so that
# ./run.sh and ./test.sh stay quick on a machine that already has everything.
# Sourced by run.sh and test.sh; call ensure_packages with the package names.

BUILD_PACKAGES=(
  g++ cmake ninja-build pkg-config ccache
  libsdl2-dev      # window, frame-buffer presentation, keys, taps, sound
  libhwy-dev       # SIMD kernels with runtime dispatch
  libx11-dev libxext-dev  # screen capture of the desktop (MIT-SHM)
  libevent-dev     # the webcam receiver's sender link and HTTP server
  libturbojpeg0-dev  # Motion-JPEG cameras and the webcam receiver's window
  libyuv-dev       # the camera module scales frames the camera delivers at other sizes
)

# The fuzz targets' compiler with its sanitizer and libFuzzer runtimes, and the
# symbolizer that names the lines of a crash report (tools/fuzz.sh).
FUZZ_PACKAGES=(clang-19 libclang-rt-19-dev llvm-19)

TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  "${FUZZ_PACKAGES[@]}"
  xvfb xauth              # a display for the window tests in CI
  xdotool                 # keys and taps for the end-to-end tests
  libjpeg-turbo-progs     # independent JPEG decoder for stream checks
  ffmpeg                  # independent reader of the movies and the webcam stream (ffprobe, ffmpeg)
  chromium                # a browser on the webcam receiver's page
  v4l-utils               # v4l2-compliance, run against the camera emulator
  gdb                     # the threads of a program that did not end, in the failure report
  desktop-file-utils appstream  # desktop-file-validate, appstreamcli: the installed desktop files
)

# The soak of the real program (tools/soak.sh): its HTTP viewers on the receiver.
SOAK_PACKAGES=(
  curl
)

# Making the Debian package (cpack -G DEB, tools/check_install.sh).
RELEASE_PACKAGES=(
  dpkg-dev                # dpkg-shlibdeps: the package's dependencies on system libraries
)

missing_packages() {
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q '^install ok installed$' \
      || echo "$pkg"
  done
}

ensure_packages() {
  local missing
  missing=$(missing_packages "$@")
  [ -z "$missing" ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "vizora: need root or sudo to install: $missing" >&2; return 1; }
    sudo=(sudo)
  fi
  echo "Installing: $(echo $missing | tr '\n' ' ')"
  # shellcheck disable=SC2086
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq \
    && "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
}

# Compiler cache entries name files relative to the checkout, so a fresh clone in
# another folder reuses what an earlier build compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"

# The fuzz tree (docs/fuzzing.md): its own compiler, the targets and the libraries
# they use only.
FUZZ_BUILD_OPTIONS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIZORA_FUZZ=ON
                    -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19)
FUZZ_TARGETS="config ovlenc movie_repair webcam_packet v4l2"

# Configures (once) and builds one tree. $1 = build folder, rest = extra cmake options.
build_tree() {
  local dir=$1; shift
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" || return 1
  fi
  cmake --build "$dir" --parallel "$(nproc)"
}
