#!/usr/bin/env bash
# Soak: the real program in the AddressSanitizer and the ThreadSanitizer build, driven
# like a user for MINUTES minutes each (default 10) on a virtual X display:
#
#   tools/soak.sh [MINUTES]
#   VIZORA_SOAK_BUILDS="asan"   only one of the builds (asan, tsan)
#
# Per build: Xvfb, the webcam receiver (with its window and a recording) and two HTTP
# viewers on it while the program streams, the camera emulator preloaded into the
# program, and the program itself, driven with xdotool and read back from its window
# (build-*/tests/window_text_probe): photos, interval series, movies paused, resumed
# and saved, webcam streaming, the camera unplugged and plugged in again (also while
# a movie records), turns of the layout, and edits in the menus. At the end it closes
# the program through its exit mark and reads every sanitizer report.
#
# Everything goes to build-asan/soak/ and build-tsan/soak/: the sanitizer logs
# (sanitizer.vizora.PID, sanitizer.receiver.PID), the programs' output, the driver's
# log (drive.log) and the home folder with the photos and movies. The summary lists
# the reports whose faulting access lies in this repository's code apart from those
# only inside system libraries. Exit code 0 only when no report is the repository's,
# the program never died, and every photo and movie it wrote decodes (djpeg, ffmpeg).
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
source tools/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${SOAK_PACKAGES[@]}" || exit 1

MINUTES=${1:-10}
case $MINUTES in '' | *[!0-9]*) echo "usage: tools/soak.sh [MINUTES]" >&2; exit 2 ;; esac
BUILDS=${VIZORA_SOAK_BUILDS:-asan tsan}

GREEN=0x07E0 PINK=0xF99F YELLOW=0xFFE0 WHITE=0xFFFF BLUE=0x001F
MODES=(" Photo >" "< Video >" "< Interval >" "< Webcam")
# Entries of the stored settings list: the shortest interval delay but one, two
# frames averaged per shot, the webcam host from Config.txt.
INTERVAL_DELAY=34 WEBCAM_SERVER=35 ACCUMULATE=40

# ---- one soak --------------------------------------------------------------------

log() { echo "[$(date +%T)] $*" >>"$LOG/drive.log"; }
say() { echo "  $*"; log "$*"; }

probe() {  # LINE|all COLOUR [TEXT MS]
  ASAN_OPTIONS=detect_leaks=0 "$BUILD/tests/window_text_probe" "$WIN" "$@" 2>/dev/null
}
keys() {
  xdotool windowfocus --sync "$WIN" key --delay 80 "$@" >/dev/null 2>&1
  sleep 0.3
}
geometry() { eval "$(xdotool getwindowgeometry --shell "$WIN" 2>/dev/null)"; }  # WIDTH, HEIGHT
status_line() { geometry; echo $((HEIGHT / 32 - 1)); }  # the last text line, in any orientation
tap() { xdotool mousemove --window "$WIN" "$1" "$2" click 1 >/dev/null 2>&1; sleep 0.5; }
alive() { kill -0 "$PID" 2>/dev/null; }
# True once process $1 has ended, false when it is still there after a minute.
ends_within_a_minute() {
  for _ in $(seq 1 600); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  ! kill -0 "$1" 2>/dev/null
}
time_left() { [ "$(date +%s)" -lt "$DEADLINE" ]; }
emulator() { echo "$1" >>"$LOG/emulator-commands"; log "emulator: $1"; }

