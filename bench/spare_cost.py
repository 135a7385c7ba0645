#!/usr/bin/env python3
"""Processor time of a spare until it is ready, beside that of a whole cold run, from a
build tree. For each round: a cold run of DOCUMENT to CODE (the run and every child it
waited for), then a spare prepared by a keeper for a user whose last saves were in CODE:
the keeper's and its engine's processor time from the keeper's start to the spare's
ready mark (looked for every 5 ms, so an upper bound by up to that much work).

Usage: spare_cost.py BUILD DOCUMENT CODE [ROUNDS]"""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TICK = os.sysconf("SC_CLK_TCK")


def job(app, document, output, code):
    with open(os.path.join(app, "WORK.QJB"), "w", newline="") as job_file:
        job_file.write("%s|%s|%s|0\r\n" % (document, output, code))


def cpu_of_tree(root):
    """Processor seconds of `root` and of every living process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append((int(entry), fields))
    total, waiting = 0.0, [root]
    try:
        with open("/proc/%d/stat" % root) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        total += (int(fields[11]) + int(fields[12])) / TICK
    except OSError:
        return 0.0
    while waiting:
        for pid, fields in children.get(waiting.pop(), []):
            total += (int(fields[11]) + int(fields[12]) + int(fields[13]) + int(fields[14])) / TICK
            waiting.append(pid)
    return total


def main():
    build, document, code = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    work = tempfile.mkdtemp()
    app = os.path.join(work, "app")
    os.makedirs(app)
    for program in ("qjbconv", "qjbconv-keeper", "qjbconv-judge", "qjbconv-judge-packages"):
        shutil.copy(os.path.join(build, program), app)
    cache = os.path.join(work, "cache")
    os.makedirs(cache)
    environment = dict(os.environ, XDG_CACHE_HOME=cache)
    environment.pop("QJBCONV_WARM", None)
    output = os.path.join(work, "out")
    # The profile is made once, by a first run, as for any user.
    job(app, document, output, code)
    subprocess.run([os.path.join(app, "qjbconv")], env=environment, check=True)
    colds, spares = [], []
    shelf = os.path.join(cache, "qjbconv", "spares")
    for _ in range(rounds):
        job(app, document, output, code)
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run([os.path.join(app, "qjbconv")], env=environment, check=True)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        colds.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)

        warm = dict(environment, QJBCONV_WARM="60")
        os.makedirs(shelf, mode=0o700, exist_ok=True)
        # What the runs' saves left on the shelf: CODE only.
        with open(os.path.join(shelf, "recent-saves"), "wb") as saves:
            saves.write(bytes([int(code)]))
        keeper = subprocess.Popen([os.path.join(app, "qjbconv-keeper")], env=warm)
        cost = 0.0
        while keeper.poll() is None:
            sample = cpu_of_tree(keeper.pid)
            if any(name.startswith("ready-") for name in os.listdir(shelf)):
                cost = sample
                break
            time.sleep(0.005)
        spares.append(cost)
        keeper.terminate()
        keeper.wait()
    print("cold run of %s to %s: median %.3f s (%s)" % (
        os.path.basename(document), code, statistics.median(colds),
        ", ".join("%.3f" % c for c in colds)))
    print("spare until ready: median %.3f s (%s)" % (
        statistics.median(spares), ", ".join("%.3f" % c for c in spares)))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
