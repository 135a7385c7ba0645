#!/usr/bin/env python3
"""Writes macro_marker.odt: a text document whose Python macro, bound to the document's
load event, creates "macro-ran.marker" in the folder that holds the document. A converter
must open it without running the macro."""
import sys

from odt_package import write_odt

MARKER = "macro-ran.marker"
out = sys.argv[1] if len(sys.argv) > 1 else "macro_marker.odt"

content = """<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:script="urn:oasis:names:tc:opendocument:xmlns:script:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:dom="http://www.w3.org/2001/xml-events"
 xmlns:ooo="http://openoffice.org/2004/office" office:version="1.2">
 <office:scripts>
  <office:event-listeners>
   <script:event-listener script:language="ooo:script" script:event-name="dom:load"
    xlink:href="vnd.sun.star.script:marker.py$touch?language=Python&amp;location=document" xlink:type="simple"/>
  </office:event-listeners>
 </office:scripts>
 <office:body><office:text><text:p>Macro fixture paragraph</text:p></office:text></office:body>
</office:document-content>
"""

script = f"""import os
import uno


def touch(*args):
    document = uno.fileUrlToSystemPath(XSCRIPTCONTEXT.getDocument().getURL())
    with open(os.path.join(os.path.dirname(document), {MARKER!r}), "w") as marker:
        marker.write("ran")

g_exportedScripts = (touch,)
"""

write_odt(out, [
    ("content.xml", "text/xml", content),
    ("Scripts/python/marker.py", "", script),
    ("Scripts/python/", "application/binary", None),
    ("Scripts/", "application/binary", None),
])
