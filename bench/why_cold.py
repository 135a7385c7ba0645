#!/usr/bin/env python3
"""Why documents convert cold: asks the judge of a build tree (or an installation) about
each document, in its box, as a run would for a spare, and prints one line per document:
"warm", or "cold: " and the judgement's reason ("cold" alone where it names none), as the
judge answers a run (a no is followed by its reason to a newline). For a developer or a
benchmark; a run's own account of the same (QJBCONV_VERBOSE=1) names it too, with why a
document that suits a spare still went cold.

Usage: why_cold.py QJBCONV_FOLDER DOCUMENT...
QJBCONV_FOLDER holds qjbconv-judge and qjbconv-judge-packages (a build tree)."""
import os
import subprocess
import sys

DEADLINE_MS = "2000"
# The largest document a run hands a spare (kLargestWarmDocument): a larger one is never
# judged, and converts cold.
LARGEST_WARM_DOCUMENT = 64 << 20


def ask(judge, document):
    if os.path.getsize(document) > LARGEST_WARM_DOCUMENT:
        return "cold: it is larger than a spare takes (64 MiB)"
    with open(document, "rb") as bytes_in:
        # The judge answers only the process it was started by, named by its id.
        done = subprocess.run([judge, "suits-a-spare", DEADLINE_MS, str(os.getpid())], stdin=bytes_in,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    said = done.stdout.decode("utf-8", "replace")
    if done.returncode != 0 or not said:
        return "not judged (the judge ended with status %d): cold" % done.returncode
    if said[0] == "1":
        return "warm"
    reason = said[1:].strip()
    return "cold: " + reason if reason else "cold"


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    judge = os.path.join(sys.argv[1], "qjbconv-judge")
    for document in sys.argv[2:]:
        print("%s: %s" % (document, ask(judge, document)))


if __name__ == "__main__":
    main()