# Starts the program and waits for its window.
start_program() {
  (
    cd "$HOME_DIR" || exit 1
    exec env -i HOME="$HOME_DIR" XDG_RUNTIME_DIR="$HOME_DIR/run" PATH=/usr/bin:/bin DISPLAY="$DISPLAY_NAME" \
      SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 \
      SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN="$LOG/microphone.raw" SDL_DISKAUDIOFILE=/dev/null \
      DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/x \
      LD_PRELOAD="$PRELOAD" V4L2EMU_DEVICES=/dev/video0 V4L2EMU_FORMATS=yuyv,mjpeg \
      V4L2EMU_CONTROL="$LOG/emulator-commands" \
      "${SANITIZER_ENV[@]/@/vizora}" "$BUILD/bin/vizora"
  ) >>"$LOG/vizora.out" 2>>"$LOG/vizora.err" &
  PID=$!
  STARTS=$((STARTS + 1))
  WIN=""
  for _ in $(seq 1 600); do
    WIN=$(xdotool search --pid "$PID" --name '^Vizora$' 2>/dev/null | head -1)
    [ -n "$WIN" ] && break
    alive || break
    sleep 0.1
  done
  if [ -z "$WIN" ]; then say "the program showed no window"; return 1; fi
  # Up when the live picture shows its mode (a start after a death finds the mode
  # the last run saved).
  local top i
  for _ in $(seq 1 120); do
    top=$(probe 0 $GREEN)
    for i in 0 1 2 3; do [[ $top == *"${MODES[$i]}"* ]] && break 2; done
    sleep 0.5
  done
  log "program $PID, window $WIN: $top"
}

# The program ended by itself: counted, and started again.
restart_after_death() {
  wait "$PID"
  local status=$?
  DEATHS=$((DEATHS + 1))
  say "the program (pid $PID) died with status $status; starting it again"
  start_program
}

# Back to the live picture without menu, whatever is on the screen.
home() {
  local i top choices
  for i in $(seq 1 10); do
    alive || return 1
    top=$(probe 0 $GREEN)
    case $top in
      *"Choose action"*)
        choices=$(probe all $WHITE; probe all $PINK)
        if [[ $choices == *"Continue record"* ]]; then keys Down Return; else keys Return; fi ;;
      *"fps:"*) keys Return ;;  # a movie records: pause it
      *" Photo >"* | *"< Video >"* | *"< Interval >"* | *"< Webcam"*)
        # The zoom shows only over the live picture: without it a series or a stream runs.
        if probe all $PINK | grep -q ':>'; then keys Tab; elif [[ $top == *[0-9]%* ]]; then return 0; else keys Return; fi ;;
      *)
        # A menu or the About screen: Tab hides it. Else a capture runs: Action ends it
        # (never Action in a menu: "Exit" and "Edit Config.txt" end the program).
        if probe all $PINK | grep -q ':>' || probe all $BLUE | grep -q 'Vizora'; then keys Tab; else keys Return; fi ;;
    esac
    sleep 0.5
  done
  log "home: still not at the live picture: $(probe 0 $GREEN)"
  return 1
}

# Left or Right to capture mode $1 (0 Photo, 1 Video, 2 Interval, 3 Webcam).
mode() {
  local want=$1 i top=""
  for _ in 1 2 3 4 5 6; do
    top=$(probe 0 $GREEN)
    MODE=-1
    for i in 0 1 2 3; do [[ $top == *"${MODES[$i]}"* ]] && MODE=$i; done
    [ "$MODE" -eq "$want" ] && return 0
    if [ "$MODE" -lt 0 ]; then
      home || sleep 1
    elif [ "$MODE" -lt "$want" ]; then
      keys Right
    else
      keys Left
    fi
  done
  log "mode: not at \"${MODES[$want]}\": line 0 reads \"$top\""
  return 1
}

count_files() { find "$1" -maxdepth 1 -type f ! -name '.*' 2>/dev/null | wc -l; }

take_photo() {
  mode 0 || return 1
  keys "$1"  # Return, or Space (the snapshot key)
  if probe 0 $GREEN "Choose action" 30000 >/dev/null; then
    keys Return  # "Save Photo"
    PHOTOS=$((PHOTOS + 1))
    log "photo ($1)"
  else
    log "photo ($1): no choices came"
  fi
  probe 0 $GREEN "${MODES[0]}" 20000 >/dev/null
}

