#!/usr/bin/env python3
"""Writes links.odt: a text document with two relative links, one to a file beside the
folder it is in and one to a file below that folder. An ODT's links count the package as
a folder of its own, so from docs/in/links.odt they lead to docs/other.docx and
docs/in/sub/x.odt. A converter must keep them leading there from where it writes."""
import sys

from odt_package import write_odt

out = sys.argv[1] if len(sys.argv) > 1 else "links.odt"

content = """<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.2">
 <office:body><office:text>
  <text:p>See <text:a xlink:type="simple" xlink:href="../../other.docx">the other</text:a> and <text:a xlink:type="simple" xlink:href="../sub/x.odt">the one below</text:a>.</text:p>
 </office:text></office:body>
</office:document-content>
"""

write_odt(out, [("content.xml", "text/xml", content)])
