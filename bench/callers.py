#!/usr/bin/env python3
"""Callers with pauses, as the users of a calling application come: N callers at once,
each converting M jobs one after another with a pause between, each in a folder of its
own (one user, so one shelf of spares). For every load: the latency of each job (median,
95th percentile), how many jobs were served warm, and the memory the spares held
meanwhile; beside the same load through the engine's own --convert-to (a profile of its
own per caller, seeded as qjbconv seeds its own), and, with --cold, through qjbconv without spares.

A job counts as served warm when its run started no engine of its own: the peak memory
of the run and the children it reaped stays under 64 MiB (a run's own engine takes more
than twice that; a run served by a spare about 13 MiB).

Usage: callers.py [--callers N] [--jobs M] [--pause S] [--code C] [--warm S] [--spares N]
                  [--rounds R] [--cold] QJBCONV_FOLDER DOCUMENT
QJBCONV_FOLDER holds qjbconv, qjbconv-keeper and the judges (a build tree). Rounds alternate which
load goes first. Prints a Markdown table."""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SOFFICE = "/usr/lib/libreoffice/program/soffice"
WARM_LIMIT_KB = 64 * 1024
EXTENSIONS = {"0": "doc", "16": "docx", "17": "pdf", "23": "odt", "6": "rtf", "2": "txt"}


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(share * (len(ordered) - 1))))]


