"""What a conversion that did not happen raises, with what the converter said.

The converter says one line on standard error when it converts nothing, `qjbconv: ...`,
and before it may say what it works without, `qjbconv: warning: ...`. Each exception
carries that line without its prefix (`line`), the warnings without theirs (`warnings`),
everything it wrote to standard error (`stderr`) and its status (`status`).
"""

PREFIX = "qjbconv: "
WARNING_PREFIX = "qjbconv: warning: "


class Error(Exception):
    """A conversion that did not happen."""

    def __init__(self, line, status, warnings=(), stderr=""):
        super().__init__(line)
        self.line = line
        self.status = status
        self.warnings = list(warnings)
        self.stderr = stderr


class JobFailed(Error):
    """Status 1: a failure the converter did not handle (it could not read the job)."""


class NotConverted(Error):
    """Status 2: the job was handled and not converted (a missing or locked document, a
    format code not supported, an output that cannot be written...)."""


class Stopped(Error):
    """Status 128 + N: the converter was stopped by signal N (`signal`)."""

    @property
    def signal(self):
        return self.status - 128


class TimedOut(Error):
    """The caller's time (`timeout`, seconds) ran out: the converter was ended (SIGTERM,
    then SIGKILL) and waited for; `status` is how it ended."""

    def __init__(self, line, status, timeout, warnings=(), stderr=""):
        super().__init__(line, status, warnings, stderr)
        self.timeout = timeout


def read_report(text):
    """The converter's standard error as (line, warnings): the first line that is not a
    warning (a run's account, when asked for, comes after it) and the warnings, each
    without its prefix."""
    warnings, others = [], []
    for raw in text.splitlines():
        if raw.startswith(WARNING_PREFIX):
            warnings.append(raw[len(WARNING_PREFIX):])
        elif raw.strip():
            others.append(raw[len(PREFIX):] if raw.startswith(PREFIX) else raw)
    return (others[0] if others else ""), warnings


def error_for(status, text):
    """The exception for a run that ended with `status` (128 + N for signal N) and wrote
    `text` on standard error."""
    line, warnings = read_report(text)
    kind = {1: JobFailed, 2: NotConverted}.get(status)
    if kind is None:
        kind = Stopped if status > 128 else Error
    if not line:
        line = f"the converter ended with status {status} and said nothing"
    return kind(line, status, warnings, text)
