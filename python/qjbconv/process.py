"""Starting the converter, waiting for it, and ending it when the caller cannot wait."""

import os
import signal
import subprocess
import sys
import tempfile

from .errors import Report, TimedOut, error_for

# How long a converter asked to stop (SIGTERM) has to take its engine down before it is
# killed.
GRACE_SECONDS = 10.0
# Of its standard error, only this much is read: it says one line, and warnings before it.
REPORT_BYTES = 256 * 1024

_TIE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tie.py")


def _command(link, environment):
    if not sys.executable:
        return [link]  # embedded without an interpreter to run: started untied
    ctype = environment.get("LC_CTYPE")
    return [sys.executable, "-I", "-S", _TIE, str(os.getpid()),
            "-" if ctype is None else "=" + ctype, link]


def end(process):
    """Asks the converter to stop, kills it after the grace, and waits for it."""
    try:
        process.send_signal(signal.SIGTERM)
        process.wait(GRACE_SECONDS)
    except subprocess.TimeoutExpired:
        pass
    finally:
        if process.returncode is None:
            process.kill()
            process.wait()


def status_of(returncode):
    """128 + N for a process ended by signal N, as a shell tells it."""
    return 128 - returncode if returncode < 0 else returncode


def run(link, folder, env, timeout):
    """Runs the converter started as `link`; returns its Report on status 0, raises the
    exception of its status otherwise, or TimedOut."""
    environment = os.environ if env is None else env
    # Standard error goes to an unnamed file, not a pipe: a process the converter leaves
    # running (the keeper of warm spares) can hold it without holding us.
    with tempfile.TemporaryFile(dir=folder) as report:
        process, timed_out = None, False
        try:
            process = subprocess.Popen(
                _command(link, environment), env=environment, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=report)
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            timed_out = True
        finally:
            # Out of time, or the caller interrupted (KeyboardInterrupt): so is the run.
            if process is not None and process.returncode is None:
                end(process)
        report.seek(0)
        said = Report(report.read(REPORT_BYTES).decode("utf-8", "replace"))
    status = status_of(process.returncode)
    if timed_out:
        raise TimedOut(f"the converter did not end within {timeout} s"
                       + (f" ({said.line})" if said.line else ""), status, timeout, said)
    if status != 0:
        raise error_for(status, said)
    return said
