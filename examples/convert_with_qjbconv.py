#!/usr/bin/env python3
"""Converts one document with qjbconv, as a careful calling application would.

    python3 convert_with_qjbconv.py PROGRAM INPUT OUTPUT CODE [PATIENCE]

PROGRAM is the converter, or a symbolic link to it, in a folder the application owns: the
job file is written beside that name. CODE is Word's save-format code (16 DOCX, 17 PDF,
23 ODT, 6 RTF, 0 DOC). PATIENCE is how many seconds to wait for a folder that holds
another caller's job (default 60).

Exit status: 0 converted; 2 not converted; 1 a failure the converter did not handle, or a
job that could not be written; 128+N the converter was stopped by signal N; 75 the folder
stayed busy; 64 a wrong call or a name a job cannot hold; 127 the converter cannot be
started. It prints `converted: OUTPUT` on standard output, or why not on standard error
(a `waiting:` line first while the folder is busy).
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

JOB_NAME = "WORK.QJB"
BUSY = 75  # EX_TEMPFAIL: try again later
USAGE = 64  # EX_USAGE


def full_name(name):
    """The name from the root, as the system resolves it: `..` is left to the system,
    never taken away as text (through a link it leads elsewhere)."""
    return name if os.path.isabs(name) else os.path.join(os.getcwd(), name)


def unwritable(name):
    """Why `name` cannot stand in a job line, or None: fields end with "|", the line ends
    at a line break, character 1 stands for a line break, spaces at either end are
    removed, and on Linux a backslash separates folders as "/" does."""
    if any(c in name for c in "|\r\n\x01\\"):
        return "it holds '|', a line break, character 1 or a backslash"
    if name != name.strip(" "):
        return "it begins or ends with a space"
    return None


def claim_job_file(folder, line, patience):
    """Puts the job into the folder's job file once no other caller's job is there.

    The job is written whole under a name of our own, then linked as the job file: link()
    makes the name only where none is, so two callers never write into one job file,
    somebody else's job is never overwritten, and the converter never finds a half-written
    job. Returns our own name, which keeps the job file's identity while it exists, or
    None when the folder stayed busy for `patience` seconds.
    """
    job = os.path.join(folder, JOB_NAME)
    descriptor, ours = tempfile.mkstemp(dir=folder, prefix=".WORK.QJB.")
    try:
        with os.fdopen(descriptor, "wb") as job_file:
            # One line, fields ending with "|", ended by CR LF; UTF-8 for names beyond ASCII.
            job_file.write(line.encode("utf-8"))
        waited_since = None
        while True:
            try:
                os.link(ours, job)
                return ours
            except FileExistsError:
                pass
            if waited_since is None:
                waited_since = time.monotonic()
                print(f"waiting: {job} holds another caller's job", file=sys.stderr, flush=True)
            elif time.monotonic() - waited_since > patience:
                os.unlink(ours)
                return None
            # Nothing portable tells when another caller's job goes: look again soon.
            time.sleep(0.2)
    except BaseException:
        os.unlink(ours)
        raise


def free_the_folder(folder, ours):
    """Removes the job file if it is still ours (the converter keeps a job it could not read
    at all, or was stopped in), then our own name."""
    job = os.path.join(folder, JOB_NAME)
    try:
        if os.path.samestat(os.lstat(job), os.lstat(ours)):
            os.unlink(job)
    except FileNotFoundError:
        pass
    os.unlink(ours)


def run_converter(program):
    """Runs the converter to its end; a stop signal for us goes to it too, and we still wait
    for it, so that what it keeps can be cleared. Its status (128+N for signal N), and its
    report."""
    # Watched for before the converter starts: one that comes while it starts is passed
    # on as soon as it has.
    converter, early = None, []
    def pass_on(number, _frame):
        if converter is None:
            early.append(number)
        else:
            converter.send_signal(number)
    previous = {number: signal.signal(number, pass_on)
                for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)}
    try:
        # No arguments, nothing to read; its report comes on standard error.
        converter = subprocess.Popen([program], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        for number in early:
            converter.send_signal(number)
        _, report = converter.communicate()
    finally:
        for number, handler in previous.items():
            signal.signal(number, handler)
    status = converter.returncode
    return (128 - status if status < 0 else status), report.decode("utf-8", "replace").strip()


def main(arguments):
    if len(arguments) not in (4, 5):
        print("usage: convert_with_qjbconv.py PROGRAM INPUT OUTPUT CODE [PATIENCE]",
              file=sys.stderr)
        return USAGE
    program, source, target, code = arguments[:4]
    try:
        patience = float(arguments[4]) if len(arguments) == 5 else 60.0
    except ValueError:
        print(f"not a number of seconds: {arguments[4]}", file=sys.stderr)
        return USAGE
    # The converter reads the job beside the name it is started by: that name's folder.
    # A name without a folder is one in the working folder, not one found on the PATH.
    if os.sep not in program:
        program = os.path.join(os.curdir, program)
    folder = os.path.dirname(program)
    source, target = full_name(source), full_name(target)
    for name in (source, target):
        why = unwritable(name)
        if why:
            print(f"cannot convert {source}: the name {name} cannot be written in a job: {why}",
                  file=sys.stderr)
            return USAGE
    line = f"{source}|{target}|{code}|0\r\n"

    try:
        ours = claim_job_file(folder, line, patience)
    except (OSError, UnicodeError) as error:
        print(f"not converted: cannot write the job in {folder}: {error}", file=sys.stderr)
        return 1
    if ours is None:
        print(f"not converted: {os.path.join(folder, JOB_NAME)} stayed busy for {patience:g} s",
              file=sys.stderr)
        return BUSY
    try:
        status, report = run_converter(program)
    except OSError as error:
        print(f"not converted: cannot start {program}: {error.strerror}", file=sys.stderr)
        return 127
    finally:
        free_the_folder(folder, ours)

    if status == 0 and os.path.isfile(target):
        print(f"converted: {target}")
        return 0
    if status == 0:
        print(f"not converted: the converter found no job in {folder}", file=sys.stderr)
        return 1
    if status >= 128:
        print(f"not converted: the converter was stopped by signal {status - 128}",
              file=sys.stderr)
    else:
        print(f"not converted (status {status}): {report or 'no report'}", file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
