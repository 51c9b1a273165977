#!/usr/bin/env python3
"""Whole runs of `vok apply` and `vok check` against apply-vok and the machine's own limits.

For each scenario, on 1 core (taskset -c 0, -j1) and on N cores (taskset -c 0..N-1, default
5), the commands run alternating, round after round, and each one's median is printed: the
image's SHA-256 on one core (`openssl dgst -sha256` of the expected image, cached), its first
write into a new file (`dd`, output removed), apply-vok, `vok apply` (output removed before
each run), `vok check`, `vok check --image` and a run of vok that does nothing
(`--version`), with the ratios the targets are set in: vok apply against the hash plus the
write and against the start-up plus the hash, vok check against the hash, and each against
apply-vok. The hash of the image on one core is its size over what `openssl speed -evp
sha256` gives, measured once in the same run. Every run's image is checked.

  scripts/bench-vok.py [--rounds R] [--cores N] [scenario ...]   (default: floppy manyrec large)
  OLD_VOK=path/to/vok scripts/bench-vok.py ...   also times that vok's apply and check, for a
                                                 before and after
  scripts/bench-vok.py --growth      vok apply on grow-256m, grow-1g, grow-4g, grow-8g: time,
                                     time per GiB, and peak memory beyond the disks' mappings

Workloads are generated once into build-bench/workloads (grow-8g takes 16 GB of disk and
needs about 10 GB of memory to make); nothing is committed. Run by hand, never in CI.
"""

import argparse
import os
import shlex
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build-bench"
WORK = BUILD / "workloads"


def sh(*args, **kw):
    return subprocess.run(args, check=True, **kw)


def prepare_tools():
    sh(str(ROOT / "scripts/install-deps.sh"), "libbenchmark-dev", "openssl", "time",
       stdout=subprocess.DEVNULL)
    sh("cmake", "--preset", "benchmarks", stdout=subprocess.DEVNULL)
    sh("cmake", "--build", "--preset", "benchmarks", "--parallel", str(os.cpu_count()),
       stdout=subprocess.DEVNULL)


def prepare(scenario):
    folder = WORK / scenario
    if not (folder / "expected.sha256").exists():
        folder.mkdir(parents=True, exist_ok=True)
        sh(str(BUILD / "bench/make_workload"), scenario, str(folder))
    return folder


def timed(command, before=None):
    if before:
        subprocess.run(before, shell=True, check=True)
    args = shlex.split(command)  # no shell in the time taken
    start = time.perf_counter()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def alternate(commands, rounds):
    """Medians of `rounds` rounds, each running every (name, command, before) once in turn."""
    times = {name: [] for name, _, _ in commands}
    for name, command, before in commands:  # one warm-up round
        timed(command, before)
    for _ in range(rounds):
        for name, command, before in commands:
            times[name].append(timed(command, before))
    return {name: statistics.median(values) for name, values in times.items()}


def check_image(folder, out):
    got = subprocess.run(["sha256sum", str(out)], check=True, capture_output=True, text=True)
    want = (folder / "expected.sha256").read_text().split()[0]
    if got.stdout.split()[0] != want:
        sys.exit(f"bench-vok: {folder.name}: wrong image")


def sha256_rate():
    """Bytes a second that one core hashes, by openssl's own measure, found once."""
    if not hasattr(sha256_rate, "rate"):
        result = subprocess.run(["taskset", "-c", "0", "openssl", "speed", "-evp", "sha256",
                                 "-bytes", "1048576", "-seconds", "2"],
                                check=True, capture_output=True, text=True)
        line = [x for x in result.stdout.splitlines() if x.startswith("sha256")][-1]
        sha256_rate.rate = float(line.split()[-1].rstrip("k")) * 1000
    return sha256_rate.rate


