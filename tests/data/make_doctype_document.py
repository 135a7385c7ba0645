#!/usr/bin/env python3
"""Writes doctype.odt: a text document whose content names the definition of its type, as
OpenOffice 1 and 2 wrote their parts ("office.dtd", which no package holds and nothing
reads), and declares nothing of its own."""
import sys

from odt_package import write_odt

out = sys.argv[1] if len(sys.argv) > 1 else "doctype.odt"

content = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE office:document-content PUBLIC "-//OpenOffice.org//DTD OfficeDocument 1.0//EN" "office.dtd">
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2">
 <office:body><office:text>
  <text:p>A document that names the definition of its type.</text:p>
 </office:text></office:body>
</office:document-content>
"""

write_odt(out, [("content.xml", "text/xml", content)])
