#!/usr/bin/env bash
# Shows that the Debian package works on its own: builds the release programs in a tree
# of their own (build-package/), makes vizora_<version>_<arch>.deb with cpack, installs
# it with apt-get, moves the build tree away, and then checks the installed programs:
#   - the package holds the programs, their libraries and the desktop files, nothing else;
#   - it depends on the packages of every library its files link;
#   - ldd finds every library of the installed files;
#   - vizora --version names the package's version;
#   - /usr/bin/vizora, with a throwaway home under a virtual X display (Xvfb), shows its
#     window with the test picture (read back with ffmpeg), stays up, and loads its
#     encoder and camera module from /usr/lib/vizora;
# then removes (purges) the package and puts the build tree back, also when a step fails.
# Exit code 0 only when everything holds. Needs root (or sudo) for apt-get.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source tools/deps.sh

tree=build-package
aside=$tree.moved-away
failures=0

fail() {
  echo "check_install: FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "check_install: ok: $*"; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

ensure_packages "${BUILD_PACKAGES[@]}" "${RELEASE_PACKAGES[@]}" xvfb xauth xdotool binutils ffmpeg python3 || exit 1

echo "=== building the release programs in $tree/ ==="
build_tree "$tree" -DCMAKE_BUILD_TYPE=Release -DVIZORA_BUILD_TESTS=OFF -DVIZORA_BUILD_BENCH=OFF || exit 1
rm -f "$tree"/vizora_*.deb
(cd "$tree" && cpack -G DEB) || { echo "check_install: cpack failed" >&2; exit 1; }
debs=("$tree"/vizora_*.deb)
[ -f "${debs[0]}" ] && [ ${#debs[@]} -eq 1 ] || { echo "check_install: cpack made no single vizora_*.deb" >&2; exit 1; }
deb=$root/$aside/$(basename "${debs[0]}")
version=$(dpkg-deb -f "${debs[0]}" Version)
depends=$(dpkg-deb -f "${debs[0]}" Depends)
echo "package: $(basename "$deb"), version $version"
echo "depends: $depends"
echo "recommends: $(dpkg-deb -f "${debs[0]}" Recommends)"

# The package holds what users run and the desktop's view of it; a test program or a
# benchmark in it is a fault.
unexpected=$(dpkg-deb -c "${debs[0]}" | awk '{print $6}' | grep -v '/$' | grep -Ev \
  '^\./usr/(bin/(vizora|trovix|vizora-receiver)|lib/vizora/lib(ovlenc|vizora-camera)\.so|share/(applications|metainfo|icons/hicolor|man/man1|doc/vizora)/.+)$')
[ -z "$unexpected" ] && pass "the package holds only the product" || fail "unexpected files in the package: $unexpected"

# From here on the build tree is away; whatever happens, it comes back and the package goes.
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    as_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vizora >/dev/null \
      || echo "check_install: could not remove the package" >&2
    installed=0
  fi
  if [ -d "$root/$aside" ] && [ ! -e "$root/$tree" ]; then mv "$root/$aside" "$root/$tree"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

rm -rf "$aside"
mv "$tree" "$aside"
if as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb"; then
  installed=1
  pass "apt-get installed $(basename "$deb")"
else
  fail "apt-get could not install $(basename "$deb")"
  exit 1
fi

# The package that holds a library file. dpkg knows each file by the path its package
# gave it, which on a merged /usr system may differ from the one ldd prints by /usr.
package_of() {
  local candidate
  for candidate in "$1" "$(readlink -f "$1")"; do
    for candidate in "$candidate" "${candidate#/usr}" "/usr$candidate"; do
      dpkg -S "$candidate" 2>/dev/null | head -1 | cut -d: -f1 | grep . && return 0
    done
  done
  return 1
}
# "libc6 (>= 2.34), libsdl2-2.0-0 (>= 2.0.12)" as one name a line, alternatives too.
dependency_names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/([^)]*)//g; s/ //g')

before=$failures
files=(/usr/bin/vizora /usr/bin/trovix /usr/bin/vizora-receiver /usr/lib/vizora/libovlenc.so
       /usr/lib/vizora/libvizora-camera.so)
for file in "${files[@]}"; do
  [ -f "$file" ] || { fail "$file is not installed"; continue; }
  if ldd "$file" | grep -q 'not found'; then
    fail "ldd $file: $(ldd "$file" | grep 'not found')"
  fi
  # Every library the file links comes from a package the package depends on.
  for needed in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    # "name => path (address)", or for the dynamic loader "path (address)".
    path=$(ldd "$file" | awk -v n="$needed" '$1 == n && $2 == "=>" {print $3} $1 ~ ("/" n "$") {print $1}')
    owner=$(package_of "$path")
    if [ -z "$owner" ] || ! grep -qxF "$owner" <<<"$dependency_names"; then
      fail "$file links $needed (${owner:-no package}), which the package does not depend on"
    fi
  done
done
[ "$failures" -eq "$before" ] && pass "ldd finds every library, and the package depends on their packages"

[ "$(vizora --version)" = "vizora $version" ] && pass "vizora --version: $(vizora --version)" \
  || fail "vizora --version says '$(vizora --version)', the package is $version"

# The installed program on a virtual display of its own, with a home that has seen no
# Vizora before: its window appears with the test picture, it stays up, and its
# libraries are the installed ones.
home=$(mktemp -d /tmp/vizora-check-install-XXXXXX)
cat >"$home/run.sh" <<'EOF'
#!/usr/bin/env bash
cd "$HOME" || exit 1
/usr/bin/vizora 2>"$HOME/stderr" &
pid=$!
window=
for _ in $(seq 1 100); do
  window=$(xdotool search --name '^Vizora$' 2>/dev/null | head -1)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "no Vizora window appeared"; kill -9 $pid; exit 1; }
sleep 4
kill -0 $pid 2>/dev/null || { echo "vizora ended after showing its window"; exit 1; }
# What the window shows: with no camera on the machine, the test picture's bars.
eval "$(xdotool getwindowgeometry --shell "$window")"
ffmpeg -loglevel error -f x11grab -video_size "${WIDTH}x${HEIGHT}" -i "$DISPLAY+$X,$Y" -frames:v 1 \
  -f rawvideo -pix_fmt rgb24 -y "$HOME/window.rgb" || { echo "could not read the window back"; exit 1; }
python3 "$HOME/bars.py" "$HOME/window.rgb" "$WIDTH" "$HEIGHT" || exit 1
grep -o '/[^ ]*\.so[^ ]*' /proc/$pid/maps | sort -u >"$HOME/maps"
kill -TERM $pid
wait $pid
status=$?
[ $status -eq 0 ] || { echo "vizora ended with $status on SIGTERM"; exit 1; }
EOF
chmod +x "$home/run.sh"
cat >"$home/bars.py" <<'PY'
# The eight bars of the test picture, sampled below the middle of the window (away from
# the overlay's text and the centre mark), each near its colour.
import sys
path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
pixels = open(path, "rb").read()
bars = [(128, 16, 128), (240, 41, 109), (90, 81, 240), (202, 106, 222),
        (54, 145, 34), (166, 170, 16), (16, 211, 146), (128, 235, 128)]  # Cb, Y, Cr
def rgb(cb, y, cr):
    cb, cr = cb - 128, cr - 128
    return [max(0, min(255, round(v))) for v in (y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb)]
row = height * 3 // 4
for bar, colour in enumerate(bars):
    at = (row * width + (2 * bar + 1) * width // 16) * 3
    seen, want = list(pixels[at:at + 3]), rgb(*colour)
    if any(abs(a - b) > 40 for a, b in zip(seen, want)):
        sys.exit(f"bar {bar} of the test picture is {seen}, not near {want}")
PY
if output=$(HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home SDL_AUDIODRIVER=dummy \
            xvfb-run -a -s '-screen 0 1280x1024x24 -nolisten tcp' "$home/run.sh" 2>&1); then
  pass "the installed vizora showed the test picture in its window and stayed up"
else
  fail "the installed vizora under Xvfb: $output; its stderr: $(cat "$home/stderr" 2>/dev/null)"
fi
for library in /usr/lib/vizora/libovlenc.so /usr/lib/vizora/libvizora-camera.so; do
  grep -qx "$library" "$home/maps" 2>/dev/null || fail "the running vizora did not load $library"
done
if grep -q "^$root/" "$home/maps" 2>/dev/null; then
  fail "the running vizora loaded files from the work tree: $(grep "^$root/" "$home/maps")"
fi
grep -qx /usr/lib/vizora/libovlenc.so "$home/maps" 2>/dev/null && pass "it loaded its libraries from /usr/lib/vizora"
rm -rf "$home"

cleanup
[ -e /usr/bin/vizora ] && fail "/usr/bin/vizora is still there after apt-get purge"
[ -d "$tree" ] || fail "the build tree did not come back"

if [ "$failures" -eq 0 ]; then
  echo "check_install: the package installs, runs and goes again"
  exit 0
fi
echo "check_install: $failures check(s) failed" >&2
exit 1
