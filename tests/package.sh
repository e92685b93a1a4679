#!/usr/bin/env bash
# The Debian package: cpack builds it from the install rules; it holds the
# program, its two libraries, the desktop entry, the icon and the AppStream
# file, both of which validate; its dependencies come from dpkg-shlibdeps.
# Never installed here.
set -euo pipefail
BUILD=$(realpath "$1")
SRC=$(realpath "$(dirname "$0")/..")
OUT=$(mktemp -d /tmp/kapsel-pkg-XXXXXX)
trap 'rm -rf "$OUT"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$OUT"
cpack -G DEB --config "$BUILD/CPackConfig.cmake" >cpack.log 2>&1 || { cat cpack.log; fail "cpack failed"; }
DEB=$(ls "$OUT"/kapsel_*.deb) || fail "no package"
dpkg-deb -c "$DEB" | awk '{print $6}' >files
for f in ./usr/bin/kapsel ./usr/lib/libKPHook.so ./usr/lib/libjpegbridge.so ./usr/share/applications/kapsel.desktop \
         ./usr/share/icons/hicolor/64x64/apps/kapsel.png ./usr/share/metainfo/org.hanalab.Kapsel.metainfo.xml \
         ./usr/share/man/man1/kapsel.1; do
  grep -qx -- "$f" files || fail "$f is not in the package"
done
dpkg-deb -I "$DEB" >info
for dep in libqt6widgets6 libjpeg62-turbo libpng16-16 libxcb1 libxcb-shm0; do
  grep -q "^ Depends:.*$dep" info || fail "the package does not depend on $dep"
done
grep -q '^ Package: kapsel$' info || fail "package name"
dpkg-deb -x "$DEB" root
desktop-file-validate root/usr/share/applications/kapsel.desktop || fail "desktop entry does not validate"
grep -q 'image/png' root/usr/share/applications/kapsel.desktop || fail "the desktop entry does not name image/png"
appstreamcli validate --no-net root/usr/share/metainfo/org.hanalab.Kapsel.metainfo.xml >/dev/null ||
  fail "metainfo does not validate"
# The manual page names every option the program's --help lists.
for opt in $("$BUILD/kapsel" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -q -- "$(sed 's/-/\\\\-/g' <<<"$opt")" root/usr/share/man/man1/kapsel.1 || fail "the manual page lacks $opt"
done
readelf -d root/usr/bin/kapsel | grep -q 'ORIGIN/../lib' || fail "the program does not find its libraries"
echo "1 passed, 0 failed"
