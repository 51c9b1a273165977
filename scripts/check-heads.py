#!/usr/bin/env python3
"""Checks that every C++ source file in src/, tests/, fuzz/, bench/ and tools/ opens with its
head: a `//` comment on its first line (before `#pragma once` in a header, before the first
#include in a source file) that says what the file holds and where it stands in the tool.

Prints one line per file without a head and exits 1; exits 0 when every file has one.
    scripts/check-heads.py
"""

import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

FOLDERS = ["src", "tests", "fuzz", "bench", "tools"]
SUFFIXES = {".h", ".hh", ".hpp", ".c", ".cc", ".cpp", ".cxx", ".inc"}


def first_line(path):
    with path.open("rb") as file:
        return file.readline().decode("utf-8", errors="replace")


def main():
    missing = []
    for top in FOLDERS:
        for path in sorted((ROOT / top).rglob("*")):
            if path.suffix in SUFFIXES and path.is_file() and not first_line(path).startswith("//"):
                missing.append(path.relative_to(ROOT).as_posix())
    for relative in missing:
        print(f"{relative}:1: the file does not open with a // comment saying what it holds")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
