#!/usr/bin/env python3
"""Synthesises the shutter click played when a photo is taken.

A camera shutter is two short mechanical snaps: a burst of noise that dies away in
a few milliseconds over a damped low resonance, then a softer second snap as the
curtain closes. The result is 40 ms of 16 kHz mono 16-bit PCM in a WAV file. The
noise comes from a fixed linear congruential generator, so the file is the same on
every run and every Python version.

    python3 tools/make_shutter_click.py assets/shutter_click.wav
"""

import math
import struct
import sys

RATE = 16000
DURATION_MS = 40
PEAK = 0.7  # of full scale: loud enough to hear, far from clipping


def noise():
    state = 12345
    while True:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        yield state / 0x3FFFFFFF - 1.0  # -1 .. 1


def snap(t, start, level, decay_ms, tone_hz, random):
    if t < start:
        return 0.0
    age = t - start
    envelope = level * math.exp(-age * 1000.0 / decay_ms)
    return envelope * (0.6 * next(random) + 0.4 * math.sin(2 * math.pi * tone_hz * age))


def samples():
    random = noise()
    count = RATE * DURATION_MS // 1000
    values = []
    for n in range(count):
        t = n / RATE
        v = snap(t, 0.000, 1.0, 3.0, 1800.0, random) + snap(t, 0.018, 0.55, 4.0, 1200.0, random)
        fade = min(1.0, (count - n) / (RATE * 0.004))  # no step at the end
        values.append(v * fade)
    top = max(abs(v) for v in values)
    return [int(round(v / top * PEAK * 32767)) for v in values]


def wav(pcm):
    data = b"".join(struct.pack("<h", s) for s in pcm)
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_shutter_click.py OUTPUT.wav")
    with open(sys.argv[1], "wb") as out:
        out.write(wav(samples()))


if __name__ == "__main__":
    main()
