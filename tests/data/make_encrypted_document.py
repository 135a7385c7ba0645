#!/usr/bin/env python3
"""Writes a document encrypted with a password (ODT, Word 97-2003 DOC or DOCX, as TARGET is
named), from any document the engine reads, through the engine's own UNO API (its
command-line conversion cannot encrypt).
Usage: make_encrypted_document.py SOURCE TARGET PASSWORD PROFILE_FOLDER"""
import subprocess, sys, time, uno, os
from com.sun.star.beans import NamedValue, PropertyValue
def prop(n, v):
    p = PropertyValue(); p.Name = n; p.Value = v; return p
def named(n, v):
    p = NamedValue(); p.Name = n; p.Value = v; return p
src, dst, password, profile = sys.argv[1:5]
command = ["/usr/lib/libreoffice/program/soffice.bin", "--headless", "--norestore", "--nologo",
    "-env:UserInstallation=file://" + profile, "--accept=pipe,name=qjbconvenc;urp;"]
proc = subprocess.Popen(command)
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
for i in range(200):
    try:
        ctx = resolver.resolve("uno:pipe,name=qjbconvenc;urp;StarOffice.ComponentContext"); break
    except Exception:
        if proc.poll() == 81:  # a fresh profile asks for one restart
            proc = subprocess.Popen(command)
        time.sleep(0.1)
desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(src)), "_blank", 0, (prop("Hidden", True),))
if dst.endswith(".docx"):
    # Encrypted whole, as Word 2007 does: the package inside a compound file.
    encryption = uno.Any("[]com.sun.star.beans.NamedValue",
                         (named("OOXPassword", password), named("CryptoType", "Standard")))
    arguments = (prop("FilterName", "MS Word 2007 XML"), prop("EncryptionData", encryption))
else:
    arguments = (prop("FilterName", "MS Word 97" if dst.endswith(".doc") else "writer8"),
                 prop("Password", password))
uno.invoke(doc, "storeToURL", (uno.systemPathToFileUrl(os.path.abspath(dst)), arguments))
doc.close(True)
try: desktop.terminate()
except Exception: pass
proc.wait(timeout=30)
