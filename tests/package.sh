#!/usr/bin/env bash
# The Debian package: cpack builds it from the install rules; it holds the
# program, its two private libraries (in /usr/lib/<multiarch>/kapsel, found
# through the program's RUNPATH), the desktop entry, the icon at every size
# the theme keeps and as SVG, the AppStream file (both validate), the
# compressed manual page, the copyright file and the changelog; its binaries
# are stripped, their debug information is in a dbgsym package beside it; its
# dependencies come from dpkg-shlibdeps, and lintian finds nothing to say.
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
ls "$OUT"/kapsel-dbgsym_*.ddeb >/dev/null 2>&1 || fail "no debug-symbol package"
ARCH=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
dpkg-deb -c "$DEB" | awk '{print $6}' >files
for f in ./usr/bin/kapsel ./usr/lib/$ARCH/kapsel/libKPHook.so ./usr/lib/$ARCH/kapsel/libjpegbridge.so \
         ./usr/share/applications/kapsel.desktop \
         ./usr/share/icons/hicolor/64x64/apps/kapsel.png ./usr/share/metainfo/org.hanalab.kapsel.metainfo.xml \
         ./usr/share/man/man1/kapsel.1.gz ./usr/share/doc/kapsel/copyright ./usr/share/doc/kapsel/changelog.gz; do
  grep -qx -- "$f" files || fail "$f is not in the package"
done
! grep -q '^\./usr/lib/[^/]*\.so' files || fail "a private library lies in the public library folder"
grep -qx ./usr/share/icons/hicolor/scalable/apps/kapsel.svg files || fail "no scalable icon"
dpkg-deb -I "$DEB" >info
for dep in libqt6widgets6 libjpeg62-turbo libpng16-16 libxcb1 libxcb-shm0; do
  grep -q "^ Depends:.*$dep" info || fail "the package does not depend on $dep"
done
grep -q '^ Package: kapsel$' info || fail "package name"
dpkg-deb -x "$DEB" root
desktop-file-validate root/usr/share/applications/kapsel.desktop || fail "desktop entry does not validate"
grep -q 'image/png' root/usr/share/applications/kapsel.desktop || fail "the desktop entry does not name image/png"
META=root/usr/share/metainfo/org.hanalab.kapsel.metainfo.xml
appstreamcli validate --pedantic --no-net "$META" >appstream.log 2>&1 || fail "metainfo does not validate: $(cat appstream.log)"
grep -q '^✔ Validation was successful.$' appstream.log || fail "appstreamcli has remarks: $(cat appstream.log)"
# Each screenshot it names is one of the project's (docs/screenshots), of the
# size it says.
n=0
while read -r w h name; do
  [ "$(identify -format '%wx%h' "$SRC/docs/screenshots/$name" 2>/dev/null)" = "${w}x${h}" ] ||
    fail "the AppStream screenshot $name is not docs/screenshots/$name at ${w}x${h}"
  n=$((n + 1))
done < <(sed -n 's|.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">.*/screenshots/\([^<]*\)</image>.*|\1 \2 \3|p' "$META")
[ "$n" -ge 2 ] || fail "the AppStream file names $n screenshots"
grep -q '<content_rating type="oars-1.1"' "$META" || fail "no content rating"
grep -q '<release version="1.40"' "$META" || fail "no release"
# The manual page names every option the program's --help lists.
for opt in $("$BUILD/kapsel" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  zcat root/usr/share/man/man1/kapsel.1.gz | grep -q -- "$(sed 's/-/\\\\-/g' <<<"$opt")" || fail "the manual page lacks $opt"
done
# The icon at every size the theme keeps, each of its own size.
for size in 16 22 24 32 48 64 128 256; do
  [ "$(identify -format '%wx%h' "root/usr/share/icons/hicolor/${size}x${size}/apps/kapsel.png" 2>/dev/null)" = "${size}x${size}" ] ||
    fail "no ${size}x${size} icon"
done
xmllint --noout root/usr/share/icons/hicolor/scalable/apps/kapsel.svg || fail "the scalable icon is not well-formed"
readelf -d root/usr/bin/kapsel | grep -q "RUNPATH.*ORIGIN/../lib/$ARCH/kapsel" || fail "the program does not find its libraries"
for f in root/usr/bin/kapsel root/usr/lib/"$ARCH"/kapsel/*.so; do
  readelf -S "$f" | grep -q '\.debug_info' && fail "$f is not stripped"
done
grep -q '<project_license>MIT</project_license>' "$META" ||
  fail "the AppStream licence is not MIT"
# Everything a distribution's packager would be told.
lintian --tag-display-limit 0 "$DEB" >lintian.log 2>&1 || true
! grep -E '^[EW]: ' lintian.log || fail "lintian: $(grep -E '^[EW]: ' lintian.log | head -5)"
echo "1 passed, 0 failed"
