"""Writes an ODF package by hand: the mimetype first and stored, then a manifest listing
every entry, then the entries themselves."""
import zipfile

TEXT = "application/vnd.oasis.opendocument.text"


def write_odt(out, entries, media_type=TEXT):
    """entries: (path, media type, text) in order; a folder ends in "/" and has no text.
    media_type: the package's own (a text document unless told)."""
    manifest = ['<?xml version="1.0" encoding="UTF-8"?>',
                '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">',
                f' <manifest:file-entry manifest:full-path="/" manifest:media-type="{media_type}"/>']
    for path, entry_type, _ in entries:
        manifest.append(f' <manifest:file-entry manifest:full-path="{path}" manifest:media-type="{entry_type}"/>')
    manifest.append('</manifest:manifest>\n')
    with zipfile.ZipFile(out, "w") as odt:
        odt.writestr(zipfile.ZipInfo("mimetype"), media_type)
        odt.writestr("META-INF/manifest.xml", "\n".join(manifest), zipfile.ZIP_DEFLATED)
        for path, _, text in entries:
            if text is not None:
                odt.writestr(path, text, zipfile.ZIP_DEFLATED)
