#!/usr/bin/env python3
"""Processes of the same user that a keeper of warm spares must withstand, tried against a
real keeper of a built tree: a hoarder of claims, a peer that reads no answer, every lock
file of the shelf held, and a keeper out of descriptors. Prints what each came to.

Usage: python3 bench/hostile_peers.py [BUILD_FOLDER]   (default build/release; needs
prlimit, from util-linux). Everything it starts lives in a temporary folder of its own and
is ended at its end."""
import fcntl, os, shutil, socket, struct, subprocess, sys, tempfile, time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
root = tempfile.mkdtemp(prefix="hostile-peers-")
app = os.path.join(root, "app")
os.mkdir(app)
for name in ("qjbconv", "qjbconv-judge", "qjbconv-judge-packages", "qjbconv-keeper"):
    shutil.copy(os.path.join(build, name), app)
env = dict(os.environ, XDG_CACHE_HOME=os.path.join(root, "cache"),
           TMPDIR=os.path.join(root, "tmp"), QJBCONV_WARM="60", QJBCONV_WARM_SPARES="2")
os.makedirs(env["TMPDIR"])
os.makedirs(env["XDG_CACHE_HOME"], mode=0o700)
sample = os.path.abspath("samples/sample.rtf")
shelf = os.path.join(env["XDG_CACHE_HOME"], "qjbconv", "spares")


def run(output, extra=None):
    """One job; its status, seconds and line."""
    with open(os.path.join(app, "WORK.QJB"), "w") as job:
        job.write(f"{sample}|{os.path.join(root, output)}|16|0\r\n")
    start = time.monotonic()
    done = subprocess.run([os.path.join(app, "qjbconv")], env=dict(env, **(extra or {})),
                          capture_output=True, text=True, timeout=300)
    return done.returncode, time.monotonic() - start, done.stderr.strip()


def keepers():
    found = subprocess.run(["pgrep", "-f", "^" + os.path.join(app, "qjbconv-keeper")],
                           capture_output=True, text=True).stdout
    return [int(pid) for pid in found.split()]


def engines():
    """The keeper's engines: its descendants that run soffice.bin."""
    children = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            stat = open(f"/proc/{pid}/stat").read()
            children.setdefault(int(stat[stat.rfind(")") + 2:].split()[1]), []).append(int(pid))
        except OSError:
            pass
    count, todo = 0, keepers()
    while todo:
        for child in children.get(todo.pop(), []):
            try:
                count += b"soffice.bin" in open(f"/proc/{child}/cmdline", "rb").read()
            except OSError:
                pass
            todo.append(child)
    return count


def offered(prefix):
    try:
        return [name for name in os.listdir(shelf) if name.startswith(prefix)]
    except FileNotFoundError:
        return []


def await_ready(count, limit=120):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if len(offered("ready-")) >= count:
            return True
        time.sleep(0.05)
    return False


def claim():
    """Claims a spare as a run does and takes its handover; the connection, or None."""
    for name in offered("ready-") + offered("warming-"):
        claimed = os.path.join(shelf, "claimed-" + name.split("-", 1)[1])
        try:
            os.rename(os.path.join(shelf, name), claimed)
        except OSError:
            continue
        peer = socket.socket(socket.AF_UNIX)
        try:
            peer.connect(claimed)
            peer.settimeout(5)
            length = struct.unpack("I", peer.recv(4, socket.MSG_WAITALL))[0]
            peer.recv(length, socket.MSG_WAITALL)
            return peer
        except OSError:
            peer.close()
        finally:
            try:
                os.unlink(claimed)
            except OSError:
                pass
    return None


def closed(peer):
    try:
        return peer.recv(1, socket.MSG_DONTWAIT) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


def processor_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read()
    fields = fields[fields.rfind(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


try:
    print("first run (cold, leaves the keeper): status %d in %.2f s" % run("a.docx")[:2])
    await_ready(2)
    print("next run (warm): status %d in %.3f s" % run("b.docx")[:2])
    await_ready(2)

    hoard, most, end = [], 0, time.monotonic() + 8
    while time.monotonic() < end:
        taken = claim()
        if taken:
            hoard.append(taken)
        most = max(most, engines())
        time.sleep(0.02)
    print(f"hoarder: {len(hoard)} claims in 8 s, at most {most} engines at once")
    hoarded = time.monotonic()
    while not all(map(closed, hoard)) and time.monotonic() - hoarded < 60:
        time.sleep(0.1)
    print("silent claims let go %.1f s after the hoarding: %s" %
          (time.monotonic() - hoarded, all(map(closed, hoard))))
    for peer in hoard:
        peer.close()
    await_ready(2)

    greedy = claim()
    greedy.setblocking(False)
    request = (b"request=open\nname=" + b"a.rtf".hex().encode() + b"\noriginal=" +
               b"/x/a.rtf".hex().encode() + b"\npassword=\n")
    unread = 0
    try:
        while unread < 100000:
            greedy.send(struct.pack("I", len(request)) + request)
            unread += 1
    except BlockingIOError:
        pass
    print("a run beside a peer that reads none of %d answers: status %d in %.3f s" %
          ((unread,) + run("c.docx")[:2]))
    greedy.close()
    await_ready(2)

    # Each lock file the keeper does not hold itself (it holds keeper.lock as it runs).
    held = []
    for name in ("keeper.lock", "recent-saves", "runs.lock"):
        lock = open(os.path.join(shelf, name), "a+")
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            held.append(lock)
        except BlockingIOError:
            lock.close()
    print("a run with %d shelf locks held, QJBCONV_TIMEOUT=10: status %d in %.3f s" %
          ((len(held),) + run("d.docx", {"QJBCONV_TIMEOUT": "10"})[:2]))
    for lock in held:
        lock.close()
    await_ready(2)

    keeper = keepers()[0]
    open_now = {int(fd) for fd in os.listdir(f"/proc/{keeper}/fd")}
    lowest_free = next(fd for fd in range(1 << 20) if fd not in open_now)
    subprocess.run(["prlimit", f"--pid={keeper}", f"--nofile={lowest_free}:"], check=True)
    before = processor_seconds(keeper)
    status, took, _ = run("e.docx")
    time.sleep(3)
    print("a run beside a keeper out of descriptors: status %d in %.2f s; the keeper used "
          "%.2f s of processor in %.1f s" % (status, took, processor_seconds(keeper) - before,
                                              took + 3))
    subprocess.run(["prlimit", f"--pid={keeper}", "--nofile=1024:"], check=True)
    time.sleep(1.5)
    print("and once it has descriptors again: status %d in %.3f s" % run("f.docx")[:2])
finally:
    for pid in keepers():
        os.kill(pid, 15)
    time.sleep(1)
    shutil.rmtree(root, ignore_errors=True)
