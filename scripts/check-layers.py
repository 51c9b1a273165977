#!/usr/bin/env python3
"""Checks that every #include "..." in src/, tests/, fuzz/, bench/ and web/core/ looks only
down the layers, and that knobs meant for tests stay in tests.

Each folder of src/ is a layer; build/ and make/ are two each, their portable files and the
files that run on the platform (the lists VOK_BUILD_NATIVE and VOK_MAKE_NATIVE in
CMakeLists.txt, read from there). A file may include its own layer and those LAYERS gives it.
The portable layers (common, recipe, build, make) include nothing of the platform: neither
its headers nor the system's. The tests that the portable build runs (VOK_PORTABLE_TESTS in
tests/CMakeLists.txt) include only portable layers, and so does the web page's core
(web/core/, built on the portable libraries alone). A test-helper header (*_test_helper.h)
is included by tests and fuzzers alone.

Prints one line per offending include and exits 1; exits 0 when there is none.
    scripts/check-layers.py
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

PORTABLE = ["common", "recipe", "build", "make"]

# Which layers each layer may include besides itself. Mirrors the libraries' links in
# CMakeLists.txt (vok_common, vok_recipe, vok_build, vok_make; vok_platform, vok_build_native,
# vok_make_native, vok_search, vok_check, vok_apply; the programs in cli/).
LAYERS = {
    "common": [],
    "recipe": ["common"],
    "build": ["common", "recipe"],
    "make": ["common", "recipe", "build"],
    "platform": ["common"],
    "build-native": ["common", "recipe", "build", "platform"],
    "make-native": ["common", "recipe", "build", "make", "build-native", "platform"],
    "search": ["common", "recipe", "build", "build-native", "platform"],
    "check": ["common", "recipe", "build", "build-native", "platform", "search"],
    "apply": ["common", "recipe", "build", "build-native", "platform", "search"],
    "cli": ["common", "recipe", "build", "make", "platform", "build-native", "make-native",
            "search", "check", "apply"],
}
EVERYTHING = list(LAYERS)

# System headers that only the platform may include.
PLATFORM_SYSTEM_HEADERS = re.compile(
    r"^(unistd\.h|fcntl\.h|sys/.*|pthread\.h|signal\.h|sched\.h|malloc\.h|poll\.h|dirent\.h|"
    r"liburing\.h|liburing/.*|unicode/.*|thread|mutex|atomic|condition_variable|filesystem|"
    r"cstdio|iostream|fstream)$")
# ...but for these, which portable files may use (formatting into a buffer, the optional
# nettle, atomics in the threaded searches that parallel_for runs, and the lock and wait of
# the threads it runs that hand stretches of the image to one another, which never wait
# where parallel_for runs its tasks on one thread).
PORTABLE_ALLOWED = {"cstdio", "atomic", "mutex", "condition_variable"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def cmake_list(path, name):
    text = (ROOT / path).read_text()
    match = re.search(r"set\(" + name + r"\s+([^)]*)\)", text)
    if not match:
        sys.exit(f"check-layers: no list {name} in {path}")
    return match.group(1).split()


NATIVE = {
    "build": {pathlib.Path(f).stem for f in cmake_list("CMakeLists.txt", "VOK_BUILD_NATIVE")},
    "make": {pathlib.Path(f).stem for f in cmake_list("CMakeLists.txt", "VOK_MAKE_NATIVE")},
}
PORTABLE_TESTS = {"tests/" + f for f in cmake_list("tests/CMakeLists.txt", "VOK_PORTABLE_TESTS")}


def layer_of(relative):
    """The layer of src/<relative>, or None for a path outside the layers."""
    parts = pathlib.PurePosixPath(relative).parts
    if len(parts) < 2 or parts[0] not in LAYERS:
        return None
    folder = parts[0]
    if folder in NATIVE:
        stem = pathlib.PurePosixPath(relative).stem.removesuffix("_test_helper")
        if stem in NATIVE[folder]:
            return folder + "-native"
    return folder


def allowed_for(path):
    """The layer of `path` (relative to the root) and the layers it may include."""
    top = path.parts[0]
    if top == "src":
        layer = layer_of("/".join(path.parts[1:]))
        return layer, [layer] + LAYERS[layer]
    if top == "tests" and str(path) in PORTABLE_TESTS:
        return "portable test", PORTABLE
    if top == "web":
        return "web core", PORTABLE
    return top, EVERYTHING


def check_file(path, problems):
    relative = path.relative_to(ROOT)
    layer, allowed = allowed_for(relative)
    is_test = relative.parts[0] == "tests"
    turns_knobs = relative.parts[0] in ("tests", "fuzz")  # a fuzzer is a test, run longer
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        kind, name = match.groups()
        where = f"{relative}:{number}: includes {name}"
        portable = layer in PORTABLE or layer == "portable test"
        if kind == "<":
            if portable and PLATFORM_SYSTEM_HEADERS.match(name) and name not in PORTABLE_ALLOWED:
                problems.append(f"{relative}:{number}: includes <{name}>: {layer} is portable and "
                                f"may include no platform header")
            continue
        if name.endswith("_test_helper.h") and not turns_knobs:
            problems.append(f"{where}: a test-helper header is for tests and fuzzers alone")
        if (path.parent / name).exists() and not (ROOT / "src" / name).exists():
            continue  # a header beside the file (fuzz/, bench/)
        if is_test and (ROOT / "tests" / name).exists():
            continue  # the tests' own helpers (tests/common/)
        target = layer_of(name)
        if target is None or not (ROOT / "src" / name).exists():
            problems.append(f"{where}: no such header in src/")
            continue
        if target not in allowed:
            others = [other for other in allowed if other != layer]
            rule = f"may include only {', '.join(others)}" if others else "may include no other layer"
            problems.append(f"{where}: {layer} {rule}")


def main():
    problems = []
    for top in ["src", "tests", "fuzz", "bench", "web/core"]:
        for path in sorted((ROOT / top).rglob("*")):
            if path.suffix in {".h", ".cpp", ".inc"} and path.is_file():
                check_file(path, problems)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
