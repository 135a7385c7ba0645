#!/usr/bin/env python3
"""Compares, for the Word documents in a folder, the number of pages Word counted when it
saved them (docProps/app.xml, <Pages>, in documents whose <Application> is Microsoft
Word) with the number of pages of the PDF qjbconv makes of them, and with the PDF the
engine's own --convert-to makes (so that a difference can be told to be the engine's or
ours). Prints each document whose counts differ, then a summary.

Usage: page_counts.py QJBCONV FOLDER
  QJBCONV: the converter (build/release/qjbconv); FOLDER is searched for .docx files.
Needs pdfinfo (poppler-utils) and soffice."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile


def word_page_count(docx):
    """Word's own count, or None when Word did not save the document or did not count."""
    try:
        with zipfile.ZipFile(docx) as package:
            app = package.read("docProps/app.xml").decode("utf-8", "replace")
    except (KeyError, zipfile.BadZipFile, OSError):
        return None
    application = re.search(r"<Application>([^<]*)</Application>", app)
    pages = re.search(r"<Pages>(\d+)</Pages>", app)
    if not application or "Microsoft" not in application.group(1) or "Word" not in application.group(1):
        return None
    return int(pages.group(1)) if pages else None


def pdf_page_count(pdf):
    if not os.path.exists(pdf):
        return None
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    pages = re.search(r"^Pages:\s+(\d+)", info, re.MULTILINE)
    return int(pages.group(1)) if pages else None


def with_qjbconv(converter, work, docx):
    """qjbconv's PDF of the document: its page count, or None when it did not convert."""
    app = os.path.join(work, "app")
    os.makedirs(app, exist_ok=True)
    program = os.path.join(app, "qjbconv")
    if not os.path.exists(program):
        shutil.copy(converter, program)
    pdf = os.path.join(work, "qjbconv.pdf")
    if os.path.exists(pdf):
        os.remove(pdf)
    with open(os.path.join(app, "WORK.QJB"), "w", newline="") as job:
        job.write(f"{os.path.abspath(docx)}|{pdf}|17|0\r\n")
    env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"))
    subprocess.run([program], cwd=app, env=env, capture_output=True, timeout=600)
    return pdf_page_count(pdf)


def with_convert_to(work, docx):
    """The engine's own PDF of the document (its --convert-to, a profile of its own)."""
    out = os.path.join(work, "convert-to")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    subprocess.run(["soffice", "--headless", f"-env:UserInstallation=file://{work}/profile",
                    "--convert-to", "pdf", "--outdir", out, os.path.abspath(docx)],
                   capture_output=True, timeout=600)
    name = os.path.splitext(os.path.basename(docx))[0] + ".pdf"
    return pdf_page_count(os.path.join(out, name))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    converter, folder = os.path.abspath(sys.argv[1]), sys.argv[2]
    documents = sorted(os.path.join(root, name) for root, _, names in os.walk(folder)
                       for name in names if name.lower().endswith(".docx"))
    counted = same = ours = engines = failed = 0
    with tempfile.TemporaryDirectory() as work:
        for docx in documents:
            word = word_page_count(docx)
            if word is None:
                continue
            counted += 1
            mine = with_qjbconv(converter, work, docx)
            if mine is None:
                failed += 1
                print(f"{docx}: Word {word}, qjbconv did not convert it")
                continue
            if mine == word:
                same += 1
                continue
            theirs = with_convert_to(work, docx)
            whose = "the engine's (--convert-to gives the same)" if theirs == mine else "ours"
            if theirs == mine:
                engines += 1
            else:
                ours += 1
            print(f"{docx}: Word {word}, qjbconv {mine}, --convert-to {theirs}: {whose}")
    print(f"{counted} documents saved by Word with a page count: {same} alike, "
          f"{engines + ours} different ({engines} the engine's, {ours} ours), "
          f"{failed} not converted")


if __name__ == "__main__":
    main()
