#!/usr/bin/env python3
"""Checks that the program's folders form layers: every include and every library
link points to a folder in a lower layer (or the same folder). Exit code 1 with one
line per offence otherwise. Run by the test suite; see docs/architecture.md."""

import pathlib
import re
import sys

# Lowest first. A folder may use only folders of lower layers; folders in one layer
# do not use each other.
LAYERS = [
    ["platform"],
    ["image", "encoder"],
    ["core/model"],
    ["capture"],
    ["osd", "media", "webcam"],
    ["core"],
    ["app", "launcher", "receiver"],
]
LIBRARIES = {
    "vizora_platform": "platform",
    "vizora_image": "image",
    "ovlenc": "encoder",
    "ovlenc_headers": "encoder",
    "vizora_model": "core/model",
    "vizora_capture": "capture",
    "vizora_osd": "osd",
    "vizora_media": "media",
    "vizora_webcam": "webcam",
    "vizora_webcam_protocol": "webcam",
    "vizora_core": "core",
    "vizora_app": "app",
}
SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp"}


def layer_of(folder):
    for number, folders in enumerate(LAYERS):
        if folder in folders:
            return number
    return None


def folder_of(relative_path):
    """The layered folder a path belongs to: the longest listed prefix."""
    best = None
    for folders in LAYERS:
        for folder in folders:
            if relative_path == folder or relative_path.startswith(folder + "/"):
                if best is None or len(folder) > len(best):
                    best = folder
    return best


def allowed(user, used):
    if user == used:
        return True
    return layer_of(used) < layer_of(user)


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    offences = []
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
    for path in sorted(root.rglob("*")):
        relative = path.relative_to(root).as_posix()
        user = folder_of(relative)
        if user is None or not path.is_file():
            continue
        if path.suffix in SOURCE_SUFFIXES:
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = include.match(line)
                if not match:
                    continue
                used = folder_of(match.group(1))
                if used is not None and not allowed(user, used):
                    offences.append(f"{relative}:{number}: includes {match.group(1)} ({used} is not below {user})")
        elif path.name == "CMakeLists.txt":
            text = path.read_text(errors="replace")
            for call in re.finditer(r"target_link_libraries\(([^)]*)\)", text):
                words = call.group(1).split()
                for word in words[1:]:
                    used = LIBRARIES.get(word)
                    if used is not None and not allowed(user, used):
                        offences.append(f"{relative}: links {word} ({used} is not below {user})")
    for offence in offences:
        print(offence)
    return 1 if offences else 0


if __name__ == "__main__":
    sys.exit(main())
