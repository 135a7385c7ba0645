"""What the module's tests share: a folder of their own that calls make their private
folders in, and the stand-in converter's FIFOs."""

import os
import select
import signal
import shutil
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
STAND_IN = os.path.join(HERE, "stand_in_converter.sh")
# A state a test waits for comes within this, even on a loaded machine.
STATE_BOUND_SECONDS = 120


class CallsTestCase(unittest.TestCase):
    """Each test gets a working folder; the module's private folders are made in
    `self.calls` (tempfile's folder), so that what a call leaves shows there."""

    def setUp(self):
        self.work = os.path.realpath(tempfile.mkdtemp(prefix="qjbconv-python-test-"))
        self.addCleanup(shutil.rmtree, self.work, True)
        self.calls = os.path.join(self.work, "calls")
        os.mkdir(self.calls)
        saved = tempfile.tempdir
        tempfile.tempdir = self.calls
        self.addCleanup(setattr, tempfile, "tempdir", saved)

    def assertNothingLeft(self):
        self.assertEqual(os.listdir(self.calls), [], "a private folder was left")

    def path(self, name):
        return os.path.join(self.work, name)


class HeldStandIn:
    """The FIFOs a stand-in that holds (STAND_IN_HOLD) is told of: the test opens the hold
    for reading first, so the stand-in's open for writing never waits."""

    def __init__(self, folder):
        folder = tempfile.mkdtemp(dir=folder)
        self.pid = None
        self.hold = os.path.join(folder, "hold")
        self.block = os.path.join(folder, "block")
        os.mkfifo(self.hold)
        os.mkfifo(self.block)
        self.reader = os.open(self.hold, os.O_RDONLY | os.O_NONBLOCK)

    def environment(self, ignore_term=False):
        return {**os.environ, "STAND_IN_HOLD": self.hold, "STAND_IN_BLOCK": self.block,
                "STAND_IN_IGNORE_TERM": "1" if ignore_term else ""}

    def _read(self):
        # Until a writer first opens the FIFO, select waits; after the last one closed
        # it, a read gives nothing.
        ready, _, _ = select.select([self.reader], [], [], STATE_BOUND_SECONDS)
        if not ready:
            raise AssertionError(f"the stand-in did nothing within {STATE_BOUND_SECONDS} s")
        return os.read(self.reader, 64)

    def wait_started(self):
        """Waits until the stand-in says it runs."""
        said = self._read()
        if not said.startswith(b"started "):
            raise AssertionError(f"the stand-in ended without running: {said!r}")
        self.pid = int(said.split()[1])

    def wait_ended(self):
        """Waits until no process holds the FIFO: the stand-in has ended."""
        while self._read():
            pass
        self.pid = None

    def close(self):
        """Ends a stand-in a failed test left running, and the FIFOs."""
        if self.pid is not None:
            os.kill(self.pid, signal.SIGKILL)
        os.close(self.reader)
        os.unlink(self.hold)
        os.unlink(self.block)

    def has_run(self):
        """After the stand-in's caller has waited for it: whether it ran as far as the
        hold (it said "started"), without waiting."""
        ready, _, _ = select.select([self.reader], [], [], 0)
        return bool(ready) and os.read(self.reader, 64).startswith(b"started ")
