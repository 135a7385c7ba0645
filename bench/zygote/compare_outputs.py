#!/usr/bin/env python3
"""Converts documents with today's cold engine (twice, to see what differs between two runs
of it anyway) and with engines forked from one pre-initialised kit (qjbconv-zygote-probe),
and compares the outputs: DOCX and ODT part by part (their dates of saving taken out), PDF
by its text, page count and page size, DOC by its bytes outside its summary's dates.

Usage: python3 bench/zygote/compare_outputs.py BUILD_FOLDER WORK_FOLDER DOCUMENT...
"""
import io
import os
import re
import shutil
import subprocess
import sys
import zipfile

FORMATS = {16: ".docx", 23: ".odt", 17: ".pdf", 0: ".doc"}
# What a save writes that says when it was made, or how long the document was edited.
VOLATILE = re.compile(
    rb"<(dcterms:created|dcterms:modified|meta:creation-date|dc:date|meta:editing-duration|"
    rb"meta:editing-cycles|TotalTime|meta:generator|Application)[^>]*>[^<]*</[^>]+>|"
    rb"<meta:document-statistic[^>]*/>|"
    # A random number each save draws for its edits' marks.
    rb'<config:config-item config:name="Rsid(Root)?" config:type="int">[0-9]+</config:config-item>|'
    # And for each embedded object's name.
    rb'ObjectID="_[0-9]+"')


def cold(build, work, side, document, code):
    app = os.path.join(work, "app")
    out = os.path.join(work, side)
    os.makedirs(out, exist_ok=True)
    stem = os.path.basename(document)
    output = os.path.join(out, f"{stem}-{code}{FORMATS[code]}")
    with open(os.path.join(app, "WORK.QJB"), "w", newline="") as job:
        job.write(f"{os.path.abspath(document)}|{output}|{code}|0\r\n")
    env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"),
               TMPDIR=os.path.join(work, "tmp"))
    env.pop("QJBCONV_WARM", None)
    subprocess.run([os.path.join(app, "qjbconv")], env=env, capture_output=True)
    return output if os.path.exists(output) else None


def package_parts(source):
    """The parts of a package, embedded packages part by part too."""
    parts = {}
    with zipfile.ZipFile(source) as package:
        for name in package.namelist():
            if name in ("docProps/core.xml", "docProps/app.xml", "meta.xml"):
                continue
            data = package.read(name)
            if data.startswith(b"PK\x03\x04"):
                for inner, value in package_parts(io.BytesIO(data)).items():
                    parts[f"{name}/{inner}"] = value
            else:
                parts[name] = VOLATILE.sub(b"", data)
    return parts


def pdf_summary(path):
    text = subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True).stdout
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True).stdout
    kept = [line for line in info.splitlines() if line.startswith(("Pages:", "Page size:"))]
    return text, kept


def differences(a, b):
    """What differs between two outputs of one format: an empty list when nothing does."""
    if a.endswith((".docx", ".odt")):
        pa, pb = package_parts(a), package_parts(b)
        return sorted(name for name in set(pa) | set(pb) if pa.get(name) != pb.get(name))
    if a.endswith(".pdf"):
        sa, sb = pdf_summary(a), pdf_summary(b)
        return [] if sa == sb else ["text" if sa[0] != sb[0] else "pages"] + sa[1] + sb[1]
    with open(a, "rb") as fa, open(b, "rb") as fb:
        ba, bb = fa.read(), fb.read()
    if len(ba) != len(bb):
        return [f"size {len(ba)} against {len(bb)}"]
    differing = sum(x != y for x, y in zip(ba, bb))
    return [] if differing == 0 else [f"{differing} bytes"]


def main():
    build, work, documents = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3:]
    shutil.rmtree(work, ignore_errors=True)
    for folder in ("app", "cache", "tmp", "kit"):
        os.makedirs(os.path.join(work, folder))
    for program in ("qjbconv", "qjbconv-judge", "qjbconv-judge-packages"):
        shutil.copy(os.path.join(build, program), os.path.join(work, "app"))
    pairs = []
    for document in documents:
        for code in FORMATS:
            first = cold(build, work, "cold", document, code)
            second = cold(build, work, "cold-again", document, code)
            if first:
                pairs.append((document, code, first, second))
    profile_root = os.path.join(work, "xdg", "libreoffice")
    os.makedirs(profile_root)
    engines = [e for e in os.listdir(os.path.join(work, "cache", "qjbconv")) if e.startswith("engine-")]
    shutil.copytree(os.path.join(work, "cache", "qjbconv", engines[0], "shared-profile"),
                    os.path.join(profile_root, "4"), symlinks=True)
    probe = subprocess.run(
        [os.path.join(build, "qjbconv-zygote-probe"), os.path.join(profile_root, "4"),
         os.path.join(os.path.dirname(__file__), "..", "..", "samples", "sample.rtf"),
         os.path.join(work, "kit")] + [f"{os.path.abspath(d)}:{c}" for d, c, _, _ in pairs],
        capture_output=True, text=True)
    print("\n".join(line for line in probe.stdout.splitlines()))
    same = 0
    for document, code, first, second in pairs:
        kit = os.path.join(work, "kit", os.path.basename(first))
        noise = differences(first, second) if second else ["second cold run failed"]
        against = differences(first, kit) if os.path.exists(kit) else ["no output"]
        same += not against
        if against or noise:
            print(f"{os.path.basename(document)}:{code}: kit {against or 'same'}; "
                  f"cold against cold {noise or 'same'}")
    print(f"{same} of {len(pairs)} outputs the same as today's engine's")


if __name__ == "__main__":
    main()
