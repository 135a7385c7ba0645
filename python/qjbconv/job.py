"""The job line and the private folder a call writes it in.

The converter reads `WORK.QJB` beside the name it was started by, so each call gets a
folder of its own (made by mkdtemp: mode 0700, a new name) holding a symbolic link to the
program and the job: calls at once, in threads or processes, never share a job file.
"""

import os
import shutil
import tempfile

JOB_NAME = "WORK.QJB"
PROGRAM_NAME = "qjbconv"

# Fields end with "|"; the line ends at a CR or LF; character 1 stands for a line break;
# on Linux a backslash separates folders as "/" does; a NUL ends a name for the system.
_UNTRAVELLED = {
    "|": "'|'",
    "\r": "a carriage return",
    "\n": "a line feed",
    "\0": "a NUL",
    "\x01": "character 1",
    "\\": "a backslash",
}


def full_name(name):
    """`name` from the root, as the system resolves it: `..` is left to the system, never
    taken away as text (through a link it leads elsewhere)."""
    return name if os.path.isabs(name) else os.path.join(os.getcwd(), name)


def checked_name(what, name):
    """`name` (str or path-like) from the root, or ValueError when a job line cannot carry
    it as it is."""
    name = os.fspath(name)
    if not isinstance(name, str):
        name = os.fsdecode(name)
    if not name:
        raise ValueError(f"the {what} name is empty")
    for character, shown in _UNTRAVELLED.items():
        if character in name:
            raise ValueError(f"the {what} name {name!r} holds {shown}, which a job cannot carry")
    if name != name.strip(" "):
        # The converter removes spaces around a name.
        raise ValueError(f"the {what} name {name!r} begins or ends with a space")
    try:
        name.encode("utf-8")
    except UnicodeEncodeError:
        # Bytes that are not UTF-8 would be read as Windows-1252, another name.
        raise ValueError(f"the {what} name {name!r} is not valid UTF-8") from None
    return full_name(name)


def checked_code(code):
    """Word's save-format code as the job writes it; the converter judges its value."""
    if isinstance(code, bool) or not isinstance(code, int):
        raise TypeError(f"the format code must be an int, not {type(code).__name__}")
    return str(code)


def job_line(source, target, code):
    return f"{source}|{target}|{code}|0\r\n".encode("utf-8")


def make_folder(program, line):
    """A new private folder holding a link to `program` (from the root) and the job;
    returns (folder, link). The job is written whole under another name and renamed in,
    so the converter never reads half a job."""
    folder = tempfile.mkdtemp(prefix="qjbconv-call-")
    try:
        link = os.path.join(folder, PROGRAM_NAME)
        os.symlink(program, link)
        descriptor, written = tempfile.mkstemp(dir=folder, prefix=".job-")
        with os.fdopen(descriptor, "wb") as job:
            job.write(line)
        os.rename(written, os.path.join(folder, JOB_NAME))
    except BaseException:
        remove_folder(folder)
        raise
    return folder, link


def remove_folder(folder):
    shutil.rmtree(folder, ignore_errors=True)
