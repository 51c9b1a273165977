#!/usr/bin/env python3
"""Times apply-vok alternating with the floor command: the cold case.

    scripts/bench-cold.py [--pairs N] [--scenarios a,b] [--work DIR] [--tool PATH]

Consecutive runs of one program (hyperfine, scripts/bench-e2e.sh) find the memory the last
run freed still at hand. Run alternately with the floor command (read every input once,
hash the disks and the image, write the image), each run of the tool starts cold, as it does
for a user who runs it once among other work. For each scenario this runs tool, floor,
tool, floor, ... N pairs, with the output removed before each run and again with last run's
output in place (the floor then overwrites its own output too), and prints the medians and
the median of the pairs' ratios tool/floor with their spread. Page faults of one tool run
are printed beside them: they repeat where times do not.

The workloads are those of scripts/bench-e2e.sh (build-bench/workloads). Run by hand, never
in CI.
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import time


def timed(command, shell=False):
    start = time.perf_counter()
    result = subprocess.run(command, shell=shell, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"bench-cold: {command!r} failed with {result.returncode}: {result.stderr!r}")
    return elapsed


def commands(tool, workload):
    disks = [os.path.join(workload, f"d{n}.dsk") for n in range(1, 9)]
    recipe = os.path.join(workload, "build.vok")
    out = os.path.join(workload, "out.rom")
    expected = os.path.join(workload, "expected.rom")
    tool_command = [tool, "--strict", "-o", out, recipe, *disks]
    floor_command = (f"cat {recipe} {' '.join(disks)} >/dev/null && "
                     f"openssl dgst -sha256 {' '.join(disks)} {expected} >/dev/null && "
                     f"dd if={expected} of={out} bs=4M status=none")
    return out, tool_command, floor_command


def minor_faults(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_minflt
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_minflt - before


def measure(tool, workload, pairs, keep_output):
    out, tool_command, floor_command = commands(tool, workload)
    if keep_output:
        timed(tool_command)
    times = ([], [])
    for _ in range(pairs):
        for index in (0, 1):
            if not keep_output and os.path.exists(out):
                os.remove(out)
            subprocess.run(["sync"])
            times[index].append(timed(tool_command) if index == 0 else timed(floor_command, True))
    faults = minor_faults(tool_command)
    if os.path.exists(out):
        os.remove(out)
    ratios = sorted(t / f for t, f in zip(*times))
    return statistics.median(times[0]), statistics.median(times[1]), ratios, faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--pairs", type=int, default=10)
    parser.add_argument("--scenarios", default="floppy,manyrec,large")
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--work", default=os.path.join(root, "build-bench", "workloads"))
    parser.add_argument("--tool", default=os.path.join(root, "build-bench", "apply-vok"))
    args = parser.parse_args()
    subprocess.run([os.path.join(root, "scripts", "install-deps.sh"), "openssl"], check=True)
    for scenario in args.scenarios.split(","):
        if not os.path.exists(os.path.join(args.work, scenario, "expected.rom")):
            sys.exit(f"bench-cold: no workload {scenario!r} in {args.work}: "
                     "run scripts/bench-e2e.sh first, which makes them")

    print(f"{'scenario':<9} {'output':<8} {'tool_s':>8} {'floor_s':>8} {'ratio':>6} "
          f"{'spread':>11} {'minflt':>8}")
    for scenario in args.scenarios.split(","):
        workload = os.path.join(args.work, scenario)
        for keep_output in (False, True):
            tool_s, floor_s, ratios, faults = measure(args.tool, workload, args.pairs, keep_output)
            spread = f"{ratios[0]:.2f}-{ratios[-1]:.2f}"
            print(f"{scenario:<9} {'in-place' if keep_output else 'removed':<8} {tool_s:8.3f} "
                  f"{floor_s:8.3f} {statistics.median(ratios):6.2f} {spread:>11} {faults:8d}",
                  flush=True)


if __name__ == "__main__":
    main()
