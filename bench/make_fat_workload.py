#!/usr/bin/env python3
"""Writes the FAT workload of the recipe maker to DIR: eight 1.44 MB FAT12 floppies
(d1.dsk..d8.dsk) made with mkfs.fat and mtools, and a 4 MiB image (image.rom) built from
slices of their files. Seeded: the same seed gives the same files.

  bench/make_fat_workload.py DIR [SEED]

Each floppy holds 6-12 files of 2-160 KB (random, text-like or zero-heavy bytes); some are
deleted and others written into their holes, so some files are fragmented; about one file in
six is also copied to another disk. The image: a 512-byte header of novel bytes, then about
70 slices of files (whole or in part) at alignments of 1, 2, 16, 512 or 4096 bytes, a quarter
of them with 1-8 changed bytes, about 6 novel blocks of up to 6 KB, 0xff fills and zero gaps
between them, and 0xff up to 4 MiB.
"""
import os
import random
import subprocess
import sys
import tempfile

IMAGE_SIZE = 4 << 20
WORDS = ("the disk image holds files of the old machine boot sector cluster chain "
         "table root directory volume label data track head sector byte word").split()


def content(rng, size):
    kind = rng.randrange(3)
    if kind == 0:
        return rng.randbytes(size)
    if kind == 1:
        out = bytearray()
        while len(out) < size:
            out += rng.choice(WORDS).encode() + (b"\n" if rng.random() < 0.1 else b" ")
        return bytes(out[:size])
    out = bytearray(size)
    for _ in range(size // 512):
        at = rng.randrange(size)
        block = rng.randbytes(min(rng.randrange(1, 256), size - at))
        out[at:at + len(block)] = block
    return bytes(out)


def mtools(*args):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1", SOURCE_DATE_EPOCH="946684800")
    subprocess.run(args, check=True, env=env, stdout=subprocess.DEVNULL)


def put(disk, tmp, name, data):
    path = os.path.join(tmp, name)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (946684800, 946684800))  # fixed times: the same disks every run
    mtools("mcopy", "-m", "-o", "-i", disk, path, "::" + name)


def make_disks(rng, out_dir, tmp):
    files = []  # (disk number, name, bytes)
    for n in range(1, 9):
        disk = os.path.join(out_dir, f"d{n}.dsk")
        if os.path.exists(disk):
            os.remove(disk)
        subprocess.run(["mkfs.fat", "--invariant", "-C", "-F", "12", "-i", f"{0x1234000 + n:08x}", "-n",
                        f"DISK{n}", disk, "1440"], check=True, stdout=subprocess.DEVNULL)
        on_disk = []
        for i in range(rng.randrange(6, 13)):
            name = f"F{n}_{i}.BIN"
            if files and rng.randrange(6) == 0:  # a file of another disk, again
                data = rng.choice(files)[2]
            else:
                data = content(rng, rng.randrange(2, 161) * 1024)
            try:
                put(disk, tmp, name, data)
            except subprocess.CalledProcessError:
                break  # the disk is full
            on_disk.append((n, name, data))
        for entry in rng.sample(on_disk, len(on_disk) // 3):  # holes, then files into them
            mtools("mdel", "-i", disk, "::" + entry[1])
            on_disk.remove(entry)
            name = "N" + entry[1][1:]
            data = content(rng, rng.randrange(2, 161) * 1024)
            try:
                put(disk, tmp, name, data)
                on_disk.append((n, name, data))
            except subprocess.CalledProcessError:
                pass
        files += on_disk
    return files


def make_image(rng, files):
    image = bytearray(rng.randbytes(512))
    novel_left = 6
    for _ in range(70):
        gap = rng.choice([b"\xff", b"\x00"]) * rng.randrange(0, 2048)
        image += gap
        align = rng.choice([1, 2, 16, 512, 4096])
        image += b"\xff" * (-len(image) % align)
        if novel_left and rng.randrange(12) == 0:
            image += rng.randbytes(rng.randrange(1, 6 * 1024))
            novel_left -= 1
        data = rng.choice(files)[2]
        begin = rng.randrange(len(data)) if rng.random() < 0.5 else 0
        end = len(data) if rng.random() < 0.5 else rng.randrange(begin, len(data) + 1)
        piece = bytearray(data[begin:end])
        if piece and rng.randrange(4) == 0:
            for _ in range(rng.randrange(1, 9)):
                piece[rng.randrange(len(piece))] ^= rng.randrange(1, 256)
        if len(image) + len(piece) > IMAGE_SIZE:
            break
        image += piece
    return bytes(image[:IMAGE_SIZE]) + b"\xff" * max(0, IMAGE_SIZE - len(image))


def main():
    out_dir = sys.argv[1]
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        files = make_disks(rng, out_dir, tmp)
    with open(os.path.join(out_dir, "image.rom"), "wb") as f:
        f.write(make_image(rng, files))


if __name__ == "__main__":
    main()
