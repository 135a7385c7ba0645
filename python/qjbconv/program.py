"""Which converter a call starts when it names none."""

import os
import shutil

INSTALLED = "/usr/lib/qjbconv/qjbconv"


def _installed_with_this_module():
    # Both packages put the module in lib/python3/dist-packages/qjbconv and the program
    # in lib/qjbconv under one prefix: /usr for the .deb, wherever the .tar.gz is unpacked.
    package = os.path.dirname(os.path.abspath(__file__))
    lib = os.path.dirname(os.path.dirname(os.path.dirname(package)))
    return os.path.join(lib, "qjbconv", "qjbconv")


def _usable(path):
    return os.path.isfile(path) and os.access(path, os.X_OK)


def chosen_program(program=None):
    """The converter to start, from the root: `program` when given; else the one
    `QJBCONV_PROGRAM` names in the caller's environment; else the one installed with this
    module, then /usr/lib/qjbconv/qjbconv, then `qjbconv` on the PATH. A program named
    (by argument or variable) that is not there is an error, never a reason to look on."""
    named = program if program is not None else (os.environ.get("QJBCONV_PROGRAM") or None)
    if named is not None:
        named = os.fspath(named)
        if not _usable(named):
            raise FileNotFoundError(f"no converter program at {named}")
        found = named
    else:
        candidates = [_installed_with_this_module(), INSTALLED]
        on_path = shutil.which("qjbconv")
        found = next((c for c in candidates if _usable(c)), on_path)
        if found is None:
            raise FileNotFoundError(
                "no converter program: set QJBCONV_PROGRAM or pass program=; looked at "
                + ", ".join(candidates) + " and qjbconv on the PATH")
    return found if os.path.isabs(found) else os.path.join(os.getcwd(), found)
