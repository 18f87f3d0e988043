#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into fuzz/corpus/<target>/: small inputs that
reach each reader's paths from the start (a movie with pictures and sound, packets of
real pictures, a camera that offers formats and controls, every Ovlenc input kind).

    fuzz/make_corpus.py [FOLDER]     default: the corpus folder beside this script

Only the generated files are written; inputs kept from crashes (named after what
they showed) stay as they are. Python standard library only."""

import pathlib
import struct
import sys

# ---- FuzzedDataProvider, backwards ----------------------------------------------


class Provider:
    """Builds an input that FuzzedDataProvider reads back as the values given, in the
    order given: numbers are taken from the end of the input (the last byte first,
    most significant first), bytes and strings from its start."""

    def __init__(self):
        self.numbers = bytearray()  # in the order they are read
        self.front = bytearray()

    def in_range(self, value, low, high):
        assert low <= value <= high, (value, low, high)
        count = ((high - low).bit_length() + 7) // 8
        self.numbers += (value - low).to_bytes(count, "big")

    def integral(self, value, bits, signed):
        low = -(1 << (bits - 1)) if signed else 0
        self.in_range(value, low, low + (1 << bits) - 1)

    def int32(self, value):
        self.integral(value, 32, True)

    def uint16(self, value):
        self.integral(value, 16, False)

    def uint32(self, value):
        self.integral(value, 32, False)

    def boolean(self, value):
        self.in_range(1 if value else 0, 0, 255)

    def raw(self, data):
        self.front += data

    def string(self, text):
        """ConsumeRandomLengthString: a backslash is doubled, a backslash and one more
        character end the string."""
        self.front += text.replace(b"\\", b"\\\\") + b"\\n"

    def data(self):
        return bytes(self.front) + bytes(reversed(self.numbers))


# ---- Small JPEG streams ---------------------------------------------------------


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def flat_jpeg(width, height, luma_sampling=(2, 2), grey=False):
    """A baseline JPEG of a flat mid-grey picture: every block is a zero DC difference
    and an end of block, coded with one-symbol Huffman tables (one bit each)."""
    h, v = (1, 1) if grey else luma_sampling
    components = [(1, h, v)] if grey else [(1, h, v), (2, 1, 1), (3, 1, 1)]
    out = b"\xff\xd8"
    out += segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    out += segment(0xDB, b"\x00" + bytes([1] * 64))
    frame = struct.pack(">BHHB", 8, height, width, len(components))
    for cid, ch, cv in components:
        frame += bytes([cid, ch << 4 | cv, 0])
    out += segment(0xC0, frame)
    one_symbol = bytes([1] + [0] * 15) + b"\x00"
    out += segment(0xC4, b"\x00" + one_symbol + b"\x10" + one_symbol)
    scan = bytes([len(components)])
    for cid, _, _ in components:
        scan += bytes([cid, 0x00])
    out += segment(0xDA, scan + b"\x00\x3f\x00")
    mcus = -(-width // (8 * h)) * -(-height // (8 * v))
    blocks = mcus * sum(ch * cv for _, ch, cv in components)
    bits = "00" * blocks
    bits += "1" * (-len(bits) % 8)
    out += bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    return out + b"\xff\xd9"


# ---- Config.txt and the stored settings list -------------------------------------

SETTINGS = 52


def config_input(config, stored, over_long_config=False, over_long_list=False, screen=False):
    p = Provider()
    p.boolean(over_long_config)
    p.boolean(over_long_list)
    p.boolean(screen)
    p.string(config)
    p.raw(stored)
    return p.data()


def config_corpus():
    defaults = b"-1," * SETTINGS
    chosen = b"".join(b"%d," % (i % 3) for i in range(SETTINGS))
    full = b"WebcamIP:192.168.1.20\nCaptureWindow:0,0,640,480\nCamera:/dev/video2\n"
    return {
        "defaults": config_input(full, defaults),
        "chosen-values": config_input(b"# Vizora\nWebcamIP: desktop.local\n", chosen, screen=True),
        "capture-window-spaced": config_input(b"CaptureWindow: 10 , -20,+300 ,99999999999\n", chosen),
        "no-final-line-break": config_input(b"Camera:/dev/v4l/by-id/usb-cam-video-index0", b"-1,-2,7,"),
        "zero-inside": config_input(b"WebcamIP:a\x00Camera:/dev/video9\n", defaults[:-1]),
        "keys-in-comments": config_input(b"# WebcamIP:x\n#CaptureWindow:1,2\n", b"1,1,1" + b",-1" * 60),
        "value-too-long": config_input(b"WebcamIP:" + b"h" * 120 + b"\n", b"999," + defaults),
        "over-long-files": config_input(full, defaults + b"0," * 20, over_long_config=True, over_long_list=True),
    }


# ---- Ovlenc -----------------------------------------------------------------------


def dimension(p, value):
    if 0 <= value <= 80:
        p.in_range(1, 0, 7)
        p.in_range(value, 0, 80)
    else:
        p.in_range(0, 0, 7)
        p.int32(value)


def choice(p, value, low, high):
    p.in_range(1, 0, 15)
    p.in_range(value, low, high)


def ovlenc_input(width, height, kind, quality=75, mode=1, adaptive=False, thumbnail=None, luma=None,
                 chroma=None, noise=False, picture=b""):
    p = Provider()
    dimension(p, width)
    dimension(p, height)
    choice(p, kind, 0, 11)
    choice(p, quality, 0, 101)
    choice(p, mode, 0, 3)
    p.boolean(adaptive)
    p.in_range(1 if thumbnail else 0, 0, 2)
    kind_of_thumbnail, tw, th = thumbnail or (1, 0, 0)
    choice(p, kind_of_thumbnail, 0, 3)
    dimension(p, tw)
    dimension(p, th)
    p.in_range(1 if luma else 0, 0, 2)
    p.in_range(1 if chroma else 0, 0, 2)
    for value in luma or [0] * 64:
        p.uint16(value)
    for value in chroma or [0] * 64:
        p.uint16(value)
    p.boolean(luma is not None)
    p.boolean(chroma is not None)
    p.boolean(noise)
    p.uint32(0x2047)
    p.raw(picture)
    return p.data()


def ovlenc_corpus():
    gradient = bytes(range(0, 256, 3))
    steep = [1 + (i * 7) % 255 for i in range(64)]
    return {
        "yuv420-baseline": ovlenc_input(16, 16, 1, picture=gradient),
        "yuv422-progressive": ovlenc_input(18, 9, 2, mode=2, picture=gradient),
        "yuv444-odd-size": ovlenc_input(17, 9, 3, quality=100, noise=True),
        "grey-1x1": ovlenc_input(1, 1, 4, quality=1),
        "rgb-planar-rgb-thumbnail": ovlenc_input(32, 24, 5, thumbnail=(1, 8, 6), picture=gradient),
        "rgb24-jpeg-thumbnail": ovlenc_input(40, 30, 6, mode=2, thumbnail=(2, 16, 12), noise=True),
        "rgb565-custom-tables": ovlenc_input(20, 10, 7, luma=steep, chroma=list(reversed(steep)), picture=gradient),
        "yuyv-to-420-adaptive": ovlenc_input(24, 16, 8, adaptive=True, noise=True),
        "yuyv-to-422-noise-best-quality": ovlenc_input(64, 64, 9, quality=100, noise=True),
        "rgb-as-rgb-progressive-thumbnail": ovlenc_input(33, 17, 10, mode=2, thumbnail=(2, 8, 8), noise=True),
        "refused-sizes": ovlenc_input(1 << 20, 3, 1),
    }


# ---- Movies -----------------------------------------------------------------------

VIDEO, SOUND, INDEX = b"00dc", b"01wb", b"idx1"
HEADER_BYTES, MOVI_OFFSET = 348, 344


def avi_header(interval_ms, width, height, sound, riff_size=0):
    """The placeholder an unfinished movie starts with (the real header with RIFF
    size 0 and nothing counted yet), or a finished header when riff_size is given."""
    us = interval_ms * 1000
    h = b"RIFF" + struct.pack("<I", riff_size) + b"AVI " + b"LIST" + struct.pack("<I", 292 if sound else 192)
    h += b"hdrl" + b"avih" + struct.pack("<I", 56)
    h += struct.pack("<10I", us, 10_000_000, 0, 0x10000, 0, 0, 2 if sound else 1, 0, width, height) + bytes(16)
    h += b"LIST" + struct.pack("<I", 116) + b"strl" + b"strh" + struct.pack("<I", 56) + b"vids" + b"mjpg"
    h += struct.pack("<IHHIIIIIIII", 0, 0, 0, 0, us, 1_000_000, 0, 0, 0, 0xFFFFFFFF, 0) + bytes(8)
    h += b"strf" + struct.pack("<IIIIHH", 40, 40, width, height, 1, 24) + b"MJPG"
    h += struct.pack("<I", width * height) + bytes(16)
    if sound:
        h += b"LIST" + struct.pack("<I", 92) + b"strl" + b"strh" + struct.pack("<I", 56) + b"auds"
        h += struct.pack("<IIHHIIIIIIII", 0, 0, 0, 0, 0, 2, 16000, 0, 0, 0, 0xFFFFFFFF, 2) + bytes(8)
        h += b"strf" + struct.pack("<IHHIIHH", 16, 1, 1, 8000, 16000, 2, 16)
        h += b"JUNK" + struct.pack("<I", 16) + bytes(16)
    else:
        h += b"JUNK" + struct.pack("<I", 116) + bytes(116)
    h += b"LIST" + struct.pack("<I", 0) + b"movi"
    assert len(h) == HEADER_BYTES, len(h)
    return h


def chunk(fourcc, data, size=None):
    size = len(data) if size is None else size
    return fourcc + struct.pack("<I", size) + data + (b"\x00" if len(data) % 2 else b"")


def index_of(chunks):
    """An "idx1" chunk naming the chunks laid out from the header on."""
    entries, at = b"", HEADER_BYTES
    for c in chunks:
        fourcc, size = c[:4], struct.unpack("<I", c[4:8])[0]
        padded = size + size % 2
        flags = 0x10 if fourcc == VIDEO else 0
        entries += fourcc + struct.pack("<III", flags, at - MOVI_OFFSET, padded)
        at += 8 + padded
    return chunk(INDEX, entries)


def movie_corpus():
    picture = flat_jpeg(16, 16)
    odd = flat_jpeg(8, 8, grey=True)
    odd += bytes(1 - len(odd) % 2)  # an odd length: padded in the file
    tick = bytes(16)  # 1 ms of sound at 8000 Hz, 16 bits
    steady = [chunk(VIDEO, picture), chunk(SOUND, tick)] * 3
    # The sound runs two chunks per picture: every second frame repeats the last picture.
    repeats = [chunk(VIDEO, picture), chunk(SOUND, tick), chunk(SOUND, tick)] * 2
    placeholder = avi_header(1, 16, 16, True)
    silent = avi_header(40, 16, 16, False)
    whole = b"".join(steady)
    return {
        "pictures-and-sound": placeholder + whole,
        "sound-ahead-of-pictures": placeholder + b"".join(repeats),
        "pictures-only-odd-lengths": silent + b"".join([chunk(VIDEO, picture), chunk(VIDEO, odd)] * 2),
        "sound-of-40-ms": avi_header(40, 16, 16, True) + b"".join([chunk(VIDEO, picture), chunk(SOUND, bytes(640))]),
        "cut-inside-a-chunk": placeholder + whole[:-9],
        "chunk-size-past-the-end": placeholder + whole + chunk(VIDEO, picture, size=0x7FFFFFF0)[:40],
        "zeros-after-the-chunks": placeholder + whole + bytes(64),
        "header-all-zeros": bytes(HEADER_BYTES) + b"".join([chunk(VIDEO, picture), chunk(SOUND, bytes(640))] * 2),
        "index-left-whole": placeholder + b"".join(repeats) + index_of(repeats),
        "index-garbage": placeholder + whole + INDEX + struct.pack("<I", 32) + bytes(range(32)),
        "finished-movie": avi_header(1, 16, 16, True, riff_size=HEADER_BYTES - 8 + len(whole)) + whole,
    }


# ---- Webcam packets ---------------------------------------------------------------


def packet(jpeg, width, height, tick=40, fill=0):
    """A sender's packet: the JPEG's first 8 bytes carry the tick and the size."""
    stream = jpeg + bytes(fill)
    head = bytes(20) + b"VIZOWCAM" + struct.pack("<I", len(stream))
    return head + struct.pack("<IHH", tick, width, height) + stream[8:]


def webcam_corpus():
    picture = flat_jpeg(48, 32)
    out = {
        "one-picture": packet(picture, 48, 32),
        "two-pictures": packet(picture, 48, 32, 0) + packet(flat_jpeg(16, 16, grey=True), 16, 16, 40),
        "turned-picture": packet(flat_jpeg(32, 48, (2, 1)), 32, 48),
        "cut-short": (packet(picture, 48, 32) * 2)[:-5],
        "wrong-size-field": packet(picture, 47, 32),
    }
    for fill in (1, 2, 3, 4):
        out["zero-fill-%d" % fill] = packet(picture, 48, 32, fill=fill)
    return out


# ---- A camera driver --------------------------------------------------------------

YUYV, UYVY, MJPEG, JPEG = 0, 1, 2, 3  # places in the target's list of formats
FOURCCS = 6
CONTROLS = ["brightness", "contrast", "saturation", "hue", "gamma", "sharpness", "power_line_frequency",
            "auto_n_preset_white_balance", "auto_white_balance", "white_balance_temperature", "colorfx",
            "scene_mode", "exposure_auto", "exposure_auto_priority", "exposure_absolute", "3a_lock",
            "flash_led_mode"]
INTEGER, BOOLEAN, MENU = 0, 1, 2  # places in the target's list of control types
CONTROL_TYPES = 6
MENU_TYPES = (MENU, 3)
NUMERIC_PROPERTIES = {5: "brightness", 4: "contrast", 6: "saturation", 7: "hue", 8: "gamma", 9: "sharpness"}


class Driver(Provider):
    """The answers of the target's driver stand-in, in the order the module asks."""

    def answer(self, ok=True):
        self.boolean(ok)

    def side(self, value):
        if value <= 2000:
            self.boolean(False)
            self.in_range(value, 0, 2000)
        else:
            self.boolean(True)
            self.uint32(value)

    def limit(self, value):
        if -300 <= value <= 300:
            self.boolean(False)
            self.in_range(value, -300, 300)
        else:
            self.boolean(True)
            self.int32(value)

    def fraction(self, numerator, denominator):
        self.in_range(numerator, 0, 1001)
        self.in_range(denominator, 0, 61)

    def formats(self, formats):
        """formats: (format place, [sizes]); a size is (w, h, [intervals]) or a range
        ("range", min_w, max_w, step_w, min_h, max_h, step_h, [intervals])."""
        for place, sizes in formats:
            self.answer()
            self.in_range(place, 0, FOURCCS)
            if place >= 4:
                continue  # not a format the module uses: no sizes asked
            for size in sizes:
                self.answer()
                if size[0] == "range":
                    self.boolean(False)
                    self.boolean(True)  # stepwise
                    for value in size[1:7]:
                        self.side(value)
                    self.intervals(size[7])
                    break  # a range is the format's last size
                self.boolean(True)
                self.side(size[0])
                self.side(size[1])
                self.intervals(size[2])
            else:
                self.answer(False)
        self.answer(False)

    def intervals(self, intervals):
        for numerator, denominator in intervals:
            self.answer()
            self.boolean(True)
            self.fraction(numerator, denominator)
        self.answer(False)

    def controls(self, controls):
        """controls: (name, type place, minimum, maximum, step, default, [menu items])."""
        for name, kind, minimum, maximum, step, default, items in controls:
            self.answer()
            self.in_range(CONTROLS.index(name), 0, len(CONTROLS))
            self.in_range(kind, 0, CONTROL_TYPES)
            self.boolean(True)  # no flags
            for value in (minimum, maximum, step, default):
                self.limit(value)
            label = name.encode()[:32]
            self.in_range(len(label), 0, 32)
            self.raw(label)
            if kind in MENU_TYPES:
                for item in range(minimum, min(maximum, minimum + 1023) + 1):
                    self.answer(item in items)
        self.answer(False)

    def properties(self, controls, writes, exposure, current=None, torch=False):
        names = {c[0] for c in controls}
        self.in_range(len(writes), 0, 6)
        for pid, value in writes:
            self.in_range(pid, 0, 11)
            self.boolean(False)
            self.in_range(value, 0, 130)
            if NUMERIC_PROPERTIES.get(pid) in names:
                self.int32(value * 10)  # a value read back from the control
        self.in_range(exposure, 0, 7)
        self.boolean(current is not None)
        if current is not None:
            self.int32(current)
        self.boolean(torch)

    def frame(self, sensor, interval_ms, window, bytes_per_line=0, reversed_order=False, length=0,
              used=0xFFFFFFFF, data=b""):
        width, height = sensor
        self.in_range(width, 2, 16384)
        self.in_range(height, 1, 16384)
        self.in_range(interval_ms, 0, 1000)
        x, y, w, h = window
        self.in_range(x, 0, width - 2)
        self.in_range(w // 2, 1, (width - x) // 2)
        self.in_range(y, 0, height - 1)
        self.in_range(h, 1, height - y)
        return bytes_per_line, reversed_order, length, used, data

    def converted(self, frame_width, bytes_per_line, reversed_order, length, used, data):
        self.boolean(bytes_per_line == 0)
        if bytes_per_line:
            self.in_range(bytes_per_line, 0, frame_width * 2 + 64)
        self.boolean(reversed_order)
        self.in_range(length, 0, 8 << 20)
        self.uint32(used)
        self.raw(data)


def camera(formats, controls, writes, exposure, frame, frame_width, current=None, torch=False):
    d = Driver()
    d.answer()  # the capabilities
    d.formats(formats)
    d.controls(controls)
    d.properties(controls, writes, exposure, current, torch)
    d.converted(frame_width, *d.frame(**frame))
    return d.data()


def v4l2_corpus():
    rates = [(1, 30), (1, 15), (1, 5)]
    webcam_controls = [
        ("brightness", INTEGER, 0, 255, 1, 128, []),
        ("contrast", INTEGER, 0, 95, 1, 32, []),
        ("saturation", INTEGER, 0, 100, 5, 64, []),
        ("hue", INTEGER, -180, 180, 1, 0, []),
        ("sharpness", INTEGER, 0, 7, 1, 2, []),
        ("power_line_frequency", MENU, 0, 2, 1, 1, [0, 1, 2]),
        ("auto_white_balance", BOOLEAN, 0, 1, 1, 1, []),
        ("white_balance_temperature", INTEGER, 2800, 6500, 10, 4600, []),
        ("exposure_auto", MENU, 0, 3, 1, 3, [1, 3]),
        ("exposure_absolute", INTEGER, 3, 2047, 1, 250, []),
        ("exposure_auto_priority", BOOLEAN, 0, 1, 1, 0, []),
    ]
    phone_controls = [
        ("auto_n_preset_white_balance", MENU, 0, 9, 1, 1, [0, 1, 3, 4, 6]),
        ("colorfx", MENU, 0, 15, 1, 0, [0, 1, 2, 3, 8, 9]),
        ("scene_mode", MENU, 0, 13, 1, 0, [0, 8]),
        ("3a_lock", BOOLEAN, 0, 7, 1, 0, []),
        ("flash_led_mode", MENU, 0, 2, 1, 0, [0, 1, 2]),
        ("gamma", INTEGER, 100, 300, 1, 220, []),
    ]
    out = {}
    out["webcam-yuyv"] = camera(
        [(YUYV, [(640, 480, rates), (1280, 720, [(1, 10)])]), (MJPEG, [(640, 480, rates), (1280, 720, rates)])],
        webcam_controls, [(5, 7), (1, 2), (2, 4), (10, 1), (9, 3)], 4,
        dict(sensor=(640, 480), interval_ms=40, window=(0, 0, 640, 480), length=640 * 480 * 2, data=b"\x80\x10"),
        640, current=300)
    out["phone-uyvy-range-cropped"] = camera(
        [(UYVY, [("range", 16, 320, 8, 16, 240, 8, [(1, 25)])])],
        phone_controls, [(10, 128), (2, 4), (10, 8), (10, 1), (8, 3)], 6,
        dict(sensor=(320, 240), interval_ms=0, window=(80, 60, 160, 120), bytes_per_line=704,
             reversed_order=True, length=704 * 240, data=bytes(range(256))),
        320, torch=True)
    jpegs = [
        ("mjpeg-422-whole", MJPEG, 32, 16, (2, 1), False, (32, 16), (0, 0, 32, 16)),
        ("mjpeg-420-decoder-scaled", MJPEG, 32, 32, (2, 2), False, (16, 16), (0, 0, 16, 16)),
        ("mjpeg-grey", MJPEG, 16, 16, (1, 1), True, (16, 16), (2, 3, 8, 10)),
        ("jpeg-444-cropped", JPEG, 24, 8, (1, 1), False, (24, 8), (4, 2, 12, 5)),
        ("mjpeg-440", MJPEG, 16, 32, (1, 2), False, (16, 32), (0, 0, 16, 32)),
        ("mjpeg-411", MJPEG, 64, 8, (4, 1), False, (64, 8), (0, 0, 64, 8)),
    ]
    for name, place, width, height, sampling, grey, sensor, window in jpegs:
        picture = flat_jpeg(width, height, sampling, grey)
        out[name] = camera([(place, [(width, height, [(1, 30)])])], [], [], 2,
                           dict(sensor=sensor, interval_ms=33, window=window, length=len(picture), data=picture),
                           width)
    return out


# ---- Writing ----------------------------------------------------------------------

CORPORA = {
    "config": config_corpus,
    "ovlenc": ovlenc_corpus,
    "movie_repair": movie_corpus,
    "webcam_packet": webcam_corpus,
    "v4l2": v4l2_corpus,
}


def main():
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent / "corpus"
    for target, make in CORPORA.items():
        folder = root / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in make().items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
