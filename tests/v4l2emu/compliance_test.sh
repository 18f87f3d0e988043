#!/bin/sh
# Runs v4l2-compliance with streaming against the emulator and fails when more checks
# fail than the known floor. Skipped (77) without the tool.
emulator=$1
floor=0
command -v v4l2-compliance >/dev/null || { echo "v4l2-compliance is missing (v4l-utils)"; exit 77; }
output=$(V4L2EMU_DEVICES=/dev/video0 LD_PRELOAD="$emulator" v4l2-compliance -d /dev/video0 -s 2>&1)
echo "$output"
failed=$(echo "$output" | sed -n 's/^Total for .*Failed: \([0-9]*\).*/\1/p' | tail -n 1)
[ -n "$failed" ] || { echo "no result line from v4l2-compliance"; exit 1; }
echo "failed: $failed, known floor: $floor"
[ "$failed" -le "$floor" ]
