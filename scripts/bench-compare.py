#!/usr/bin/env python3
"""Compares two apply-vok binaries run by run on the end-to-end workloads.

    scripts/bench-compare.py OLD NEW [--pairs N] [--rest S] [--scenarios a,b] [--work DIR]

For each scenario the two binaries run alternately (old, new, old, new, ...), N pairs, in
four conditions:

  warm/removed   consecutive runs, the output removed before each run
  warm/in-place  consecutive runs, last run's output left in place
  cold/removed   S seconds of rest before each run (freed memory goes back to the host and
  cold/in-place  the next first touch faults again), output removed or in place

and prints the median of each binary, the median of the pairs' ratios new/old, and the
spread. The workloads are those of scripts/bench-e2e.sh (generated into build-bench/workloads
by bench/make_workload). Run by hand, never in CI.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time


def run_once(binary, workload, out, keep_output):
    if not keep_output and os.path.exists(out):
        os.remove(out)
    disks = [os.path.join(workload, f"d{n}.dsk") for n in range(1, 9)]
    command = [binary, "--strict", "-o", out, os.path.join(workload, "build.vok"), *disks]
    start = time.perf_counter()
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"bench-compare: {binary} failed with {result.returncode}: {result.stderr!r}")
    return elapsed


def compare(old, new, workload, pairs, rest, keep_output):
    out = os.path.join(workload, "out.rom")
    if keep_output:  # start from an output in place
        run_once(old, workload, out, False)
    times = ([], [])  # old, new
    for _ in range(pairs):
        for index, binary in enumerate((old, new)):
            if rest > 0:
                subprocess.run(["sync"])
                time.sleep(rest)
            times[index].append(run_once(binary, workload, out, keep_output))
    if os.path.exists(out):
        os.remove(out)
    ratios = [n / o for o, n in zip(*times)]
    return statistics.median(times[0]), statistics.median(times[1]), ratios


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--pairs", type=int, default=10)
    parser.add_argument("--rest", type=float, default=5.0, help="seconds before a cold run")
    parser.add_argument("--scenarios", default="floppy,manyrec,large,nodigest")
    parser.add_argument("--conditions", default="warm/removed,warm/in-place,cold/removed,cold/in-place")
    parser.add_argument("--work", default="build-bench/workloads")
    args = parser.parse_args()

    print(f"{'scenario':<9} {'condition':<14} {'old_s':>8} {'new_s':>8} {'ratio':>6} {'spread':>13}")
    for scenario in args.scenarios.split(","):
        workload = os.path.join(args.work, scenario)
        for condition in args.conditions.split(","):
            temperature, output = condition.split("/")
            rest = args.rest if temperature == "cold" else 0.0
            old_s, new_s, ratios = compare(args.old, args.new, workload, args.pairs, rest,
                                           output == "in-place")
            print(f"{scenario:<9} {condition:<14} {old_s:8.3f} {new_s:8.3f} "
                  f"{statistics.median(ratios):6.3f} {min(ratios):6.3f}-{max(ratios):.3f}",
                  flush=True)


if __name__ == "__main__":
    main()