def scenario_rows(scenario, cores, rounds):
    folder = prepare(scenario)
    disks = " ".join(str(folder / f"d{n}.dsk") for n in range(1, 9))
    recipe = folder / "build.vok"
    rom = folder / "expected.rom"
    out = Path("/tmp") / f"bench-vok-{scenario}.rom"
    vok, apply_vok = BUILD / "vok", BUILD / "apply-vok"
    rows = []
    for n in (1, cores):
        pin = f"taskset -c {'0' if n == 1 else f'0-{n - 1}'}"
        jobs = f"-j{n}"
        removed = f"rm -f {out}"
        commands = [
            ("startup", f"{pin} {vok} --version", None),
            ("write", f"{pin} dd if={rom} of={out} bs=4M status=none", removed),
            ("apply-vok", f"{pin} {apply_vok} --strict -o {out} {recipe} {disks}", removed),
            ("vok apply", f"{pin} {vok} apply -q {jobs} -o {out} {recipe} {disks}", removed),
            ("vok check", f"{pin} {vok} check -q {jobs} {recipe} {disks}", None),
            ("vok check --image",
             f"{pin} {vok} check -q {jobs} {recipe} {disks} --image {rom}", None),
        ]
        old = os.environ.get("OLD_VOK")
        if old:
            commands += [
                ("old vok apply", f"{pin} {old} apply -q {jobs} -o {out} {recipe} {disks}", removed),
                ("old vok check", f"{pin} {old} check -q {jobs} {recipe} {disks}", None),
            ]
        medians = alternate(commands, rounds)
        medians["sha256"] = rom.stat().st_size / sha256_rate()
        subprocess.run(f"{vok} apply -q -f -o {out} {recipe} {disks}", shell=True, check=True)
        check_image(folder, out)
        out.unlink()
        rows.append((scenario, n, medians))
    return rows


def print_rows(rows):
    head = ("scenario", "cores", "sha256_s", "write_s", "startup_s", "apply-vok_s", "apply_s",
            "check_s", "check_img_s", "apply/(sha+write)", "apply/(start+sha)", "check/sha",
            "check_img/sha", "apply/apply-vok", "check/apply-vok")
    if rows and "old vok apply" in rows[0][2]:
        head += ("old_apply_s", "old_check_s")
    print(" ".join(f"{h:>12}" for h in head))
    for scenario, n, m in rows:
        floor = m["sha256"] + m["write"]
        values = [m["sha256"], m["write"], m["startup"], m["apply-vok"], m["vok apply"],
                  m["vok check"], m["vok check --image"], m["vok apply"] / floor,
                  m["vok apply"] / (m["startup"] + m["sha256"]), m["vok check"] / m["sha256"],
                  m["vok check --image"] / m["sha256"], m["vok apply"] / m["apply-vok"],
                  m["vok check"] / m["apply-vok"]]
        if "old vok apply" in m:
            values += [m["old vok apply"], m["old vok check"]]
        print(f"{scenario:>12} {n:>12} " + " ".join(f"{v:>12.3f}" for v in values))


def peak_rss_mib(command):
    result = subprocess.run(["/usr/bin/time", "-f", "%M", "sh", "-c", command + " >/dev/null"],
                            check=True, capture_output=True, text=True)
    return int(result.stderr.strip().splitlines()[-1]) / 1024


def growth(rounds):
    print(f"{'scenario':>10} {'image_GiB':>10} {'apply_s':>10} {'s_per_GiB':>10} "
          f"{'peak_MiB':>10} {'beyond_disks_MiB':>17}")
    previous = None
    for scenario in ("grow-256m", "grow-1g", "grow-4g", "grow-8g"):
        folder = prepare(scenario)
        disks = " ".join(str(folder / f"d{n}.dsk") for n in range(1, 9))
        out = Path("/tmp") / "bench-vok-growth.rom"
        command = f"{BUILD / 'vok'} apply -q -o {out} {folder / 'build.vok'} {disks}"
        seconds = alternate([(scenario, command, f"rm -f {out}")], rounds)[scenario]
        subprocess.run(f"rm -f {out}", shell=True, check=True)
        peak = peak_rss_mib(command)
        check_image(folder, out)
        out.unlink()
        size = (folder / "expected.rom").stat().st_size / 2**30
        disk_mib = sum((folder / f"d{n}.dsk").stat().st_size for n in range(1, 9)) / 2**20
        print(f"{scenario:>10} {size:>10.2f} {seconds:>10.3f} {seconds / size:>10.3f} "
              f"{peak:>10.0f} {peak - disk_mib:>17.0f}")
        if previous and scenario == "grow-8g":
            print(f"8 GiB against 4 GiB: {seconds / previous:.2f}x the time")
        previous = seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--cores", type=int, default=5)
    parser.add_argument("--growth", action="store_true")
    parser.add_argument("scenarios", nargs="*", default=["floppy", "manyrec", "large"])
    args = parser.parse_args()
    prepare_tools()
    if args.growth:
        growth(max(1, args.rounds // 2))
        return
    rows = []
    for scenario in args.scenarios:
        rows += scenario_rows(scenario, args.cores, args.rounds)
    print_rows(rows)


if __name__ == "__main__":
    main()