interval_series() {
  mode 2 || return 1
  local before shots
  before=$(count_files "$HOME_DIR/Pictures")
  keys Return
  for _ in $(seq 1 60); do
    shots=$(($(count_files "$HOME_DIR/Pictures") - before))
    [ "$shots" -ge 3 ] && break
    sleep 0.5
  done
  keys Return  # ends the series
  probe 0 $GREEN "${MODES[2]}" 20000 >/dev/null
  SERIES=$((SERIES + 1))
  SHOTS=$((SHOTS + shots))
  log "series: $shots shots"
}

# Records, pauses, goes on, pauses and saves; with $1 the camera is pulled out and
# plugged in again while it records.
movie() {
  mode 1 || return 1
  keys Return
  if ! probe 0 $GREEN "fps:" 30000 >/dev/null; then log "movie: no recording"; home; return 1; fi
  sleep 3
  if [ -n "${1:-}" ]; then
    emulator "unplug /dev/video0"; UNPLUGS=$((UNPLUGS + 1))
    sleep 3
    emulator "plug /dev/video0"
    sleep 3
  fi
  keys Return
  probe 0 $GREEN "Choose action" 20000 >/dev/null && PAUSES=$((PAUSES + 1))
  sleep 1
  keys Return  # "Continue record"
  probe 0 $GREEN "fps:" 20000 >/dev/null && RESUMES=$((RESUMES + 1))
  sleep 3
  keys Return
  probe 0 $GREEN "Choose action" 20000 >/dev/null && PAUSES=$((PAUSES + 1))
  keys Down Return  # "Save movie"
  probe 0 $GREEN "${MODES[1]}" 30000 >/dev/null && MOVIES=$((MOVIES + 1))
  log "movie ${1:-}: saved $MOVIES so far"
}

webcam() {
  mode 3 || return 1
  keys Return
  local line
  line=$(status_line)
  if probe "$line" $YELLOW " kb/s" 45000 >/dev/null; then
    WEBCAM=$((WEBCAM + 1))
    local url="http://127.0.0.1:$HTTP_PORT"
    curl -s --max-time 8 "$url/stream.mjpg" -o "$LOG/viewer1.mjpg" &
    local v1=$!
    curl -s --max-time 8 --limit-rate 40k "$url/stream.mjpg" -o /dev/null &  # a slow viewer
    local v2=$!
    curl -s --max-time 5 "$url/" -o /dev/null
    for _ in 1 2 3; do curl -s --max-time 5 "$url/snapshot.jpg" -o "$LOG/snapshot.jpg"; sleep 1; done
    wait $v1 $v2
    VIEWED=$((VIEWED + $(stat -c %s "$LOG/viewer1.mjpg" 2>/dev/null || echo 0)))
    log "webcam: streamed, $VIEWED bytes viewed so far"
  else
    log "webcam: no connection: $(probe "$line" $YELLOW)"
  fi
  keys Return  # stops the stream
  probe 0 $GREEN "${MODES[3]}" 20000 >/dev/null
}

unplug_camera() {
  local line
  line=$(status_line)
  emulator "unplug /dev/video0"
  UNPLUGS=$((UNPLUGS + 1))
  probe "$line" $YELLOW "No camera" 20000 >/dev/null || log "unplug: no \"No camera\""
  sleep 2
  emulator "plug /dev/video0"
  for _ in $(seq 1 40); do
    probe "$line" $YELLOW "No camera" 0 >/dev/null || break
    sleep 0.5
  done
}

turn_by_tap() {
  geometry
  local before=$WIDTH
  tap 5 $((HEIGHT - 5))  # the turn mark, bottom left
  sleep 1
  geometry
  if [ "$WIDTH" != "$before" ]; then TURNS=$((TURNS + 1)); log "turned to ${WIDTH}x$HEIGHT"; else log "turn: no turn"; fi
}

# Walks the shown menu down to the item whose label starts with $1.
select_item() {
  for _ in $(seq 1 14); do
    probe all $PINK | grep -q ":>$1" && return 0
    keys Down
  done
  log "menu: no item $1"
  return 1
}

