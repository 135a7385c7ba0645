#!/usr/bin/env python3
"""Times whole runs of several commands side by side, interleaved: every round runs each
command once, in an order that rotates from round to round, so that a machine that gets
busier or quieter during the measurement weighs on all commands alike (one command's
runs all in a row, then the next's, would not).

Usage: interleaved_runs.py [--runs N] [--warmup N] [--prepare COMMAND] NAME=COMMAND ...
The prepare command runs (untimed) before every timed run. Prints a Markdown table with
mean, standard deviation, median and minimum, and how each command compares with the
first: the median of the ratios of the two runs of one round (paired, so that a busy
moment weighs on both sides of a ratio) and, from that, the first command's time as a
fraction of this one's."""
import argparse
import statistics
import subprocess
import sys
import time


def run(command):
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--prepare", default="true")
    parser.add_argument("commands", nargs="+", help="NAME=COMMAND")
    options = parser.parse_args()
    commands = [tuple(c.split("=", 1)) for c in options.commands]
    times = {name: [] for name, _ in commands}
    for round_number in range(options.warmup + options.runs):
        shift = round_number % len(commands)
        for name, command in commands[shift:] + commands[:shift]:
            run(options.prepare)
            start = time.perf_counter()
            run(command)
            if round_number >= options.warmup:
                times[name].append(time.perf_counter() - start)
    first = times[commands[0][0]]
    print(f"| Command | Mean [ms] | Median [ms] | Min [ms] | Paired ratio | "
          f"{commands[0][0]} / this |")
    print("|:---|---:|---:|---:|---:|---:|")
    for name, _ in commands:
        t = [x * 1000 for x in times[name]]
        ratio = statistics.median(b / a for a, b in zip(first, times[name]))
        print(f"| `{name}` | {statistics.mean(t):.1f} ± {statistics.stdev(t) if len(t) > 1 else 0.0:.1f} | "
              f"{statistics.median(t):.1f} | {min(t):.1f} | {ratio:.2f} | {1 / ratio:.2f}x |")

if __name__ == "__main__":
    sys.exit(main())
