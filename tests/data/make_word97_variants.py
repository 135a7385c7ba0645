#!/usr/bin/python3
"""Writes Word 97-2003 documents that Word itself writes but the engine does not, from the
engine's own documents beside this script, by changing one thing in each (the compound
files are read and written with libgsf, through its Python binding):

- padded_data.doc: layout.doc whose Data stream ends in 4096 zero bytes, as Word pads it.
- table_properties.doc: tables.doc whose first table paragraph points (sprmPTableProps) at
  table properties kept in the Data stream, as Word 2000 and later keep them.
- lowercase_data.doc: layout.doc whose Data stream is named "data" and whose drawn inline
  picture is marked as a file's (MM_SHAPEFILE): a linked picture in a stream of that name.
- empty_fill_name.doc: floating_picture.doc whose picture has a fill picture name of no
  characters and no fill picture.
- linked_object.doc: embedded.doc whose embedded object says it is linked to a file.

Usage: make_word97_variants.py (run in tests/data, after make_documents.sh)"""
import struct

import gi

gi.require_version("Gsf", "1")
from gi.repository import Gsf  # noqa: E402

OLE_LINKED = 0x1
TABLE_PROPS, IN_TABLE = 0x646B, 0x2416  # sprmPTableProps, sprmPFInTable
SIZES = {0: 1, 1: 1, 2: 2, 3: 4, 4: 2, 5: 2, 7: 3}


def read_storage(infile):
    """[(name, bytes or a list of the storage's own)] of a compound file's storage."""
    entries = []
    for i in range(infile.num_children()):
        child, name = infile.child_by_index(i), infile.name_by_index(i)
        if child.num_children() >= 0:
            entries.append((name, read_storage(child)))
        else:
            entries.append((name, child.read(child.size) if child.size else b""))
    return entries


def write_storage(outfile, entries):
    for name, content in entries:
        child = outfile.new_child(name, isinstance(content, list))
        if isinstance(content, list):
            write_storage(child, content)
        else:
            child.write(content)
        child.close()


def read_doc(path):
    return read_storage(Gsf.InfileMSOle.new(Gsf.InputStdio.new(path)))


def write_doc(path, entries):
    output = Gsf.OutputStdio.new(path)
    outfile = Gsf.OutfileMSOle.new(output)
    write_storage(outfile, entries)
    outfile.close()  # and the file with it
    print(path)


def stream(entries, name):
    return next(content for entry, content in entries if entry.lower() == name.lower())


def replace(entries, name, content, new_name=None):
    return [(new_name or entry, content) if entry.lower() == name.lower() else (entry, old)
            for entry, old in entries]


def pairs_at(word):
    """Where the header's (offset, size) pairs into the table stream begin."""
    at = 32
    at += 2 + 2 * struct.unpack_from("<H", word, at)[0]
    at += 2 + 4 * struct.unpack_from("<H", word, at)[0]
    return at + 2


def pair(word, index):
    return struct.unpack_from("<II", word, pairs_at(word) + 8 * index)


def sprms(grpprl):
    at, found = 0, []
    while at + 2 <= len(grpprl):
        sprm = struct.unpack_from("<H", grpprl, at)[0]
        size = SIZES.get(sprm >> 13)
        if size is None:
            size = 1 + grpprl[at + 2]
        found.append((sprm, grpprl[at + 2:at + 2 + size]))
        at += 2 + size
    return found


def point_a_table_paragraph_at(word, table, offset):
    """The WordDocument stream with the first table paragraph's properties (on its
    formatting page) extended by sprmPTableProps pointing at `offset` of the Data stream."""
    word = bytearray(word)
    fc, lcb = pair(word, 13)  # fcPlcfBtePapx
    pages = (lcb - 4) // 8
    for k in range(pages):
        page = 512 * (struct.unpack_from("<I", table, fc + 4 * (pages + 1) + 4 * k)[0] & 0x3FFFFF)
        count = word[page + 511]
        entries = page + 4 * (count + 1)
        lowest = min(2 * word[entries + 13 * i] or 511 for i in range(count))
        for i in range(count):
            offset_in_page = 2 * word[entries + 13 * i]
            if offset_in_page == 0:
                continue
            cb = word[page + offset_in_page]
            start = page + offset_in_page + (1 if cb else 2)
            size = 2 * cb - 1 if cb else 2 * word[page + offset_in_page + 1]
            grpprl = bytes(word[start + 2:start + size])
            if not any(s == IN_TABLE and v == b"\x01" for s, v in sprms(grpprl)):
                continue
            longer = bytes(word[start:start + 2]) + grpprl + struct.pack("<HI", TABLE_PROPS, offset)
            if len(longer) % 2 == 0:
                longer += b"\x00"  # sizes of this form are odd: one byte of padding
            placed = (lowest - 1 - len(longer)) & ~1
            assert placed > entries - page + 13 * count, "no room on the formatting page"
            word[page + placed] = (len(longer) + 1) // 2
            word[page + placed + 1:page + placed + 1 + len(longer)] = longer
            word[entries + 13 * i] = placed // 2
            return bytes(word)
    raise SystemExit("no table paragraph found")


def main():
    layout = read_doc("layout.doc")
    write_doc("padded_data.doc",
              replace(layout, "Data", stream(layout, "Data") + bytes(4096)))

    tables = read_doc("tables.doc")
    word, table_stream = stream(tables, "WordDocument"), stream(tables, "1Table")
    # Table properties: a size, then sprmTJc90 (0x5400) saying the table is at the left.
    properties = struct.pack("<HHH", 4, 0x5400, 0)
    changed = replace(tables, "WordDocument", point_a_table_paragraph_at(word, table_stream, 0))
    write_doc("table_properties.doc", changed + [("Data", properties + bytes(4096))])

    data = bytearray(stream(layout, "Data"))
    at = 0
    while at < len(data):  # the drawn picture's header now says it is a file's
        size, header, mapping = struct.unpack_from("<IHH", data, at)
        if header == 0x44 and mapping == 0x64:
            struct.pack_into("<H", data, at + 6, 0x66)
        at += size
        while at < len(data) and data[at] == 0:
            at += 1
    write_doc("lowercase_data.doc", replace(layout, "Data", bytes(data), "data"))

    floating = read_doc("floating_picture.doc")
    table_stream = bytearray(stream(floating, "1Table"))
    fill_back_colour = struct.pack("<HI", 0x0183, 0)
    at = table_stream.index(fill_back_colour)
    table_stream[at:at + 6] = struct.pack("<HI", 0xC187, 0)  # the fill's pibName, empty
    write_doc("empty_fill_name.doc", replace(floating, "1Table", bytes(table_stream)))

    embedded = read_doc("embedded.doc")
    pool = stream(embedded, "ObjectPool")
    name, object_entries = pool[0]
    ole = bytearray(stream(object_entries, "\x01Ole"))
    struct.pack_into("<I", ole, 4, struct.unpack_from("<I", ole, 4)[0] | OLE_LINKED)
    linked = [(name, replace(object_entries, "\x01Ole", bytes(ole)))] + pool[1:]
    write_doc("linked_object.doc", replace(embedded, "ObjectPool", linked))


if __name__ == "__main__":
    main()
