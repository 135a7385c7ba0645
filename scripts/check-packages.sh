#!/usr/bin/env bash
# Builds the packages (scripts/package.sh) and checks them as a user would use them:
# - the .deb, unpacked into a temporary root, converts samples/sample.rtf for a job left
#   beside a link to the packaged program in another folder, and lintian finds no error
#   in it (the warnings accepted are listed in docs/development.md); installed, `man
#   qjbconv` shows its manual page, its Python module converts with the installed
#   program (and it is removed again, unless it was installed before, leaving nothing of
#   the module);
# - the .tar.gz holds the same program, documentation, manual page and module, whose
#   choice of program is the archive's;
# - the .zip's qjbconv.exe runs its jobs under wine against the tests' stand-in server.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/package.sh
packages="$root/build/packages"
deb=$(ls "$packages"/qjbconv_*_amd64.deb)
tgz=$(ls "$packages"/qjbconv-*-Linux.tar.gz)
zip=$(ls "$packages"/qjbconv-*-windows-x64.zip)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package check failed: $*" >&2; exit 1; }

echo "== the .deb"
dpkg-deb -x "$deb" "$work/root"
mkdir -p "$work/app"
ln -s "$work/root/usr/lib/qjbconv/qjbconv" "$work/app/qjbconv"
printf '%s|%s|16|0\r\n' "$root/samples/sample.rtf" "$work/app/sample.docx" > "$work/app/WORK.QJB"
(cd / && "$work/app/qjbconv") || fail "the packaged program ended with status $?"
[ ! -e "$work/app/WORK.QJB" ] || fail "the job beside the link was not taken"
[ "$(head -c 2 "$work/app/sample.docx")" = "PK" ] || fail "no DOCX beside the link"
readelf -n "$work/root/usr/lib/qjbconv/qjbconv" | grep -q "qjbconv" || fail "no version note"
# The engine's font settings beside the program, and the faces they name.
[ -f "$work/root/usr/lib/qjbconv/qjbconv-fonts.conf" ] || fail "no font settings beside the program"
dpkg-deb -f "$deb" Depends | grep -q "fonts-urw-base35" || fail "the .deb does not depend on fonts-urw-base35"
# Libraries come from the engine's own folder only: an empty or relative run path would
# load them from whatever folder the program is started in.
for program in qjbconv qjbconv-keeper; do
  runpath=$(readelf -d "$work/root/usr/lib/qjbconv/$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [ -n "$runpath" ] || fail "$program has no run path"
  IFS=: read -r -a entries <<< "$runpath:"
  for entry in "${entries[@]}"; do
    [[ "$entry" == /* ]] || fail "$program's run path has an element that is not absolute: [$runpath]"
  done
  [[ "$runpath" != *: && "$runpath" != :* && "$runpath" != *::* ]] ||
    fail "$program's run path has an empty element: [$runpath]"
done
# No reader of document bytes is loaded by the converter itself: only its judges parse.
if readelf -d "$work/root/usr/lib/qjbconv/qjbconv" | grep -E 'NEEDED.*(libgsf|libzip|libexpat|libxml2)'; then
  fail "the converter links a reader of documents"
fi
readelf -d "$work/root/usr/lib/qjbconv/qjbconv-judge" | grep -q 'NEEDED.*libgsf' &&
  fail "qjbconv-judge links the readers of packages"
lintian --fail-on error "$deb" || fail "lintian reports an error"
# The manual page as a user finds it: the package installed, then `man qjbconv`.
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if dpkg-query -W -f='${Status}' qjbconv 2>/dev/null | grep -q "install ok installed"; then
  installed_before=yes
else
  installed_before=no
  trap '$sudo dpkg -r qjbconv >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
fi
$sudo dpkg -i "$deb" >/dev/null || fail "the .deb does not install"
page=$(MANWIDTH=80 man qjbconv 2>&1) || fail "man qjbconv finds no page: $page"
grep -q "qjbconv - convert the document a job file names" <<<"$page" ||
  fail "man qjbconv shows another page: $(head -5 <<<"$page")"
grep -q "WORK.QJB" <<<"$page" || fail "the manual page does not describe the job file"
# The Python module, as a caller imports it: it finds the installed program by itself.
(cd "$work" && /usr/bin/python3 -c 'import qjbconv, sys; qjbconv.convert(*sys.argv[1:3], 17)' \
  "$root/samples/sample.rtf" "$work/module.pdf") || fail "the installed module does not convert"
[ "$(head -c 4 "$work/module.pdf")" = "%PDF" ] || fail "no PDF from the installed module"
if [ "$installed_before" = no ]; then
  $sudo dpkg -r qjbconv >/dev/null || fail "the .deb does not remove"
  [ ! -e /usr/lib/python3/dist-packages/qjbconv ] ||
    fail "removing the .deb left $(ls -A /usr/lib/python3/dist-packages/qjbconv)"
fi

echo "== the .tar.gz"
mkdir -p "$work/tgz"
tar -xzf "$tgz" -C "$work/tgz"
for file in lib/qjbconv/qjbconv lib/qjbconv/qjbconv-keeper lib/qjbconv/qjbconv-judge \
  lib/qjbconv/qjbconv-judge-packages lib/qjbconv/qjbconv-fonts.conf share/doc/qjbconv/README.md \
  share/doc/qjbconv/docs/save-formats.md share/doc/qjbconv/docs/calling.md \
  share/doc/qjbconv/examples/convert_with_qjbconv.py share/man/man1/qjbconv.1.gz \
  lib/python3/dist-packages/qjbconv/__init__.py; do
  [ -e "$work/tgz"/qjbconv-*/"$file" ] || fail "$file is missing from the archive"
done
cmp "$work/tgz"/qjbconv-*/lib/qjbconv/qjbconv "$work/root/usr/lib/qjbconv/qjbconv" ||
  fail "the archive's program is not the .deb's"
# Unpacked anywhere, the archive's module starts the archive's program.
unpacked=$(echo "$work/tgz"/qjbconv-*)
(cd "$work" && PYTHONPATH="$unpacked/lib/python3/dist-packages" QJBCONV_PROGRAM= /usr/bin/python3 -B -c '
import qjbconv.program, sys
sys.exit(qjbconv.program.chosen_program() != sys.argv[1])' "$unpacked/lib/qjbconv/qjbconv") ||
  fail "the archive's module does not choose the archive's program"

echo "== the .zip"
mkdir -p "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$zip")
[ -f "$work/zip/qjbconv.exe" ] || fail "no qjbconv.exe in the zip"
version=$(sed -n 's/^project(qjbconv VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
python3 - "$work/zip/qjbconv.exe" "$version" <<'PY' || fail "no version resource in qjbconv.exe"
import sys
data = open(sys.argv[1], "rb").read()
key = data.find("ProductVersion".encode("utf-16-le"))
value = sys.argv[2].encode("utf-16-le")
sys.exit(0 if key >= 0 and value in data[key : key + 64] else 1)
PY
# The stand-in "Word.Application" server of the tests, registered in a prefix of its own.
windows="$root/build/windows"
cmake -S . -B "$windows" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-posix.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$windows" -j "$(nproc)" --target fake_word_server >/dev/null
prefix="$work/wineprefix"
export WINEPREFIX="$prefix"
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
stand_in="$windows/tests/fake_word.exe"
bash tests/windows/register_fake_word.sh cmake/wine-run.sh "$prefix" "$stand_in"
bash tests/windows/run_jobs.sh "$work/zip/qjbconv.exe" cmake/wine-run.sh "$prefix" "$stand_in" ||
  fail "the zip's program failed its jobs under wine"
echo "packages checked"
