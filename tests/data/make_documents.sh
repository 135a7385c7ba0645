#!/usr/bin/env bash
# Writes the DOCX, ODT and DOC documents of the engine tests from the hand-written RTF
# and HTML in sources/, with the engine installed here (LibreOffice), on a throw-away
# profile. The results are kept in the repository beside this script; run it again only
# to change them. Usage: make_documents.sh
set -euo pipefail
cd "$(dirname "$0")"
soffice=/usr/lib/libreoffice/program/soffice
profile=$(mktemp -d)
out=$(mktemp -d)
trap 'rm -rf "$profile" "$out"' EXIT

# make SOURCE TARGET FILTER (SOURCE in sources/, or a path)
make() {
  local source=$1 target=$2 filter=$3 infilter=()
  [[ $source == */* ]] || source=sources/$source
  [[ $source == *.html ]] && infilter=(--infilter="HTML (StarWriter)")
  "$soffice" -env:UserInstallation="file://$profile" --headless --norestore \
    "${infilter[@]}" --convert-to "${target##*.}:$filter" --outdir "$out" "$source" >/dev/null
  local made=${source##*/}
  mv "$out/${made%.*}.${target##*.}" "$target"
  echo "$target from $source"
}

make tables.html tables.docx "MS Word 2007 XML"
make lists.html lists.docx "MS Word 2007 XML"
make notes.rtf notes.docx "MS Word 2007 XML"
make inline_formatting.rtf inline_formatting.docx "MS Word 2007 XML"
make table.html table.odt writer8
make unicode.html unicode.odt writer8
make heading.rtf heading.doc "MS Word 97"
make layout.rtf layout.doc "MS Word 97"
make tables.html tables.doc "MS Word 97"
make comment.rtf comment.docx "MS Word 2007 XML"
make layout.rtf layout.docx "MS Word 2007 XML"
# Floating pictures, as drawings of the document: one held in it, one linked to a file.
make floating_picture.html floating_picture.doc "MS Word 97"
make linked_picture.html linked_picture.doc "MS Word 97"
for target in password.odt password.doc password.docx; do
  /usr/bin/python3 make_encrypted_document.py sources/heading.rtf "$target" secret "$profile/encrypt"
  echo "$target from sources/heading.rtf (password: secret)"
done
python3 make_macro_document.py macro_marker.odt
echo "macro_marker.odt"
python3 make_links_document.py links.odt
echo "links.odt"
python3 make_embedded_document.py embedded.odt
echo "embedded.odt"
python3 make_doctype_document.py doctype.odt
echo "doctype.odt"
make ./embedded.odt embedded.docx "MS Word 2007 XML"
make ./embedded.odt embedded.doc "MS Word 97"
# Three headings, one a page, for PDF page ranges and bookmarks; a picture of 600 dots
# per inch for the PDF's image resolution.
make chapters.rtf chapters.docx "MS Word 2007 XML"
/usr/bin/python3 make_picture_source.py
make large_picture.html large_picture.docx "MS Word 2007 XML"
# A FILENAME field that shows the document's name alone.
make filename_field.rtf filename_field.docx "MS Word 2007 XML"
make filename_field.rtf filename_field.doc "MS Word 97"
# What Word writes and this engine does not, each changed into one of the documents above.
/usr/bin/python3 make_word97_variants.py
/usr/bin/python3 make_package_variants.py
