#!/usr/bin/python3
"""Writes DOCX documents that Word writes but the engine does not, from the engine's own
documents beside this script, by changing one thing in each:

- attached_template.docx: layout.docx whose settings attach the template
  "attached_template.dotx", beside the document, as Word keeps the template it was made
  from (the template itself is not written: the engine never opens it).
- embedded_object.docx: embedded.docx whose embedded document is held as an object of the
  older formats (oleObject1.bin, a compound file: the object that embedded.doc holds),
  as Word 2003 and later embed a Word 97-2003 document.
- linked_object.docx: the same, whose object says it is linked to a file.

Usage: make_package_variants.py (run in tests/data, after make_documents.sh)"""
import os
import struct
import tempfile
import zipfile

import gi

gi.require_version("Gsf", "1")
from gi.repository import Gsf  # noqa: E402

from make_word97_variants import read_doc, stream, write_storage, replace, OLE_LINKED  # noqa: E402

RELATIONSHIPS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def rewrite(source, target, change):
    """`source` written to `target`, each part through change(name, bytes), which returns
    the parts to write in its place, [(name, bytes)]."""
    with zipfile.ZipFile(source) as inside, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as out:
        for item in inside.infolist():
            for name, content in change(item.filename, inside.read(item.filename)):
                out.writestr(name, content)
    print(target)


def with_template(name, content):
    if name == "word/settings.xml":
        content = content.replace(
            b"<w:zoom", b'<w:attachedTemplate xmlns:r="' + RELATIONSHIPS.encode() +
            b'" r:id="rIdTemplate"/><w:zoom', 1)
        return [(name, content), ("word/_rels/settings.xml.rels",
                                  ('<?xml version="1.0" encoding="UTF-8"?><Relationships '
                                   'xmlns="http://schemas.openxmlformats.org/package/2006/'
                                   'relationships"><Relationship Id="rIdTemplate" Type="' +
                                   RELATIONSHIPS + '/attachedTemplate" '
                                   'Target="attached_template.dotx" TargetMode="External"/>'
                                   '</Relationships>').encode())]
    return [(name, content)]


def compound_file(entries):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "object.bin")
        outfile = Gsf.OutfileMSOle.new(Gsf.OutputStdio.new(path))
        write_storage(outfile, entries)
        outfile.close()
        with open(path, "rb") as written:
            return written.read()


def with_object(object_bytes):
    def change(name, content):
        if name == "word/embeddings/oleObject1.docx":
            return [("word/embeddings/oleObject1.bin", object_bytes)]
        if name == "word/_rels/document.xml.rels":
            content = content.replace(b"relationships/package", b"relationships/oleObject")
            content = content.replace(b"oleObject1.docx", b"oleObject1.bin")
        if name == "word/document.xml":
            content = content.replace(b'ProgID="Word.Document.12"', b'ProgID="Word.Document.8"')
        if name == "[Content_Types].xml":
            content = content.replace(
                b"</Types>", b'<Default Extension="bin" ContentType="application/'
                b'vnd.openxmlformats-officedocument.oleObject"/></Types>')
        return [(name, content)]
    return change


def main():
    rewrite("layout.docx", "attached_template.docx", with_template)
    _, embedded = stream(read_doc("embedded.doc"), "ObjectPool")[0]
    rewrite("embedded.docx", "embedded_object.docx", with_object(compound_file(embedded)))
    ole = bytearray(stream(embedded, "\x01Ole"))
    struct.pack_into("<I", ole, 4, struct.unpack_from("<I", ole, 4)[0] | OLE_LINKED)
    linked = compound_file(replace(embedded, "\x01Ole", bytes(ole)))
    rewrite("embedded.docx", "linked_object.docx", with_object(linked))


if __name__ == "__main__":
    main()
