#!/usr/bin/env python3
"""Times commands against each other, taking turns within every round, for figures of a
few milliseconds on a shared machine: median wall time (with quartiles) and median CPU
time (user + system of the child) over ROUNDS rounds.

    bench/pdf/interleave.py ROUNDS NAME=COMMAND [NAME=COMMAND ...]
        [--before NAME=SHELL_COMMAND ...] [--out PATH]

In each COMMAND, {out} stands for a path of the command's own (PATH.NAME.pdf); it is
removed before each run unless KEEP=1 is in the environment (to time replacing an
earlier file). A --before command runs ahead of NAME's every run, untimed (e.g. placing
the page images that ledgerly-pdfbench --placed converts and deletes). The disk is
synced before every timed run, so that no command pays for another's write-back.

Example (bench/pdf's black-and-white set made by run.sh or ledgerly-pdfbench-pages):
    interleave.py 200 \\
        "ours=build/ledgerly-pdfbench --placed /tmp/placed {out} 20" \\
        "tiff2pdf=tiff2pdf -o {out} bw.multi.tif" \\
        --before "ours=rm -rf /tmp/placed && mkdir /tmp/placed && ln bw/*.tif /tmp/placed/"
"""
import os
import resource
import shlex
import statistics
import subprocess
import sys
import time


def main(argv):
    if len(argv) < 3 or not argv[1].isdigit():
        sys.exit(__doc__)
    rounds = int(argv[1])
    commands, before, out = [], {}, "/tmp/interleave"
    args = iter(argv[2:])
    for arg in args:
        if arg == "--before":
            name, shell = next(args).split("=", 1)
            before[name] = shell
        elif arg == "--out":
            out = next(args)
        else:
            name, command = arg.split("=", 1)
            commands.append((name, command))
    wall = {name: [] for name, _ in commands}
    cpu = {name: [] for name, _ in commands}
    for _ in range(rounds):
        for name, command in commands:
            path = f"{out}.{name}.pdf"
            if not os.environ.get("KEEP") and os.path.lexists(path):
                os.unlink(path)
            if name in before:
                subprocess.run(before[name], shell=True, check=True)
            os.sync()
            words = [word.replace("{out}", path) for word in shlex.split(command)]
            used = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            subprocess.run(words, check=True)
            end = time.perf_counter()
            now = resource.getrusage(resource.RUSAGE_CHILDREN)
            wall[name].append(end - start)
            cpu[name].append(now.ru_utime + now.ru_stime - used.ru_utime - used.ru_stime)
    for name, _ in commands:
        times = sorted(wall[name])
        quarter = len(times) // 4
        print(f"{name:12s} wall {statistics.median(times) * 1000:8.2f} ms "
              f"(q1 {times[quarter] * 1000:.2f}, q3 {times[-1 - quarter] * 1000:.2f})  "
              f"cpu {statistics.median(cpu[name]) * 1000:8.2f} ms")


if __name__ == "__main__":
    main(sys.argv)
