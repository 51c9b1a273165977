#!/usr/bin/env python3
"""Regenerates the example under examples/: eight small disk images and build.vok.

The image is a 4 KiB ROM: a header written as LITERAL bytes, eight 256-byte banks copied
from the eight disks (each disk holds some text after a boot sector of filler), and RLE
padding of 0xFF between and after them. Run from anywhere; writes next to this script,
expected.sha256 included: the image's digest in the format of `sha256sum -c`, naming
build/example.rom, so that it is checked from the project's root.
"""
import hashlib
import pathlib

HERE = pathlib.Path(__file__).resolve().parent
IMAGE = "build/example.rom"  # where the example is rebuilt, relative to the project's root
LINES = [
    b"Disk one: the boot loader and the title screen.       ",
    b"Disk two: the first world map and its tile set.       ",
    b"Disk three: music for the first two worlds.           ",
    b"Disk four: the second world map and its enemies.      ",
    b"Disk five: cut scenes, compressed.                     ",
    b"Disk six: the third world and the final boss.         ",
    b"Disk seven: the ending and the staff roll.            ",
    b"Disk eight: the save-game code and the sound driver.  ",
]


def disk(number: int) -> bytes:
    boot = bytes((number * 37 + i) & 0xFF for i in range(512))
    text = (LINES[number - 1] * 8)[:512]
    return boot + text


def main() -> None:
    disks = [disk(n) for n in range(1, 9)]
    rom = bytearray(4096)
    header = b"VOK-EXAMPLE-ROM\x00\x01\x00"
    records = [f"LITERAL rom_off=0x0 data={header.hex()}"]
    rom[0 : len(header)] = header
    records.append(f"RLE rom_off=0x{len(header):x} byte=0xff len=0x{0x100 - len(header):x}")
    rom[len(header) : 0x100] = b"\xff" * (0x100 - len(header))
    for n in range(1, 9):
        rom_off = 0x100 + (n - 1) * 0x180
        records.append(f"COPY rom_off=0x{rom_off:x} d={n} disk_off=0x200 len=0x100")
        rom[rom_off : rom_off + 0x100] = disks[n - 1][0x200:0x300]
        records.append(f"RLE rom_off=0x{rom_off + 0x100:x} byte=0 len=0x80")
    end = 0x100 + 8 * 0x180
    records.append(f"RLE rom_off=0x{end:x} byte=0xff len=0x{4096 - end:x}")
    rom[end:4096] = b"\xff" * (4096 - end)

    lines = ["VOKv1", "# Example recipe: eight 1 KiB disks give a 4 KiB ROM."]
    lines.append(f"ROM_SHA256 {hashlib.sha256(rom).hexdigest()}")
    for n in range(1, 9):
        lines.append(f"DISK_SHA256 {n} {hashlib.sha256(disks[n - 1]).hexdigest()}")
    lines += records
    for n, content in enumerate(disks, start=1):
        (HERE / f"disk{n}.dsk").write_bytes(content)
    (HERE / "build.vok").write_text("\n".join(lines) + "\n")
    # In the format of sha256sum -c, for the image that scripts/run-example.sh writes:
    # checked from the project's root with `sha256sum -c examples/expected.sha256`.
    (HERE / "expected.sha256").write_text(f"{hashlib.sha256(rom).hexdigest()}  {IMAGE}\n")


if __name__ == "__main__":
    main()
