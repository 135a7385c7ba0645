#!/usr/bin/env python3
"""Jobs a minute with callers back to back: `soffice --convert-to`, qjbconv cold, qjbconv
with spares of engines of its own, and qjbconv with spares forked from the zygote, side by
side in one run. Run it pinned, so that every process it starts is pinned too:

  taskset -c 0,1 python3 bench/zygote/saturation.py BUILD_FOLDER [DOCUMENT] \
      [--callers 4] [--seconds 60] [--spares 4]

Each caller converts DOCUMENT (default samples/sample.rtf) to DOCX again and again, each
in a folder of its own (soffice with a profile of its own, as two cannot share one).
"""
import argparse
import os
import shutil
import subprocess
import tempfile
import threading
import time

PROGRAMS = ("qjbconv", "qjbconv-keeper", "qjbconv-judge", "qjbconv-judge-packages")


def soffice_caller(work, document, index):
    profile = os.path.join(work, f"profile-{index}")
    out = os.path.join(work, f"out-{index}")
    os.makedirs(out, exist_ok=True)
    command = ["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
               "--convert-to", "docx", "--outdir", out, document]
    subprocess.run(command, capture_output=True)  # the profile is made before timing
    return lambda: subprocess.run(command, capture_output=True).returncode == 0


def qjbconv_caller(work, build, document, index, env, with_zygote):
    app = os.path.join(work, f"app-{index}")
    os.makedirs(app, exist_ok=True)
    for program in PROGRAMS + (("qjbconv-zygote",) if with_zygote else ()):
        shutil.copy(os.path.join(build, program), app)
    output = os.path.join(work, f"out-{index}.docx")
    job = os.path.join(app, "WORK.QJB")

    def one():
        with open(job, "w", newline="") as f:
            f.write(f"{document}|{output}|16|0\r\n")
        return subprocess.run([os.path.join(app, "qjbconv")], env=env,
                              capture_output=True).returncode == 0
    return one


def saturate(callers, seconds):
    done = [0] * len(callers)
    failed = [0] * len(callers)
    end = time.monotonic() + seconds

    def loop(i):
        while time.monotonic() < end:
            if callers[i]():
                done[i] += 1
            else:
                failed[i] += 1
    threads = [threading.Thread(target=loop, args=(i,)) for i in range(len(callers))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return sum(done) * 60.0 / seconds, sum(failed)


def wait_for_spares(cache, count, limit=120):
    shelf = os.path.join(cache, "qjbconv", "spares")
    give_up = time.monotonic() + limit
    while time.monotonic() < give_up:
        ready = [n for n in os.listdir(shelf) if n.startswith("ready-")] if os.path.isdir(shelf) else []
        if len(ready) >= count:
            return
        time.sleep(0.1)


def keeper_pids(work):
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if f.read().split(b"\0")[0].startswith(work.encode() + b"/"):
                    found.append(int(pid))
        except OSError:
            pass
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("document", nargs="?", default="samples/sample.rtf")
    parser.add_argument("--callers", type=int, default=4)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--spares", type=int, default=4)
    args = parser.parse_args()
    build, document = os.path.abspath(args.build), os.path.abspath(args.document)
    print(f"cores {sorted(os.sched_getaffinity(0))}, {args.callers} callers, {args.seconds} s each")
    for name in ("soffice --convert-to", "qjbconv cold", "qjbconv, spares of their own",
                 "qjbconv, spares from the zygote"):
        work = tempfile.mkdtemp(prefix="qjbconv-saturation-")
        try:
            env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"),
                       TMPDIR=os.path.join(work, "tmp"))
            os.makedirs(env["TMPDIR"])
            warm = "spares" in name
            if warm:
                env.update(QJBCONV_WARM="600", QJBCONV_WARM_SPARES=str(args.spares))
            else:
                env.pop("QJBCONV_WARM", None)
            if name.startswith("soffice"):
                callers = [soffice_caller(work, document, i) for i in range(args.callers)]
            else:
                callers = [qjbconv_caller(work, build, document, i, env, "zygote" in name)
                           for i in range(args.callers)]
                callers[0]()  # the profile, and the keeper where spares are on
                if warm:
                    wait_for_spares(env["XDG_CACHE_HOME"], args.spares)
            rate, failed = saturate(callers, args.seconds)
            print(f"{name:36} {rate:7.0f} jobs/min" + (f" ({failed} failed)" if failed else ""))
        finally:
            for pid in keeper_pids(work):
                try:
                    os.kill(pid, 9)
                except OSError:
                    pass
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
