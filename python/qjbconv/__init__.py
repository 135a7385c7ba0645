"""Converting documents with qjbconv from Python.

    import qjbconv
    qjbconv.convert("letter.rtf", "letter.pdf", 17)

Any number of threads and processes may call `convert` at once: each call has a private
folder of its own with a link to the program and its job, removed when the call returns.
"""

import logging
import os

from .errors import Error, JobFailed, NotConverted, Stopped, TimedOut
from .job import checked_code, checked_name, job_line, make_folder, remove_folder
from .program import chosen_program
from .process import run

__all__ = ["convert", "Error", "JobFailed", "NotConverted", "Stopped", "TimedOut"]

_log = logging.getLogger("qjbconv")


def convert(input, output, code, program=None, timeout=None, env=None):
    """Converts `input` to `output` in Word's save-format `code` (16 DOCX, 17 PDF, 23 ODT,
    6 RTF, 0 DOC...) and returns the output's name from the root.

    Relative names are taken from the working folder. `program` is the converter (when
    None, the one qjbconv.program.chosen_program finds). `timeout`, in seconds, bounds the
    wait; when it runs out the converter is ended and TimedOut raised. `env` is the whole
    environment of the converter (None: the caller's), e.g.
    `{**os.environ, "QJBCONV_TIMEOUT": "60"}`.

    Raises ValueError for a name a job line cannot carry (with `|`, a CR, a LF, a NUL,
    character 1, a backslash, or spaces at either end), before anything runs;
    FileNotFoundError when there is no converter; JobFailed (status 1), NotConverted
    (status 2), Stopped (a signal) or TimedOut, each with the converter's line. Of a
    conversion that succeeded, the warnings go to the "qjbconv" logger as warnings, and
    the run's account (QJBCONV_VERBOSE=1) as information.
    """
    source = checked_name("input", input)
    target = checked_name("output", output)
    line = job_line(source, target, checked_code(code))
    folder, link = make_folder(chosen_program(program), line)
    try:
        said = run(link, folder, env, timeout)
    finally:
        remove_folder(folder)
    if not os.path.lexists(target):
        # Status 0 without an output: the job was gone before the program read it.
        raise Error(f"the converter ended with status 0 and wrote no {target}", 0,
                    said.warnings, said.stderr, said.account)
    for warning in said.warnings:
        _log.warning("%s", warning)
    if said.account is not None:
        _log.info("%s", said.account)
    return target
