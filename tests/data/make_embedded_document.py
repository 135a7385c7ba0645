#!/usr/bin/env python3
"""Writes embedded.odt: a text document that holds another text document as an embedded
object between two paragraphs. A converter must keep the object: as an embedding in a
DOCX package, as its drawn text in a PDF."""
import sys
import zipfile

out = sys.argv[1] if len(sys.argv) > 1 else "embedded.odt"

NAMESPACES = (
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
    'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
    'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
    'xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.2"'
)

manifest = """<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
 <manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="Object 1/" manifest:media-type="application/vnd.oasis.opendocument.text"/>
 <manifest:file-entry manifest:full-path="Object 1/content.xml" manifest:media-type="text/xml"/>
</manifest:manifest>
"""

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

with zipfile.ZipFile(out, "w") as odt:
    odt.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text")
    odt.writestr("META-INF/manifest.xml", manifest, zipfile.ZIP_DEFLATED)
    odt.writestr("content.xml", content, zipfile.ZIP_DEFLATED)
    odt.writestr("Object 1/content.xml", embedded, zipfile.ZIP_DEFLATED)