# Into a menu of Main, from anywhere in the menus.
main_menu_item() {
  for _ in 1 2 3 4; do
    probe 0 $GREEN " Main" 0 >/dev/null && break
    keys BackSpace
  done
  select_item "$1" && keys Return
}

menu_edits() {
  home || return 1
  keys Tab
  main_menu_item Settings && select_item Orientation && keys Right && TURNS=$((TURNS + 1)) && EDITS=$((EDITS + 1))
  main_menu_item Image && select_item Size && keys "$SIZE_STEP" && EDITS=$((EDITS + 1))
  select_item Quality && keys Left && EDITS=$((EDITS + 1))
  main_menu_item Adjust && select_item Brightness && keys Right Right && select_item Contrast && keys Left &&
    EDITS=$((EDITS + 2))
  main_menu_item Control && select_item Effect && keys Right && EDITS=$((EDITS + 1))
  [ "$SIZE_STEP" = Right ] && SIZE_STEP=Left || SIZE_STEP=Right
  log "menu edits: $EDITS so far"
  home
}

# What the program wrote, read by independent tools: the files that do not decode.
broken_files() {
  local file broken=0
  for file in "$HOME_DIR"/Pictures/*.jpg; do
    [ -e "$file" ] || continue
    djpeg "$file" >/dev/null 2>&1 || { broken=$((broken + 1)); log "does not decode: $file"; }
  done
  for file in "$HOME_DIR"/Videos/*.avi "$LOG/received.avi"; do
    [ -e "$file" ] || continue
    [ -z "$(ffmpeg -nostdin -v error -i "$file" -f null - 2>&1)" ] || { broken=$((broken + 1)); log "does not decode: $file"; }
  done
  echo $broken
}

# Ends the program as a user does: the exit mark at the top right.
end_program() {
  alive || return 0
  home
  geometry
  tap $((WIDTH - 5)) 5
  local status
  if ! ends_within_a_minute "$PID"; then
    say "the exit mark did not end the program; SIGTERM"
    kill -TERM "$PID"
    ends_within_a_minute "$PID"
  fi
  if alive; then
    say "the program did not end; SIGKILL"
    kill -KILL "$PID"
    DEATHS=$((DEATHS + 1))
  fi
  wait "$PID"
  status=$?
  log "the program ended with status $status"
  [ "$status" -eq 0 ] || { say "the program ended with status $status"; DEATHS=$((DEATHS + 1)); }
}

# ---- the reports ---------------------------------------------------------------

# Splits the sanitizer logs into reports (one file each in $LOG/reports/) and sorts
# them: own when a stack frame lies in this repository's sources.
sort_reports() {
  mkdir -p "$LOG/reports"
  python3 - "$LOG" "$ROOT" <<'PY'
import glob, os, re, sys
log, root = sys.argv[1], sys.argv[2]
reports = []
for path in sorted(glob.glob(os.path.join(log, "sanitizer.*"))):
    text = open(path, errors="replace").read()
    program = os.path.basename(path).split(".")[1]
    # A report starts at a sanitizer's headline; a leak report holds one report per leak.
    starts = [m.start() for m in re.finditer(
        r"^(==\d+==ERROR: |WARNING: ThreadSanitizer:|\S+:\d+:\d+: runtime error:|(Direct|Indirect) leak of )",
        text, re.M)]
    for i, start in enumerate(starts):
        body = text[start:starts[i + 1] if i + 1 < len(starts) else len(text)].rstrip()
        if body.startswith("==") and "LeakSanitizer" in body.splitlines()[0]:
            continue  # the headline of the leaks that follow
        reports.append((program, body))
# A report is this repository's when the code that made the faulting access (or the
# allocation a leak comes from) is: the first frame of each access stack that is not
# the sanitizer's runtime or the C and C++ runtime, which act for their caller. Stacks
# that only say where a thread, a mutex or a heap block came from do not count: a race
# inside the software GL driver, between threads the driver made, is the driver's.
folders = [d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d)) and not d.startswith((".", "build"))]
source = re.compile(r"(?:^|[\s(])(?:\.\./)*(?:%s)/\S+:\d+" % "|".join(map(re.escape, folders)))
modules = re.compile(r"\((?:\S*/)?(vizora|vizora-receiver|trovix|libvizora-camera\.so|libovlenc\.so|libv4l2emu\.so)\+0x")
runtime = re.compile(r"libsanitizer|/lib(?:a|t|ub|l)san\.so|\b__interceptor_|\b__(?:tsan|asan|ubsan|sanitizer)_|"
                     r"\((?:\S*/)?(?:libc\.so|libstdc\+\+\.so|libgcc_s\.so|libm\.so|ld-linux[^ +]*)[.\d]*\+0x|"
                     r"\bnptl/|\bsysdeps/|\bcsu/")