def run_job(command, env, cwd=None):
    """Runs one job; its latency in seconds and the peak memory of it and its reaped
    children in KiB."""
    start = time.perf_counter()
    process = subprocess.Popen(command, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if process.returncode != 0:
        raise RuntimeError(f"{command[0]} ended with {process.returncode}: {error.strip()}")
    return elapsed, usage.ru_maxrss


class SpareMemory:
    """Samples, every 100 ms, the resident memory of the keepers started from `folders`
    and of their children (the spares' engines)."""

    def __init__(self, keeper_paths):
        self.keeper_paths = set(keeper_paths)
        self.samples = []
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.sample, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.stop.set()
        self.thread.join()

    @staticmethod
    def status(pid):
        fields = {}
        try:
            with open(f"/proc/{pid}/status") as status:
                for line in status:
                    name, _, value = line.partition(":")
                    fields[name] = value.strip()
        except OSError:
            pass
        return fields

    def sample(self):
        while not self.stop.wait(0.1):
            keepers, parents = set(), {}
            for entry in os.listdir("/proc"):
                if not entry.isdigit():
                    continue
                try:
                    if os.readlink(f"/proc/{entry}/exe") in self.keeper_paths:
                        keepers.add(int(entry))
                except OSError:
                    pass
                parents[int(entry)] = self.status(entry)
            total = 0
            for pid, fields in parents.items():
                if pid in keepers or int(fields.get("PPid", "0")) in keepers:
                    total += int(fields.get("VmRSS", "0 kB").split()[0])
            self.samples.append(total)


def caller_load(name, callers, jobs, pause, make_job):
    """Runs `callers` threads of `jobs` jobs each; each job's (latency, peak memory)."""
    results = [[] for _ in range(callers)]
    failures = []

    def caller(index):
        try:
            for job in range(jobs):
                if job:
                    time.sleep(pause)
                results[index].append(make_job(index, job))
        except Exception as failure:  # reported below, with the load's name
            failures.append(failure)

    threads = [threading.Thread(target=caller, args=(i,)) for i in range(callers)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        raise RuntimeError(f"{name}: {failures[0]}")
    return [result for per_caller in results for result in per_caller]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--callers", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--pause", type=float, default=1.0)
    parser.add_argument("--code", default="16", choices=sorted(EXTENSIONS))
    parser.add_argument("--warm", type=int, default=60)
    parser.add_argument("--spares", type=int, default=None)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--cold", action="store_true")
    parser.add_argument("qjbconv_folder")
    parser.add_argument("document")
    options = parser.parse_args()
    extension = EXTENSIONS[options.code]
    document = os.path.abspath(options.document)
    root = tempfile.mkdtemp(prefix="callers-")
    try:
        shared = {"XDG_CACHE_HOME": os.path.join(root, "cache"),
                  "TMPDIR": os.path.join(root, "tmp")}
        for folder in shared.values():
            os.makedirs(folder)
        keeper_paths = []
        for index in range(options.callers):
            app = os.path.join(root, f"caller-{index}", "app")
            os.makedirs(app)
            os.makedirs(os.path.join(root, f"caller-{index}", "out"))
            for program in ("qjbconv", "qjbconv-keeper", "qjbconv-judge", "qjbconv-judge-packages"):
                shutil.copy2(os.path.join(options.qjbconv_folder, program), app)
            keeper_paths.append(os.path.join(app, "qjbconv-keeper"))

        def qjbconv_env(warm):
            env = dict(os.environ, **shared)
            env.pop("QJBCONV_WARM", None)
            env.pop("QJBCONV_WARM_SPARES", None)
            if warm:
                env["QJBCONV_WARM"] = str(options.warm)
                if options.spares is not None:
                    env["QJBCONV_WARM_SPARES"] = str(options.spares)
            return env

        def qjbconv_job(warm):
            env = qjbconv_env(warm)

            def job(index, number):
                app = os.path.join(root, f"caller-{index}", "app")
                output = os.path.join(root, f"caller-{index}", "out", f"{number}.{extension}")
                with open(os.path.join(app, "WORK.QJB"), "w") as work:
                    work.write(f"{document}|{output}|{options.code}|0\n")
                return run_job([os.path.join(app, "qjbconv")], env)
            return job

        def convert_to_job(index, number):
            return run_job([SOFFICE, f"-env:UserInstallation=file://{root}/profile-{index}",
                            "--headless", "--convert-to", extension, "--outdir",
                            os.path.join(root, f"caller-{index}", "out"), document],
                           dict(os.environ))

        # The profile cache is made before timing (no keeper: spares off). Each --convert-to
        # caller gets a copy of the profile template it holds, seeded as qjbconv seeds its
        # own (a profile --convert-to makes for itself costs it most of a second more).
        qjbconv_job(False)(0, "seed")
        template = glob.glob(os.path.join(shared["XDG_CACHE_HOME"], "qjbconv", "engine-*",
                                          "template"))[0]
        for index in range(options.callers):
            shutil.copytree(template, os.path.join(root, f"profile-{index}"), symlinks=True)
        loads = [("qjbconv, spares", qjbconv_job(True)), ("--convert-to", convert_to_job)]
        if options.cold:
            loads.append(("qjbconv, no spares", qjbconv_job(False)))
        measured = {name: [] for name, _ in loads}
        memory = {name: [] for name, _ in loads}
        for round_number in range(options.rounds):
            shift = round_number % len(loads)
            for name, make_job in loads[shift:] + loads[:shift]:
                with SpareMemory(keeper_paths) as spares:
                    measured[name] += caller_load(name, options.callers, options.jobs,
                                                  options.pause, make_job)
                memory[name] += spares.samples
                # Whatever keeps spares ends before the next load is timed.
                subprocess.run(["pkill", "-TERM", "-f", os.path.join(root, "caller-")],
                               check=False)
                while subprocess.run(["pgrep", "-f", os.path.join(root, "caller-")],
                                     stdout=subprocess.DEVNULL).returncode == 0:
                    time.sleep(0.05)

        reference = [t for t, _ in measured["--convert-to"]]
        print(f"{options.callers} caller(s) x {options.jobs} jobs, {options.pause} s pause, "
              f"{os.path.basename(document)} to .{extension}, {options.rounds} round(s)"
              + (f", QJBCONV_WARM_SPARES={options.spares}" if options.spares is not None else ""))
        print()
        print("| Load | Jobs | Warm | Median [ms] | p95 [ms] | Median / --convert-to's | "
              "p95 / --convert-to's | A caller's jobs together [s] | "
              "Spares' memory, peak [MiB] |")
        print("|:---|---:|---:|---:|---:|---:|---:|---:|---:|")
        for name, _ in loads:
            times = [t for t, _ in measured[name]]
            warm = sum(1 for _, peak in measured[name] if peak < WARM_LIMIT_KB)
            served = f"{warm}" if name.startswith("qjbconv, spares") else "-"
            peak = max(memory[name], default=0) / 1024
            print(f"| {name} | {len(times)} | {served} | {statistics.median(times) * 1000:.0f} | "
                  f"{percentile(times, 0.95) * 1000:.0f} | "
                  f"{statistics.median(times) / statistics.median(reference):.2f}x | "
                  f"{percentile(times, 0.95) / percentile(reference, 0.95):.2f}x | "
                  f"{sum(times) / (options.callers * options.rounds):.2f} | {peak:.0f} |")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
