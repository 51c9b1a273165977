#!/usr/bin/env python3
"""Writes a workload of the recipe maker built from real files of this machine to DIR:
eight disks (d1.dsk..d8.dsk) and the image (image.rom). Seeded: the same seed and the same
machine give the same bytes. The data is never committed; it is made where it is used.

  bench/make_real_workloads.py KIND DIR [SEED]

KIND is one of:

  ext       Filesystem images. The eight disks are ext2 images (4 MiB each, made with
            `mke2fs -d`) of a first release of a set of real shared objects from the
            library folders, spread over the disks. The image is one ext2 image of the next
            release: most objects unchanged, some with pointer fix-ups (a stretch of
            8-byte words moved by one offset) or a few bytes changed, a few replaced by
            other objects of the machine, a few new, a few gone, and the files laid out
            anew by mke2fs.
  tree      Filesystem images of real folders. The eight disks are ext2 images (4 MiB each)
            of a first release of real folders of this machine (documentation, headers,
            Python and Perl modules, shared objects: text and binaries, in their own
            subfolders), whole folders spread over the disks. The image is one ext2 image
            of the next release: text files with lines changed, added or removed, objects
            with fix-ups, a few files gone and a few folders new, laid out anew by mke2fs.
  firmware  Firmware-like releases. Each release is an 8 MiB image: a table of entries
            (name, offset, size, CRC-32), then real shared objects at 4 KiB alignment,
            0xff between them. Each release is the one before with small edits: pointer
            fix-ups and version strings in a few objects, an object replaced now and then,
            objects moved when one before them grows. The disks are releases 1 to 8, the
            image is release 9.
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

LIBRARY_DIRS = ("/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib64",
                "/usr/lib")
FIXED_TIME = 946684800


def library_files(rng, low, high):
    """Real shared objects of this machine between low and high bytes, in a seeded order."""
    found = {}
    for folder in LIBRARY_DIRS:
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if ".so" not in name or os.path.islink(path) or not os.path.isfile(path):
                continue
            size = os.path.getsize(path)
            if low <= size <= high and name not in found:
                found[name] = path
    names = sorted(found)
    rng.shuffle(names)
    if len(names) < 40:
        sys.exit("make_real_workloads: fewer than 40 shared objects found in " +
                 ", ".join(LIBRARY_DIRS))
    return [(name, found[name]) for name in names]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def fix_up(rng, data, donor=b""):
    """A new build of an object: a few bytes of new code inserted (taken from `donor`), and
    after them stretches of 8-byte words moved by one offset (pointers into the part that
    grew); sometimes a few bytes changed elsewhere."""
    data = bytearray(data)
    if donor and len(data) > 64 * 1024:
        at = rng.randrange(len(data) // 4, len(data) // 2)
        size = rng.randrange(16, 512)
        begin = rng.randrange(len(donor) - size)
        data[at:at] = donor[begin:begin + size]
    for _ in range(rng.randrange(1, 4) if len(data) > 64 * 1024 else 0):
        begin = rng.randrange(len(data) // 2, len(data) - 16 * 1024) & ~7
        shift = rng.choice((0x10, 0x40, 0x100, 0x1000))
        for at in range(begin, begin + rng.randrange(512, 16 * 1024), 8):
            word = struct.unpack_from("<Q", data, at)[0]
            if 0 < word < (1 << 32):  # looks like an offset: fix it up
                struct.pack_into("<Q", data, at, word + shift)
    for _ in range(rng.randrange(0, 4)):
        at = rng.randrange(len(data))
        data[at] ^= rng.randrange(1, 256)
    return bytes(data)


def next_version(rng, data):
    """The object with its version strings changed (a build stamp)."""
    data = bytearray(data)
    stamp = b"build-%06d" % rng.randrange(10**6)
    at = rng.randrange(max(1, len(data) - len(stamp)))
    data[at:at + len(stamp)] = stamp
    return bytes(data)


def mke2fs(folder, out, size_kib, uuid):
    env = dict(os.environ, E2FSPROGS_FAKE_TIME=str(FIXED_TIME))
    subprocess.run(["mke2fs", "-q", "-F", "-t", "ext2", "-b", "1024", "-I", "128", "-m", "0", "-U", uuid,
                    "-E", f"hash_seed={uuid},root_owner=0:0", "-d", folder, out,
                    str(size_kib)], check=True, env=env, stdout=subprocess.DEVNULL)
    fix_change_times(out)


def fix_change_times(path):
    """Sets every inode's change time to FIXED_TIME: mke2fs -d stamps them with the clock."""
    with open(path, "r+b") as f:
        image = bytearray(f.read())
        inodes_count, blocks_count = struct.unpack_from("<II", image, 1024)
        first_data_block, = struct.unpack_from("<I", image, 1024 + 20)
        blocks_per_group, = struct.unpack_from("<I", image, 1024 + 32)
        inodes_per_group, = struct.unpack_from("<I", image, 1024 + 40)
        groups = (blocks_count - first_data_block + blocks_per_group - 1) // blocks_per_group
        descriptors = (first_data_block + 1) * 1024
        for group in range(groups):
            table, = struct.unpack_from("<I", image, descriptors + 32 * group + 8)
            for i in range(inodes_per_group):
                at = table * 1024 + 128 * i
                if struct.unpack_from("<H", image, at)[0] != 0:
                    struct.pack_into("<I", image, at + 12, FIXED_TIME)
        f.seek(0)
        f.write(image)