def own_frame(frame):
    return bool(root + "/" in frame or source.search(frame) or modules.search(frame)
                or re.search(r"#\d+ (?:0x[0-9a-f]+ in )?(?:vizora|v4l2emu)::", frame))
def stacks(body):
    found, header, current = [], "", []
    for line in body.splitlines():
        if re.match(r"\s*#\d+ ", line):
            current.append(line)
            continue
        if current:
            found.append((header, current))
            current = []
        if line.strip():
            header = line
    if current:
        found.append((header, current))
    return found
def ours_in(body):
    headline = body.splitlines()[0]
    if "runtime error:" in headline and own_frame(" " + headline.split(": runtime error")[0]):
        return True
    context = re.compile(r"created at|created by|allocated by|Location is|already destroyed|previously allocated")
    access = [frames for header, frames in stacks(body) if "leak of" in headline or not context.search(header)]
    for frames in access:
        meaningful = [f for f in frames if not runtime.search(f)]
        if (meaningful and own_frame(meaningful[0])) or (not meaningful and any(map(own_frame, frames))):
            return True
    return False
# The same report again (another thread, another run) is counted, not repeated.
def key(body):
    lines = [re.sub(r"0x[0-9a-f]+|\bpid=\d+|==\d+==|\bT\d+\b|\d+ byte\(s\)|\d+ object\(s\)", "", l)
             for l in body.splitlines() if re.match(r"\s*#\d+ |\S", l)]
    return "\n".join(l for l in lines if "SUMMARY" not in l)
grouped = {}
for program, body in reports:
    grouped.setdefault((program, key(body)), [program, body, 0])[2] += 1
own, system = [], []
for program, body, times in grouped.values():
    headline = body.splitlines()[0] + (f" ({times}x)" if times > 1 else "")
    if ours_in(body):
        own.append((program, headline, body))
    else:
        # Where this repository's code reached the library, so that nothing is hidden.
        callers = [f.strip() for f in re.findall(r"^\s*#\d+ .*$", body, re.M) if own_frame(f)]
        system.append((program, headline + (f" [reached from {callers[0]}]" if callers else ""), body))
def write(kind, items):
    for n, (program, headline, body) in enumerate(items, 1):
        with open(os.path.join(log, "reports", f"{kind}-{n:03}.txt"), "w") as out:
            out.write(f"{program}: {headline}\n{body}\n")
write("own", own)
write("system", system)
print(len(own), len(system))
PY
}

print_reports() {
  local kind=$1 file
  for file in "$LOG/reports/$kind"-*.txt; do
    [ -e "$file" ] || continue
    if [ "$kind" = own ]; then
      echo "---- $(basename "$file")"
      sed 's/^/    /' "$file"
    else
      # System findings: the headline and the first frames; the whole report is in the file.
      echo "---- $(basename "$file"): $(head -1 "$file")"
      grep -E '^\s*#[0-5] ' "$file" | head -6 | sed 's/^/    /'
    fi
  done
}

