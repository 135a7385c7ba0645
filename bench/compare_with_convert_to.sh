#!/usr/bin/env bash
# Converts every document in a folder once with qjbconv and once with
# soffice --headless --convert-to (on a profile seeded the way qjbconv seeds its own), to
# DOCX and to PDF, one at a time, and prints what each output holds side by side:
#   DOCX: "headers footers titlePg embeddings media hyperlinks charts" of the package
#   PDF:  "pages words" (pdfinfo, pdftotext)
# "-" is a conversion that wrote nothing. A last line counts the documents each
# converter converted, and those only the other one did.
# Usage: bash bench/compare_with_convert_to.sh folder
set -uo pipefail
cd "$(dirname "$0")/.."
folder=$(realpath "${1:?usage: bash bench/compare_with_convert_to.sh folder}")

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target qjbconv >/dev/null || exit 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app" "$work/cache" "$work/q" "$work/c"
cp build/release/qjbconv "$work/app/"
export XDG_CACHE_HOME="$work/cache" QJBCONV_TIMEOUT=120

qjbconv() {  # input output code
  printf '%s|%s|%s|0\r\n' "$1" "$2" "$3" >"$work/app/WORK.QJB"
  "$work/app/qjbconv" 2>>"$work/qjbconv.log"
}

docx_parts() {
  [ -s "$1" ] || { echo "-"; return; }
  python3 - "$1" <<'EOF' 2>/dev/null || echo "unreadable"
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1]); n = z.namelist()
doc = z.read('word/document.xml').decode('utf-8', 'replace')
rels = z.read('word/_rels/document.xml.rels').decode('utf-8', 'replace')
count = lambda part: sum(part in x for x in n)
print(count('word/header'), count('word/footer'), doc.count('titlePg'), count('word/embeddings/'),
      count('word/media/'), rels.count('relationships/hyperlink'), count('word/charts/chart'))
EOF
}

pdf_facts() {
  [ -s "$1" ] || { echo "-"; return; }
  local pages words
  pages=$(pdfinfo "$1" 2>/dev/null | awk '/^Pages:/ {print $2}')
  words=$(pdftotext "$1" - 2>/dev/null | wc -w)
  echo "${pages:-?} $words"
}

# A first run builds qjbconv's profile template; convert-to gets a copy of it.
first=$(find "$folder" -maxdepth 1 -type f ! -name '*.md' | sort | head -n 1)
qjbconv "$first" "$work/q/warm.odt" 23
seeded="$work/seeded"
cp -r "$work"/cache/qjbconv/engine-*/template "$seeded" || exit 1

both=0 only_q=0 only_c=0 neither=0
printf '%-32s %-5s %-24s %-24s\n' document to qjbconv convert-to
for input in "$folder"/*; do
  [ -f "$input" ] || continue
  case "$input" in *.md) continue ;; esac
  name=$(basename "$input")
  for format in docx:16 pdf:17; do
    extension=${format%%:*} code=${format##*:}
    stem="${name%.*}"
    q="$work/q/$stem.$extension"
    c="$work/c/$stem.$extension"
    rm -f "$q" "$c"
    qjbconv "$input" "$q" "$code"
    timeout 120 soffice --headless -env:UserInstallation="file://$seeded" \
      --convert-to "$extension" --outdir "$work/c" "$input" >/dev/null 2>&1
    if [ "$extension" = docx ]; then
      qf=$(docx_parts "$q") cf=$(docx_parts "$c")
    else
      qf=$(pdf_facts "$q") cf=$(pdf_facts "$c")
    fi
    printf '%-32s %-5s %-24s %-24s\n' "$name" "$extension" "$qf" "$cf"
    if [ -s "$q" ] && [ -s "$c" ]; then both=$((both + 1))
    elif [ -s "$q" ]; then only_q=$((only_q + 1))
    elif [ -s "$c" ]; then only_c=$((only_c + 1))
    else neither=$((neither + 1)); fi
  done
done
echo "conversions: both $both, only qjbconv $only_q, only convert-to $only_c, neither $neither"
