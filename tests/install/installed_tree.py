#!/usr/bin/env python3
"""The installed tree, as `cmake --install` lays it out under a prefix of its own.

    installed_tree.py STEP BUILD_DIR PREFIX SOURCE_DIR VERSION

STEP is one of:
  install    cmake --install BUILD_DIR into PREFIX (the fixture; PREFIX is emptied first)
  layout     the files users get, and nothing of the tests or benchmarks
  desktop    desktop-file-validate and appstreamcli accept the desktop files
  programs   --version, --help and a wrong option on each installed program; the
             usage lines equal the README's, and the manual page names every option
  libraries  the installed files' libraries resolve without the build tree, and the
             running vizora loads its encoder and camera module from PREFIX/lib/vizora;
             without its encoder it says so and fails
  cleanup    removes PREFIX

Exit code 0 when the step holds; each fault is printed on a line of its own.
"""

import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PROGRAMS = ("vizora", "trovix", "vizora-receiver")
LIBRARIES = ("libovlenc.so", "libvizora-camera.so")
ICON_NAMES = ("org.vizora.Vizora", "org.vizora.Trovix")
ICON_SIZES = ("48x48", "64x64", "128x128", "256x256")
DESKTOP_ENTRIES = ("org.vizora.Vizora.desktop", "org.vizora.Trovix.desktop")
METAINFO = "org.vizora.Vizora.metainfo.xml"

faults = []


def fault(text):
    faults.append(text)
    print(text)


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=60, **options)


def clean_environment():
    """The environment without anything that could point a program at the build tree."""
    return {key: value for key, value in os.environ.items()
            if key not in ("LD_LIBRARY_PATH", "LD_PRELOAD", "DESTDIR")}


def step_install(build, prefix, source, version):
    shutil.rmtree(prefix, ignore_errors=True)
    cmake = os.environ.get("CMAKE_COMMAND", "cmake")
    result = run([cmake, "--install", str(build), "--prefix", str(prefix)], env=clean_environment())
    if result.returncode != 0:
        fault(f"cmake --install failed:\n{result.stdout}{result.stderr}")


def step_layout(build, prefix, source, version):
    expected = {f"bin/{name}" for name in PROGRAMS}
    expected |= {f"lib/vizora/{name}" for name in LIBRARIES}
    expected |= {f"share/applications/{name}" for name in DESKTOP_ENTRIES}
    expected.add(f"share/metainfo/{METAINFO}")
    for name in ICON_NAMES:
        expected |= {f"share/icons/hicolor/{size}/apps/{name}.png" for size in ICON_SIZES}
        expected.add(f"share/icons/hicolor/scalable/apps/{name}.svg")
    expected |= {f"share/man/man1/{name}.1.gz" for name in PROGRAMS}
    expected |= {"share/doc/vizora/font_strip.LICENSE", "share/doc/vizora/shutter_click.LICENSE"}

    present = {path.relative_to(prefix).as_posix() for path in prefix.rglob("*") if not path.is_dir()}
    for missing in sorted(expected - present):
        fault(f"not installed: {missing}")
    # Anything else is a test program, a benchmark or a stray file in the package.
    for extra in sorted(present - expected):
        fault(f"installed but not a part of the product: {extra}")
    for name in PROGRAMS:
        path = prefix / "bin" / name
        if path.exists() and not os.access(path, os.X_OK):
            fault(f"bin/{name} is not executable")
    for name in ICON_NAMES:
        for size in ICON_SIZES:
            path = prefix / f"share/icons/hicolor/{size}/apps/{name}.png"
            if path.exists():
                header = path.read_bytes()[:24]
                width = int.from_bytes(header[16:20], "big")
                height = int.from_bytes(header[20:24], "big")
                if header[:8] != b"\x89PNG\r\n\x1a\n" or f"{width}x{height}" != size:
                    fault(f"{path.name} in {size} is not a {size} PNG")


def step_desktop(build, prefix, source, version):
    for name in DESKTOP_ENTRIES:
        result = run(["desktop-file-validate", str(prefix / "share/applications" / name)])
        if result.returncode != 0 or result.stdout.strip():
            fault(f"desktop-file-validate {name}:\n{result.stdout}{result.stderr}")
        text = (prefix / "share/applications" / name).read_text()
        exec_line = re.search(r"^Exec=(\S+)", text, re.M)
        icon_line = re.search(r"^Icon=(\S+)", text, re.M)
        if exec_line is None or exec_line.group(1) not in PROGRAMS:
            fault(f"{name} starts no installed program")
        if icon_line is None or icon_line.group(1) not in ICON_NAMES:
            fault(f"{name} names no installed icon")
    result = run(["appstreamcli", "validate", "--no-net", str(prefix / "share/metainfo" / METAINFO)])
    if result.returncode != 0:
        fault(f"appstreamcli validate {METAINFO}:\n{result.stdout}{result.stderr}")
    elif f'version="{version}"' not in (prefix / "share/metainfo" / METAINFO).read_text():
        fault(f"{METAINFO} has no release {version}")


def usage_lines(text, program):
    """The synopses at the start of a usage text or a README code block: lines that
    begin with the program's name, each joined with the lines that continue it."""
    synopses = []
    for line in text.splitlines():
        stripped = line.strip()
        if stripped.startswith("usage: "):
            stripped = stripped[len("usage: "):]
        if stripped == program or stripped.startswith(program + " "):
            synopses.append(stripped)
        elif synopses and stripped.startswith("[") and line.startswith(" "):
            synopses[-1] += " " + stripped
    return [" ".join(synopsis.split()) for synopsis in synopses]


