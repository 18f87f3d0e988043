#!/usr/bin/env bash
# Runs one test on an X display of its own: a virtual screen (Xvfb) started for it and
# stopped after it. The window tests look for their windows, take screenshots and send
# keys on the whole screen, so two of them on one display would see each other; each
# on its own, they run side by side. Listing a program's tests needs no display.
#   own_display.sh PROGRAM [ARGUMENTS...]
set -u
for argument in "$@"; do
  [ "$argument" = --gtest_list_tests ] && exec "$@"
done
if ! command -v Xvfb >/dev/null; then
  exec "$@"  # the tests skip themselves without a display
fi

# -displayfd picks a free display number and writes it once the server takes clients.
coproc SERVER { exec Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null; }
server=$SERVER_PID
number=""
read -r -t 20 number <&"${SERVER[0]}"
if [ -z "$number" ]; then
  echo "own_display.sh: the virtual display did not start" >&2
  kill "$server" 2>/dev/null
  exit 1
fi

DISPLAY=":$number" XAUTHORITY= "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $status