def write_folder(folder, files):
    os.makedirs(folder)
    for name, data in files:
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (FIXED_TIME, FIXED_TIME))


def make_ext(rng, out_dir):
    disk_kib = 4096
    pool = library_files(rng, 16 * 1024, 1200 * 1024)
    first = []  # (disk, name, bytes) of the first release
    taken = 0
    for disk in range(1, 9):
        used = 0
        while taken < len(pool):
            name, path = pool[taken]
            data = read(path)
            if used + len(data) > disk_kib * 1024 * 0.85:
                break
            taken += 1
            first.append((disk, name, data))
            used += len(data)
    spare = pool[taken:]
    with tempfile.TemporaryDirectory() as tmp:
        for disk in range(1, 9):
            folder = os.path.join(tmp, f"disk{disk}")
            write_folder(folder, [(n, d) for k, n, d in first if k == disk])
            mke2fs(folder, os.path.join(out_dir, f"d{disk}.dsk"), disk_kib,
                   f"0000000{disk}-1111-2222-3333-444455556666")
        second = []
        for _, name, data in first:
            roll = rng.random()
            if roll < 0.04:
                continue  # gone
            if roll < 0.10 and spare:
                spare_name, spare_path = spare.pop()
                data = read(spare_path)  # replaced by an object the disks do not have
            elif roll < 0.35:
                data = fix_up(rng, data, read(rng.choice(spare)[1]) if spare else b"")
            elif roll < 0.45:
                data = next_version(rng, data)
            second.append((name, data))
        for _ in range(min(3, len(spare))):
            name, path = spare.pop()
            second.append((name, read(path)))
        total = sum(len(d) for _, d in second)
        folder = os.path.join(tmp, "image")
        write_folder(folder, second)
        size_kib = int(total / 1024 * 1.08) + 2048
        mke2fs(folder, os.path.join(out_dir, "image.rom"), size_kib,
               "99999999-1111-2222-3333-444455556666")


TREE_ROOTS = ("/usr/share/doc", "/usr/include", "/usr/lib/python3", "/usr/share/perl",
              "/usr/share/perl5", "/usr/lib/x86_64-linux-gnu/perl-base", "/usr/share/man/man1",
              "/usr/lib/x86_64-linux-gnu")


def tree_folders(rng, limit):
    """Real folders of this machine, each as a list of (relative path, path) of its regular
    files of at most `limit` bytes (symbolic links left out), in a seeded order."""
    folders = []
    for root in TREE_ROOTS:
        if not os.path.isdir(root):
            continue
        root = os.path.realpath(root)
        for name in sorted(os.listdir(root)):
            top = os.path.join(root, name)
            if os.path.islink(top):
                continue
            files = []
            if os.path.isfile(top):
                if os.path.getsize(top) <= limit:
                    files.append((os.path.join(os.path.basename(root), name), top))
            else:
                for folder, dirs, names in os.walk(top):
                    # Byte-code caches come and go as programs run: left out, so that the
                    # same machine gives the same workload.
                    dirs[:] = sorted(d for d in dirs if d != "__pycache__")
                    for file_name in sorted(names):
                        if file_name.endswith(".pyc"):
                            continue
                        path = os.path.join(folder, file_name)
                        if (not os.path.islink(path) and os.path.isfile(path) and
                                os.path.getsize(path) <= limit):
                            files.append((os.path.relpath(path, os.path.dirname(root)), path))
            if files:
                folders.append(files)
    rng.shuffle(folders)
    if sum(len(f) for f in folders) < 200:
        sys.exit("make_real_workloads: fewer than 200 files found in " + ", ".join(TREE_ROOTS))
    return folders


def edit_text(rng, data, donor):
    """A new release of a text file: a few lines changed, added (from `donor`) or removed."""
    lines = data.split(b"\n")
    for _ in range(rng.randrange(1, 4)):
        at = rng.randrange(len(lines))
        roll = rng.random()
        if roll < 0.4:
            lines[at] = lines[at].replace(b"1", b"2").replace(b"the", b"a") + b" (updated)"
        elif roll < 0.7 and donor:
            donor_lines = donor.split(b"\n")
            begin = rng.randrange(len(donor_lines))
            lines[at:at] = donor_lines[begin:begin + rng.randrange(1, 6)]
        elif len(lines) > 1:
            del lines[at]
    return b"\n".join(lines)


