"""Writes an ODT package by hand: the mimetype first and stored, then a manifest listing
every entry, then the entries themselves."""
import zipfile


def write_odt(out, entries):
    """entries: (path, media type, text) in order; a folder ends in "/" and has no text."""
    manifest = ['<?xml version="1.0" encoding="UTF-8"?>',
                '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">',
                ' <manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>']
    for path, media_type, _ in entries:
        manifest.append(f' <manifest:file-entry manifest:full-path="{path}" manifest:media-type="{media_type}"/>')
    manifest.append('</manifest:manifest>\n')
    with zipfile.ZipFile(out, "w") as odt:
        odt.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text")
        odt.writestr("META-INF/manifest.xml", "\n".join(manifest), zipfile.ZIP_DEFLATED)
        for path, _, text in entries:
            if text is not None:
                odt.writestr(path, text, zipfile.ZIP_DEFLATED)
