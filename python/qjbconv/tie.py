"""Started in the converter's place, as `python -I -S tie.py CALLER LC_CTYPE PROGRAM`: ties
the process to its caller's life, then becomes the converter.

The kernel sends SIGTERM to the process when the thread that started it ends, which the
calling thread only does with its process, as it waits for the converter; a caller that
ended before the tie was made is seen in the parent's pid, so no converter outlives its
caller unseen. SIGTERM, as the converter takes it, ends its run cleanly: the engine taken
down, nothing it made left. Tying in the child after fork with a preexec_fn is not safe in
a threaded caller; here it runs in a program of its own.

CALLER is the caller's pid; LC_CTYPE is "-" when the caller's environment for the
converter had none, or "=" and its value, as this interpreter may set the variable while
it starts (a C locale is coerced to C.UTF-8) and the converter must get the environment
the caller gave.
"""

import os
import signal
import sys

PR_SET_PDEATHSIG = 1


def tie_to_caller():
    try:
        import ctypes

        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
    except (ImportError, OSError, AttributeError):
        pass  # no tie where the system offers none: the converter's own time bound holds


def main(caller, ctype, program):
    # Until the exec, a stop ends this process as it would end the converter.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    tie_to_caller()
    if os.getppid() != int(caller):
        os.kill(os.getpid(), signal.SIGTERM)
        os._exit(128 + signal.SIGTERM)
    environment = dict(os.environ)
    if ctype == "-":
        environment.pop("LC_CTYPE", None)
    else:
        environment["LC_CTYPE"] = ctype[1:]
    # What this interpreter ignores for itself, the converter sets up as it needs.
    for number in (signal.SIGPIPE, signal.SIGXFSZ):
        signal.signal(number, signal.SIG_DFL)
    try:
        os.execve(program, [program], environment)
    except OSError as error:
        sys.stderr.write(f"qjbconv: cannot start {program}: {error.strerror}\n")
        sys.stderr.flush()
        os._exit(127)


if __name__ == "__main__":
    main(*sys.argv[1:])
