"""What a conversion that did not happen raises, with what the converter said.

The converter says one line on standard error when it converts nothing, `qjbconv: ...`;
before it may say what it works without, `qjbconv: warning: ...`, and after it, when
QJBCONV_VERBOSE=1 asks, the run's account, `qjbconv: account: ...`. Each exception
carries that line without its prefix (`line`), the warnings without theirs (`warnings`),
the account without its (`account`, None when not asked for), everything the converter
wrote to standard error (`stderr`) and its status (`status`).
"""

PREFIX = "qjbconv: "
WARNING_PREFIX = "qjbconv: warning: "
ACCOUNT_PREFIX = "qjbconv: account: "


class Error(Exception):
    """A conversion that did not happen."""

    def __init__(self, line, status, warnings=(), stderr="", account=None):
        super().__init__(line)
        self.line = line
        self.status = status
        self.warnings = list(warnings)
        self.stderr = stderr
        self.account = account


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

    def __init__(self, line, status, timeout, report):
        super().__init__(line, status, report.warnings, report.stderr, report.account)
        self.timeout = timeout


class Report:
    """What the converter wrote on standard error, read: its line (the first that is
    neither a warning nor the account), its warnings and its account, each without its
    prefix."""

    def __init__(self, text):
        self.stderr = text
        self.warnings, others, self.account = [], [], None
        for raw in text.splitlines():
            if raw.startswith(WARNING_PREFIX):
                self.warnings.append(raw[len(WARNING_PREFIX):])
            elif raw.startswith(ACCOUNT_PREFIX):
                self.account = raw[len(ACCOUNT_PREFIX):]
            elif raw.strip():
                others.append(raw[len(PREFIX):] if raw.startswith(PREFIX) else raw)
        self.line = others[0] if others else ""


def error_for(status, report):
    """The exception for a run that ended with `status` (128 + N for signal N)."""
    kind = {1: JobFailed, 2: NotConverted}.get(status)
    if kind is None:
        kind = Stopped if status > 128 else Error
    line = report.line or f"the converter ended with status {status} and said nothing"
    return kind(line, status, report.warnings, report.stderr, report.account)
