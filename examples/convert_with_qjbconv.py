#!/usr/bin/env python3
"""Converts one document with qjbconv, as a careful calling application would.

    python3 convert_with_qjbconv.py PROGRAM INPUT OUTPUT CODE [PATIENCE]

PROGRAM is the converter, or a symbolic link to it, in a folder the application owns: the
job file is written beside that name. CODE is Word's save-format code (16 DOCX, 17 PDF,
23 ODT, 6 RTF, 0 DOC). PATIENCE is how many seconds to wait for a folder that holds
another caller's job (default 60).

Exit status: the converter's own (0 converted, 1 a failure it did not handle, 2 not
converted, 128+N stopped by signal N), or 75 when the folder stayed busy. What happened
is printed in one line: on standard output when converted, on standard error otherwise.
"""

import os
import subprocess
import sys
import time

JOB_NAME = "WORK.QJB"
BUSY = 75  # EX_TEMPFAIL: try again later


def claim_job_file(job, line, patience):
    """Writes the job into `job`, made anew, once no other caller's job is there.

    Returns the job file, open, or None when the folder stayed busy for `patience`
    seconds. O_EXCL makes the file only where none is: two callers never write into one
    job file, and a job of somebody else's is never overwritten.
    """
    waited_since = None
    while True:
        try:
            descriptor = os.open(job, os.O_RDWR | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
        except FileExistsError:
            if waited_since is None:
                waited_since = time.monotonic()
                print(f"waiting: {job} holds another caller's job", file=sys.stderr, flush=True)
            elif time.monotonic() - waited_since > patience:
                return None
            time.sleep(0.2)
            continue
        job_file = os.fdopen(descriptor, "r+b")
        # One line, fields ending with "|", ended by CR LF; UTF-8 for names beyond ASCII.
        job_file.write(line.encode("utf-8"))
        job_file.flush()
        return job_file


def remove_if_ours(job, ours):
    """Frees the folder of our own job, which the converter keeps when it could not read
    it at all or was stopped. `ours` is held open, so no other file can have its number."""
    try:
        status = os.lstat(job)
    except FileNotFoundError:
        return
    mine = os.fstat(ours.fileno())
    if (status.st_dev, status.st_ino) == (mine.st_dev, mine.st_ino):
        os.unlink(job)


def main(arguments):
    if len(arguments) not in (4, 5):
        print("usage: convert_with_qjbconv.py PROGRAM INPUT OUTPUT CODE [PATIENCE]",
              file=sys.stderr)
        return 64
    program, source, target, code = arguments[:4]
    patience = float(arguments[4]) if len(arguments) == 5 else 60.0
    # The converter reads the job beside the name it is started by: that name's folder.
    job = os.path.join(os.path.dirname(os.path.abspath(program)), JOB_NAME)
    # Full names: the converter does not run in the caller's working folder.
    line = f"{os.path.abspath(source)}|{os.path.abspath(target)}|{code}|0\r\n"
    if "\r" in line[:-2] or "\n" in line[:-2] or "|" in source + target:
        print(f"cannot convert {source}: a name with a line break or '|'", file=sys.stderr)
        return 64

    try:
        ours = claim_job_file(job, line, patience)
    except OSError as error:
        print(f"not converted: cannot write {job}: {error.strerror}", file=sys.stderr)
        return 1
    if ours is None:
        print(f"not converted: {job} stayed busy for {patience:g} s", file=sys.stderr)
        return BUSY
    with ours:
        # No arguments, nothing to read; its one line of report comes on standard error.
        # It gets none of our descriptors (close_fds).
        try:
            finished = subprocess.run([program], stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        except OSError as error:
            remove_if_ours(job, ours)
            print(f"not converted: cannot start {program}: {error.strerror}", file=sys.stderr)
            return 127
        if finished.returncode not in (0, 2):
            remove_if_ours(job, ours)
    report = finished.stderr.decode("utf-8", "replace").strip()
    status = finished.returncode
    if status < 0:  # Python's way of saying "ended by a signal"
        status = 128 - status
    if status == 0 and os.path.isfile(target):
        print(f"converted: {os.path.abspath(target)}")
        return 0
    if status == 0:
        print(f"not converted: the converter found no job in {job}", file=sys.stderr)
        return 1
    if status >= 128:
        print(f"not converted: the converter was stopped by signal {status - 128}",
              file=sys.stderr)
    else:
        print(f"not converted (status {status}): {report or 'no report'}", file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