# ---- a soak of one build ---------------------------------------------------------

soak() {
  local kind=$1 opts
  case $kind in
    asan) BUILD=$ROOT/build-asan; opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIZORA_SANITIZE=address -DVIZORA_BUILD_BENCH=OFF) ;;
    tsan) BUILD=$ROOT/build-tsan; opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIZORA_SANITIZE=thread -DVIZORA_BUILD_BENCH=OFF) ;;
    *) echo "unknown build: $kind" >&2; return 2 ;;
  esac
  echo "=== $kind soak, $MINUTES minutes ==="
  build_tree "${BUILD#"$ROOT"/}" "${opts[@]}" >"$ROOT/soak-build-$kind.log" 2>&1 ||
    { echo "the $kind build failed (soak-build-$kind.log)"; return 1; }
  rm -f "$ROOT/soak-build-$kind.log"

  LOG=$BUILD/soak
  rm -rf "$LOG"
  mkdir -p "$LOG"
  HOME_DIR=$LOG/home
  mkdir -p "$HOME_DIR/.config/vizora" "$HOME_DIR/run"
  chmod 700 "$HOME_DIR/run"
  # A loopback address of this run's own: the webcam port 2047 is fixed.
  local address="127.88.$((($$ >> 8) & 255)).$((1 + $$ % 250))"
  echo "WebcamIP:$address" >"$HOME_DIR/.config/vizora/Config.txt"
  local entry list=""
  for entry in $(seq 0 51); do
    case $entry in
      "$INTERVAL_DELAY") list+="1," ;; "$WEBCAM_SERVER") list+="1," ;; "$ACCUMULATE") list+="1," ;; *) list+="-1," ;;
    esac
  done
  printf '%s' "$list" >"$HOME_DIR/.config/vizora/Vizora.settings"
  head -c $((8000 * 2 * 120)) /dev/urandom >"$LOG/microphone.raw"  # two minutes of noise, then silence
  : >"$LOG/emulator-commands"

  # Reports go to files and the program goes on after them where the build lets it
  # (these builds stop at AddressSanitizer's and UBSan's first error: the soak then
  # counts a death and starts the program again).
  local runtime
  runtime=$(ldd "$BUILD/bin/vizora" | awk '/lib(a|t)san\.so|libubsan\.so/ {print $3}' | paste -sd: -)
  PRELOAD="$runtime:$BUILD/tests/libv4l2emu.so"
  if [ "$kind" = asan ]; then
    # Leaks are judged from their stacks like every other report, not by the exit code.
    SANITIZER_ENV=("ASAN_OPTIONS=log_path=$LOG/sanitizer.@:halt_on_error=0:detect_leaks=1:abort_on_error=0"
                   "LSAN_OPTIONS=exitcode=0"
                   "UBSAN_OPTIONS=log_path=$LOG/sanitizer.@:print_stacktrace=1:halt_on_error=0")
  else
    SANITIZER_ENV=("TSAN_OPTIONS=log_path=$LOG/sanitizer.@:halt_on_error=0:second_deadlock_stack=1:exitcode=0")
  fi

  local xvfb display_number
  exec 7>"$LOG/display"
  Xvfb -displayfd 7 -screen 0 1280x1024x24 -nolisten tcp >"$LOG/xvfb.log" 2>&1 &
  xvfb=$!
  exec 7>&-
  for _ in $(seq 1 100); do
    display_number=$(head -1 "$LOG/display" 2>/dev/null)
    [ -n "$display_number" ] && break
    sleep 0.1
  done
  DISPLAY_NAME=:$display_number
  export DISPLAY=$DISPLAY_NAME

  env DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/x SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software \
    "${SANITIZER_ENV[@]/@/receiver}" \
    "$BUILD/bin/vizora-receiver" --port 2047 --bind "$address" --http 0 --record "$LOG/received.avi" \
    >"$LOG/receiver.out" 2>"$LOG/receiver.err" &
  local receiver=$!
  for _ in $(seq 1 100); do
    HTTP_PORT=$(sed -n 's|.*viewers at http://[^:]*:\([0-9]*\)/.*|\1|p' "$LOG/receiver.out")
    [ -n "$HTTP_PORT" ] && break
    sleep 0.2
  done
  [ -n "$HTTP_PORT" ] || say "the receiver did not start: $(cat "$LOG/receiver.err")"
  # Its window goes to the bottom-right corner, clear of the program's in every
  # orientation: a window over the program's would hide its text from the probe.
  local receiver_window
  receiver_window=$(timeout 20 xdotool search --sync --pid "$receiver" --name 'receiver' 2>/dev/null | head -1)
  [ -n "$receiver_window" ] && xdotool windowmove "$receiver_window" 960 784 >/dev/null 2>&1

  PHOTOS=0 SERIES=0 SHOTS=0 MOVIES=0 PAUSES=0 RESUMES=0 WEBCAM=0 VIEWED=0 UNPLUGS=0 TURNS=0 EDITS=0
  STARTS=0 DEATHS=0 ROUNDS=0 SIZE_STEP=Right
  DEADLINE=$(($(date +%s) + 60 * MINUTES))
  local step=0
  if start_program; then
    while time_left; do
      if ! alive; then restart_after_death || break; fi
      case $((step % 9)) in
        0) take_photo Return ;;
        1) interval_series ;;
        2) if (((step / 9) % 2)); then movie unplug; else movie; fi ;;
        3) webcam ;;
        4) take_photo space ;;
        5) unplug_camera ;;
        6) turn_by_tap ;;
        7) menu_edits ;;
        8) ROUNDS=$((ROUNDS + 1)); log "round $ROUNDS done" ;;
      esac
      step=$((step + 1))
      alive && home
    done
  else
    DEATHS=$((DEATHS + 1))
  fi
  end_program
  # The receiver ends on SIGTERM; one that has not ended within a minute is killed and
  # fails the soak (its exit status is then 137), instead of holding it up for ever.
  kill -TERM "$receiver" 2>/dev/null
  if ! ends_within_a_minute "$receiver"; then
    say "the receiver did not end on SIGTERM; SIGKILL"
    kill -KILL "$receiver"
  fi
  wait "$receiver"
  local receiver_status=$?
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  unset DISPLAY

  local counts own system
  counts=$(sort_reports)
  own=${counts% *}
  system=${counts#* }
  local photos_on_disk movies_on_disk
  photos_on_disk=$(count_files "$HOME_DIR/Pictures")
  movies_on_disk=$(count_files "$HOME_DIR/Videos")
  local broken
  broken=$(broken_files)
  echo "--- $kind: what was driven in $MINUTES minutes ($ROUNDS rounds)"
  echo "  photos $PHOTOS, interval series $SERIES ($SHOTS shots), files in Pictures $photos_on_disk"
  echo "  movies saved $MOVIES (pauses $PAUSES, resumed $RESUMES), files in Videos $movies_on_disk"
  echo "  webcam sessions $WEBCAM, viewer bytes $VIEWED, receiver: $(grep -c 'connected' "$LOG/receiver.out") connections, exit $receiver_status"
  echo "  camera unplugged and plugged in $UNPLUGS times, layout turned $TURNS times, menu edits $EDITS"
  echo "  program started $STARTS times, died $DEATHS times; files that do not decode: $broken"
  echo "--- $kind: sanitizer reports in this repository's code: $own"
  print_reports own
  echo "--- $kind: sanitizer reports only in system libraries: $system"
  print_reports system
  echo "  (logs in ${LOG#"$ROOT"/}/)"
  [ "$own" -eq 0 ] && [ "$DEATHS" -eq 0 ] && [ "$receiver_status" -eq 0 ] && [ "$broken" -eq 0 ]
}

status=0
for kind in $BUILDS; do
  soak "$kind" || status=1
done
exit $status
