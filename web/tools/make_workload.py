#!/usr/bin/env python3
"""make_workload.py DIR IMAGE_MIB DISK_MIB: writes a recipe (game.vok) that rebuilds an image
of IMAGE_MIB MiB from eight disks of DISK_MIB MiB (disk1.dsk..disk8.dsk), mostly COPY records
of 64 KiB to 2 MiB with some RLE and LITERAL records between them, with every digest listed.
The image itself is not written; its digest is, in game.sha256. Deterministic."""
import hashlib
import os
import random
import sys


def main():
    out, image_mib, disk_mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    os.makedirs(out, exist_ok=True)
    rng = random.Random(20270102)
    disk_size = disk_mib << 20
    disks = [rng.randbytes(disk_size) for _ in range(8)]
    for n, disk in enumerate(disks, 1):
        with open(os.path.join(out, f"disk{n}.dsk"), "wb") as f:
            f.write(disk)
    rom_size = image_mib << 20
    image = hashlib.sha256()
    lines = []
    at = 0
    while at < rom_size:
        left = rom_size - at
        pick = rng.random()
        if pick < 0.05:
            length = min(left, rng.randrange(4096, 256 << 10))
            byte = rng.randrange(256)
            lines.append(f"RLE rom_off=0x{at:x} byte=0x{byte:02x} len=0x{length:x}")
            image.update(bytes([byte]) * length)
        elif pick < 0.10:
            data = rng.randbytes(min(left, rng.randrange(16, 64)))
            lines.append(f"LITERAL rom_off=0x{at:x} data={data.hex()}")
            image.update(data)
            length = len(data)
        else:
            length = min(left, rng.randrange(64 << 10, 2 << 20), disk_size)
            d = rng.randrange(8)
            disk_off = rng.randrange(disk_size - length + 1)
            lines.append(f"COPY rom_off=0x{at:x} d={d + 1} disk_off=0x{disk_off:x} len=0x{length:x}")
            image.update(disks[d][disk_off:disk_off + length])
        at += length
    digest = image.hexdigest()
    head = ["VOKv1", f"ROM_SHA256 {digest}"]
    head += [f"DISK_SHA256 {n} {hashlib.sha256(disk).hexdigest()}" for n, disk in enumerate(disks, 1)]
    with open(os.path.join(out, "game.vok"), "w") as f:
        f.write("\n".join(head + lines) + "\n")
    with open(os.path.join(out, "game.sha256"), "w") as f:
        f.write(digest + "\n")


if __name__ == "__main__":
    main()
