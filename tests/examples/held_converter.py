#!/usr/bin/env python3
"""Stands in for the converter in the examples' test, in the converter's folder, so that an
example is stopped while its converter runs whatever the machine's load: it blocks the
stop signals, says that it has started (a line on the pipe QJBCONV_TEST_STARTED names),
waits for the signal its caller passes on, and then becomes the converter (the "qjbconv"
beside it) with that signal pending still: a blocked signal outlives exec, so the
converter takes it as soon as it watches for one."""
import os
import signal
import sys

stops = {signal.SIGTERM, signal.SIGINT, signal.SIGHUP}
signal.pthread_sigmask(signal.SIG_BLOCK, stops)
with open(os.environ["QJBCONV_TEST_STARTED"], "w") as started:
    started.write("started\n")
received = signal.sigwait(stops)
os.kill(os.getpid(), received)  # pending again, while blocked
converter = os.path.join(os.path.dirname(sys.argv[0]), "qjbconv")
os.execv(converter, [converter])