def write_tree(folder, files):
    for name, data in files:
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (FIXED_TIME, FIXED_TIME))
    for parent, dirs, _ in os.walk(folder):
        for name in dirs:
            os.utime(os.path.join(parent, name), (FIXED_TIME, FIXED_TIME))


def make_tree(rng, out_dir):
    disk_kib = 4096
    folders = tree_folders(rng, 1024 * 1024)
    first = []  # (disk, relative path, bytes) of the first release
    taken = 0
    for disk in range(1, 9):
        used = 0
        while taken < len(folders):
            files = [(name, read(path)) for name, path in folders[taken]]
            # A folder that fits no disk is left out; one that would overfill this disk ends it.
            size = sum(len(d) + 2048 for _, d in files)
            if size > disk_kib * 1024 * 0.8:
                taken += 1
                continue
            if used + size > disk_kib * 1024 * 0.8:
                break
            taken += 1
            first.extend((disk, name, data) for name, data in files)
            used += size
    spare = folders[taken:]
    with tempfile.TemporaryDirectory() as tmp:
        for disk in range(1, 9):
            folder = os.path.join(tmp, f"disk{disk}")
            os.makedirs(folder)
            write_tree(folder, [(n, d) for k, n, d in first if k == disk])
            mke2fs(folder, os.path.join(out_dir, f"d{disk}.dsk"), disk_kib,
                   f"0000000{disk}-1111-2222-3333-444455556666")
        second = []
        texts = [d for _, _, d in first if b"\0" not in d[:4096]]
        for _, name, data in first:
            roll = rng.random()
            if roll < 0.03:
                continue  # gone
            if b"\0" not in data[:4096]:
                if roll < 0.25:
                    data = edit_text(rng, data, rng.choice(texts))
            elif roll < 0.25:
                data = fix_up(rng, data, data[::-1])
            elif roll < 0.35:
                data = next_version(rng, data)
            second.append((name, data))
        for files in spare[:2]:
            second.extend((name, read(path)) for name, path in files[:200])
        total = sum(len(d) + 2048 for _, d in second)
        folder = os.path.join(tmp, "image")
        os.makedirs(folder)
        write_tree(folder, second)
        size_kib = int(total / 1024 * 1.08) + 2048
        mke2fs(folder, os.path.join(out_dir, "image.rom"), size_kib,
               "99999999-1111-2222-3333-444455556666")


def firmware_image(entries, size):
    """A release: the entry table, then the objects at 4 KiB alignment, 0xff between."""
    table = bytearray(b"FWIMG\x00\x01\x00" + struct.pack("<I", len(entries)) + b"\x00" * 4)
    body = bytearray()
    at = 4096
    for name, data in entries:
        table += struct.pack("<32sIII", name.encode()[:32], at, len(data), zlib.crc32(data))
        body += b"\xff" * (at - 4096 - len(body)) + data
        at = (at + len(data) + 4095) & ~4095
    image = bytes(table) + b"\xff" * (4096 - len(table)) + bytes(body)
    if len(image) > size:
        raise ValueError("release too large")
    return image + b"\xff" * (size - len(image))


def make_firmware(rng, out_dir):
    size = 8 << 20
    pool = library_files(rng, 16 * 1024, 900 * 1024)
    entries = []
    used = 4096
    while pool and used + os.path.getsize(pool[-1][1]) < size * 0.8:
        name, path = pool.pop()
        data = read(path)
        entries.append((name, data))
        used += (len(data) + 4095) & ~4095
    for release in range(1, 10):
        if release > 1:
            edited = []
            for name, data in entries:
                roll = rng.random()
                if roll < 0.03 and pool:
                    new_name, path = pool.pop()
                    new_data = read(path)
                    if len(new_data) < len(data) * 1.3:
                        name, data = new_name, new_data
                elif roll < 0.20:
                    data = fix_up(rng, data, read(rng.choice(pool)[1]) if pool else b"")
                elif roll < 0.30:
                    data = next_version(rng, data)
                edited.append((name, data))
            entries = edited
        image = firmware_image(entries, size)
        out = f"d{release}.dsk" if release <= 8 else "image.rom"
        with open(os.path.join(out_dir, out), "wb") as f:
            f.write(image)


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("ext", "tree", "firmware"):
        sys.exit(__doc__)
    kind, out_dir = sys.argv[1], sys.argv[2]
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    os.makedirs(out_dir, exist_ok=True)
    if kind in ("ext", "tree"):
        if shutil.which("mke2fs") is None:
            sys.exit("make_real_workloads: mke2fs is missing (Debian package e2fsprogs)")
        (make_ext if kind == "ext" else make_tree)(rng, out_dir)
    else:
        make_firmware(rng, out_dir)


if __name__ == "__main__":
    main()