def readme_synopses(source, program):
    readme = (source / "README.md").read_text()
    found = []
    for block in re.findall(r"^```[a-z]*\n(.*?)^```", readme, re.S | re.M):
        found += usage_lines(block, program)
    return found


def step_programs(build, prefix, source, version):
    env = clean_environment()
    for name in PROGRAMS:
        program = str(prefix / "bin" / name)
        result = run([program, "--version"], env=env)
        if result.returncode != 0 or result.stdout != f"{name} {version}\n":
            fault(f"{name} --version: exit {result.returncode}, {result.stdout!r}")
        result = run([program, "--no-such-option"], env=env)
        if result.returncode != 2 or "--no-such-option" not in result.stderr:
            fault(f"{name} --no-such-option: exit {result.returncode} (2 expected), stderr {result.stderr!r}")
        help_result = run([program, "--help"], env=env)
        if help_result.returncode != 0 or not help_result.stdout.startswith(f"usage: {name}"):
            fault(f"{name} --help: exit {help_result.returncode}, {help_result.stdout[:80]!r}")
            continue

        synopses = usage_lines(help_result.stdout.split("\n\n")[0], name)
        if readme_synopses(source, name) != synopses:
            fault(f"{name}: README's command line {readme_synopses(source, name)} is not --help's {synopses}")
        help_options = set(re.findall(r"--([a-z][a-z-]*[a-z])", help_result.stdout))
        page = source / "dist/man" / f"{name}.1"
        page_options = set(o.replace("\\-", "-") for o in re.findall(r"\\-\\-([a-z](?:[a-z]|\\-)*[a-z])",
                                                                         page.read_text()))
        if help_options != page_options:
            fault(f"{name}: the manual page names {sorted(page_options)}, --help {sorted(help_options)}")
        if f'"vizora {version}"' not in page.read_text().splitlines()[0]:
            fault(f"{name}.1 is not headed with vizora {version}")


def mapped_files(pid):
    try:
        with open(f"/proc/{pid}/maps") as maps:
            return {line.split(None, 5)[5].strip() for line in maps if len(line.split(None, 5)) == 6}
    except OSError:
        return set()


def start_vizora(prefix, home):
    env = clean_environment()
    env.update({"HOME": home, "XDG_CONFIG_HOME": f"{home}/.config", "XDG_RUNTIME_DIR": home,
                "SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"})
    return subprocess.Popen([str(prefix / "bin/vizora")], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def step_libraries(build, prefix, source, version):
    build_bin = str((build / "bin").resolve())
    files = [prefix / "bin" / name for name in PROGRAMS] + [prefix / "lib/vizora" / name for name in LIBRARIES]
    for path in files:
        result = run(["ldd", str(path)], env=clean_environment())
        if result.returncode != 0 or "not found" in result.stdout or build_bin in result.stdout:
            fault(f"ldd {path.relative_to(prefix)}:\n{result.stdout}{result.stderr}")

    wanted = {str((prefix / "lib/vizora" / name).resolve()) for name in LIBRARIES}
    with tempfile.TemporaryDirectory(prefix="vizora-installed-home-") as home:
        vizora = start_vizora(prefix, home)
        loaded = set()
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and vizora.poll() is None and not wanted <= loaded:
            loaded = mapped_files(vizora.pid)
            time.sleep(0.1)
        if vizora.poll() is None:
            vizora.send_signal(signal.SIGTERM)
        try:
            out, err = vizora.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            vizora.kill()
            out, err = vizora.communicate()
        for missing in sorted(wanted - loaded):
            fault(f"the installed vizora did not load {missing}; stderr:\n{err}")
        for name in sorted(loaded):
            if name.startswith(build_bin + "/"):
                fault(f"the installed vizora loaded {name} from the build tree")
        if vizora.returncode != 0:
            fault(f"the installed vizora ended with {vizora.returncode} on SIGTERM; stderr:\n{err}")

    # Without its encoder the program cannot take a picture: it names the library it
    # looked for and fails, rather than ending as if all went well.
    encoder = prefix / "lib/vizora/libovlenc.so"
    aside = encoder.with_name("libovlenc.so.aside")
    if not encoder.exists():
        return
    encoder.rename(aside)
    try:
        with tempfile.TemporaryDirectory(prefix="vizora-installed-home-") as home:
            vizora = start_vizora(prefix, home)
            try:
                out, err = vizora.communicate(timeout=20)
            except subprocess.TimeoutExpired:
                vizora.kill()
                out, err = vizora.communicate()
            # Named where it belongs in the installed tree, not beside the program.
            if vizora.returncode != 1 or str(encoder.parent.resolve() / encoder.name) not in err:
                fault(f"vizora without its encoder: exit {vizora.returncode} (1 expected), stderr {err!r}")
    finally:
        aside.rename(encoder)


def step_cleanup(build, prefix, source, version):
    shutil.rmtree(prefix, ignore_errors=True)


STEPS = {"install": step_install, "layout": step_layout, "desktop": step_desktop,
         "programs": step_programs, "libraries": step_libraries, "cleanup": step_cleanup}


def main():
    if len(sys.argv) != 6 or sys.argv[1] not in STEPS:
        print(__doc__, file=sys.stderr)
        return 2
    step, build, prefix, source, version = sys.argv[1:]
    STEPS[step](pathlib.Path(build), pathlib.Path(prefix), pathlib.Path(source), version)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
