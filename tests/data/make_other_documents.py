#!/usr/bin/env python3
"""Writes documents that are not text documents, each the least its format needs, in
the formats a word processor meets them in (OpenDocument, Office Open XML, and the
compound files of the Office versions before it, written with libgsf's Python binding):
spreadsheet.ods, spreadsheet.xlsx, spreadsheet.xls, presentation.odp, presentation.pptx,
presentation.ppt, drawing.odg and formula.odf. A converter of text documents must refuse
each one, whatever it is asked to write, and say what it is."""
import struct
import sys
import zipfile
from pathlib import Path

from odt_package import write_odt

out = Path(sys.argv[1] if len(sys.argv) > 1 else ".")

OFFICE = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
          'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
          'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" '
          'office:version="1.2"')


def odf(name, media_type, body):
    content = (f'<?xml version="1.0" encoding="UTF-8"?>\n<office:document-content {OFFICE}>'
               f'<office:body>{body}</office:body></office:document-content>\n')
    write_odt(out / name, [("content.xml", "text/xml", content)], media_type)


def frame(words):
    return ('<draw:frame svg:x="2cm" svg:y="2cm" svg:width="10cm" svg:height="2cm">'
            f'<draw:text-box><text:p>{words}</text:p></draw:text-box></draw:frame>')


odf("spreadsheet.ods", "application/vnd.oasis.opendocument.spreadsheet",
    '<office:spreadsheet><table:table table:name="Sheet1"><table:table-row><table:table-cell '
    'office:value-type="string"><text:p>Sheet words</text:p></table:table-cell>'
    '</table:table-row></table:table></office:spreadsheet>')
odf("presentation.odp", "application/vnd.oasis.opendocument.presentation",
    f'<office:presentation><draw:page draw:name="page1">{frame("Slide words")}</draw:page>'
    '</office:presentation>')
odf("drawing.odg", "application/vnd.oasis.opendocument.graphics",
    f'<office:drawing><draw:page draw:name="page1">{frame("Drawing words")}</draw:page>'
    '</office:drawing>')
write_odt(out / "formula.odf",
          [("content.xml", "text/xml",
            '<?xml version="1.0" encoding="UTF-8"?>\n'
            '<math xmlns="http://www.w3.org/1998/Math/MathML"><semantics><mrow><mi>a</mi>'
            '<mo>+</mo><mi>b</mi></mrow></semantics></math>\n')],
          "application/vnd.oasis.opendocument.formula")

PACKAGE = "http://schemas.openxmlformats.org/package/2006"
OFFICE_DOCUMENT = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
OOXML_TYPE = "application/vnd.openxmlformats-officedocument."


def ooxml(name, main, main_type, parts):
    """parts: (path, content type or None, relationships of the part or None, text)."""
    overrides = "".join(f'<Override PartName="/{path}" ContentType="{OOXML_TYPE}{kind}"/>'
                        for path, kind, _, _ in [(main, main_type, None, None)] + parts if kind)
    types = (f'<?xml version="1.0" encoding="UTF-8"?>\n<Types xmlns="{PACKAGE}/content-types">'
             f'<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             f'<Default Extension="xml" ContentType="application/xml"/>{overrides}</Types>\n')
    with zipfile.ZipFile(out / name, "w", zipfile.ZIP_DEFLATED) as package:
        package.writestr("[Content_Types].xml", types)
        package.writestr("_rels/.rels", relationships([("officeDocument", main)]))
        for path, _, related, text in parts:
            package.writestr(path, text)
            if related:
                folder, _, leaf = path.rpartition("/")
                package.writestr(f"{folder}/_rels/{leaf}.rels", relationships(related))


def relationships(targets):
    """targets: (kind, target) pairs, numbered rId1, rId2, ... in order."""
    items = "".join(f'<Relationship Id="rId{n}" Type="{OFFICE_DOCUMENT}/{kind}" Target="{target}"/>'
                    for n, (kind, target) in enumerate(targets, 1))
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<Relationships xmlns="{PACKAGE}/relationships">{items}</Relationships>\n')


SHEET = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
ooxml("spreadsheet.xlsx", "xl/workbook.xml", "spreadsheetml.sheet.main+xml", [
    ("xl/workbook.xml", None, [("worksheet", "worksheets/sheet1.xml")],
     f'<?xml version="1.0" encoding="UTF-8"?>\n<workbook {SHEET} xmlns:r="{OFFICE_DOCUMENT}">'
     '<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>\n'),
    ("xl/worksheets/sheet1.xml", "spreadsheetml.worksheet+xml", None,
     f'<?xml version="1.0" encoding="UTF-8"?>\n<worksheet {SHEET}><sheetData><row r="1">'
     '<c r="A1" t="inlineStr"><is><t>Sheet words</t></is></c></row></sheetData></worksheet>\n'),
])

SLIDE = ('xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" '
         'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
         f'xmlns:r="{OFFICE_DOCUMENT}"')
ooxml("presentation.pptx", "ppt/presentation.xml", "presentationml.presentation.main+xml", [
    ("ppt/presentation.xml", None, [("slide", "slides/slide1.xml")],
     f'<?xml version="1.0" encoding="UTF-8"?>\n<p:presentation {SLIDE}>'
     '<p:sldIdLst><p:sldId id="256" r:id="rId1"/></p:sldIdLst>'
     '<p:sldSz cx="9144000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/>'
     '</p:presentation>\n'),
    ("ppt/slides/slide1.xml", "presentationml.slide+xml", None,
     f'<?xml version="1.0" encoding="UTF-8"?>\n<p:sld {SLIDE}><p:cSld><p:spTree>'
     '<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
     '<p:grpSpPr/><p:sp><p:nvSpPr><p:cNvPr id="2" name="Words"/><p:cNvSpPr/><p:nvPr/>'
     '</p:nvSpPr><p:spPr><a:xfrm><a:off x="914400" y="914400"/><a:ext cx="7315200" '
     'cy="914400"/></a:xfrm></p:spPr><p:txBody><a:bodyPr/><a:p><a:r><a:t>Slide words</a:t>'
     '</a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>\n'),
])


def compound_file(name, streams):
    """streams: (name, bytes) of the file's root storage."""
    import gi
    gi.require_version("Gsf", "1")
    from gi.repository import Gsf
    outfile = Gsf.OutfileMSOle.new(Gsf.OutputStdio.new(str(out / name)))
    for stream_name, content in streams:
        child = outfile.new_child(stream_name, False)
        child.write(content)
        child.close()
    outfile.close()


def biff_record(kind, data):
    return struct.pack("<HH", kind, len(data)) + data


# A workbook's globals: its beginning (BIFF8, of a workbook) and its end.
compound_file("spreadsheet.xls", [("Workbook", biff_record(0x0809, struct.pack(
    "<HHHHII", 0x0600, 0x0005, 0x0DBB, 0x07CC, 0, 0x06)) + biff_record(0x000A, b""))])
# The user's record the presentation's own stream is found by, and that stream: one
# document container (a record header of version 15, type 1000) with nothing in it.
compound_file("presentation.ppt", [
    ("Current User", struct.pack("<HHI", 0x0000, 0x0FF6, 0)),
    ("PowerPoint Document", struct.pack("<HHI", 0x000F, 0x03E8, 0)),
])
