#!/usr/bin/env python3
"""Writes embedded.odt: a text document that holds another text document as an embedded
object between two paragraphs. A converter must keep the object: as an embedding in a
DOCX package, as its drawn text in a PDF."""
import sys

from odt_package import write_odt

out = sys.argv[1] if len(sys.argv) > 1 else "embedded.odt"

NAMESPACES = (
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
    'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
    'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
    'xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.2"'
)

content = f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document-content {NAMESPACES}>
 <office:body><office:text>
  <text:p>Before the embedded object.</text:p>
  <text:p><draw:frame draw:name="Embedded" text:anchor-type="as-char" svg:width="12cm" svg:height="2cm" draw:z-index="0"><draw:object xlink:href="./Object 1" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame></text:p>
  <text:p>After the embedded object.</text:p>
 </office:text></office:body>
</office:document-content>
"""

embedded = f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document-content {NAMESPACES}>
 <office:body><office:text>
  <text:p>Words inside the embedded object</text:p>
 </office:text></office:body>
</office:document-content>
"""

write_odt(out, [
    ("content.xml", "text/xml", content),
    ("Object 1/", "application/vnd.oasis.opendocument.text", None),
    ("Object 1/content.xml", "text/xml", embedded),
])
