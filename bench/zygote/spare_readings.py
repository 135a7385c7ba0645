#!/usr/bin/env python3
"""What a spare forked from the zygote costs until it is ready and holds while it waits:
its processor time (from /proc/<child>/stat, counted from its fork) once the keeper offers
it ready, and once its further warm-up is done too, and its own memory (/proc/<child>/smaps_rollup), for
ROUNDS spares one after another (each claimed by a run before the next is read).

Usage: python3 bench/zygote/spare_readings.py BUILD_FOLDER [ROUNDS]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

PROGRAMS = ("qjbconv", "qjbconv-keeper", "qjbconv-zygote", "qjbconv-judge",
            "qjbconv-judge-packages")


def cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read()
    except OSError:
        return b""


def ppid(pid):
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


def children_of_zygote(work):
    zygotes = [int(p) for p in os.listdir("/proc") if p.isdigit()
               and b"qjbconv-zygote" in cmdline(p) and work.encode() in cmdline(p)]
    return [p for p in zygotes if ppid(p) in zygotes]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def private_mb(pid):
    total = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Private_"):
                total += int(line.split()[1])
    return total / 1024


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    work = tempfile.mkdtemp(prefix="qjbconv-spare-readings-")
    app = os.path.join(work, "app")
    os.makedirs(app)
    os.makedirs(os.path.join(work, "tmp"))
    for program in PROGRAMS:
        shutil.copy(os.path.join(build, program), app)
    env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"),
               TMPDIR=os.path.join(work, "tmp"), QJBCONV_WARM="120")
    sample = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "samples",
                                          "sample.rtf"))
    shelf = os.path.join(work, "cache", "qjbconv", "spares")

    def run(i):
        with open(os.path.join(app, "WORK.QJB"), "w", newline="") as f:
            f.write(f"{sample}|{os.path.join(work, f'{i}.docx')}|16|0\r\n")
        subprocess.run([os.path.join(app, "qjbconv")], env=env, check=True)
    try:
        run(0)
        for i in range(1, rounds + 1):
            give_up = time.monotonic() + 120
            child = None
            while time.monotonic() < give_up:
                ready = os.path.isdir(shelf) and any(n.startswith("ready-") for n in os.listdir(shelf))
                found = children_of_zygote(work)
                # Its further warm-up waits 3 s after it is offered ready.
                if ready and found:
                    child = found[0]
                    break
                time.sleep(0.05)
            if child is None:
                print("no ready spare from the zygote")
                return 1
            at_ready = cpu_seconds(child), private_mb(child)
            time.sleep(3.5)  # past the 3 s after which a ready spare warms further
            while any(os.path.isdir(os.path.join(r, "warm")) for r, _, _ in os.walk(os.path.join(work, "tmp"))):
                time.sleep(0.05)
            print(f"spare {i}: ready after {at_ready[0]:.2f} s of processor, holding "
                  f"{at_ready[1]:.0f} MB of its own; done warming after {cpu_seconds(child):.2f} s, "
                  f"holding {private_mb(child):.0f} MB")
            run(i)
    finally:
        for pid in [int(p) for p in os.listdir("/proc") if p.isdigit() and work.encode() in cmdline(p)]:
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
