# SPDX-License-Identifier: BSD-2-Clause
"""Runs whole commands interleaved: every round runs each command once, in an order shuffled
afresh each round (seeded, so runs repeat), so that all of them meet the same state of a shared
machine (page cache, the host's reclaim of freed memory, other load) and none always follows the
same neighbour. Prints JSON: per command its wall times in seconds and its peak resident set.

    interleaved_runs.py ROUNDS WARMUP NAME=COMMAND...

Each command is split on blanks and run without a shell, its output thrown away. A name written
NAME@PATH removes the file PATH before each run of its command, outside the timing: the command
then writes a new file each time, as a batch of new pictures does, rather than over the file of
its last run.
"""
import json
import os
import random
import subprocess
import sys
import time


def run_once(argv):
    start = time.perf_counter()
    process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"interleaved_runs.py: {' '.join(argv)} failed")
    return elapsed, usage.ru_maxrss * 1024


def parse_command(arg):
    """(name, file removed before each run or None, command) of NAME[@PATH]=COMMAND."""
    label, command = arg.split("=", 1)
    name, _, output = label.partition("@")
    return name, output or None, command


def main():
    rounds, warmup = int(sys.argv[1]), int(sys.argv[2])
    commands = [parse_command(arg) for arg in sys.argv[3:]]
    results = {name: {"times": [], "peak_bytes": 0} for name, _, _ in commands}
    order = random.Random(2026)
    for round_index in range(warmup + rounds):
        order.shuffle(commands)
        for name, output, command in commands:
            if output is not None and os.path.exists(output):
                os.remove(output)
            elapsed, peak = run_once(command.split())
            if round_index < warmup:
                continue
            results[name]["times"].append(elapsed)
            results[name]["peak_bytes"] = max(results[name]["peak_bytes"], peak)
    json.dump(results, sys.stdout)


if __name__ == "__main__":
    main()
