#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: exactly the files a desktop program brings, where
# desktops, icon themes, software centres and man look for them, and each valid as its own
# tools read it.
source "$(dirname "$0")/lib.sh"

prefix=$work/prefix
cmake --install "$VARNOK_BUILD_DIR" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }

expected=(
    bin/varnok
    libexec/varnok/varnok-message-box
    share/applications/varnok.desktop
    share/doc/varnok/copyright
    share/icons/hicolor/16x16/apps/varnok.png
    share/icons/hicolor/22x22/apps/varnok.png
    share/icons/hicolor/24x24/apps/varnok.png
    share/icons/hicolor/32x32/apps/varnok.png
    share/icons/hicolor/48x48/apps/varnok.png
    share/icons/hicolor/64x64/apps/varnok.png
    share/icons/hicolor/128x128/apps/varnok.png
    share/icons/hicolor/256x256/apps/varnok.png
    share/icons/hicolor/scalable/apps/varnok.svg
    share/man/man1/varnok.1.gz
    share/metainfo/org.varnok.varnok.metainfo.xml
)
actual=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
check "the installed files are the expected ones" \
    diff -u <(printf '%s\n' "${expected[@]}" | sort) <(echo "$actual")
for program in bin/varnok libexec/varnok/varnok-message-box; do
    check "$program is executable" test -x "$prefix/$program"
done

check "the desktop entry is valid" desktop-file-validate "$prefix/share/applications/varnok.desktop"
entry() { sed -n "s/^$1=//p" "$prefix/share/applications/varnok.desktop"; }
check "the desktop entry starts the program from PATH" test "$(entry Exec)" = varnok
check "the desktop entry names the icon of the theme" test "$(entry Icon)" = varnok
check "the desktop entry is in the System menu" grep -qx 'Categories=.*System;.*' "$prefix/share/applications/varnok.desktop"

metainfo=$prefix/share/metainfo/org.varnok.varnok.metainfo.xml
# AppStream 1.0 (Debian 13) wants a <developer> element, which 0.16 (Debian 12) does not know,
# in place of <developer_name>, and a homepage, which the tool does not have: hints, not faults.
overrides=()
[[ $(appstreamcli --version) =~ version:\ 0\. ]] ||
    overrides=(--override=developer-name-tag-deprecated=pedantic,developer-info-missing=pedantic,url-homepage-missing=pedantic)
check "the AppStream data is valid, without a single hint" \
    appstreamcli validate --no-net --pedantic --strict "${overrides[@]}" "$metainfo"
check "the AppStream data names the desktop entry" grep -q '<launchable type="desktop-id">varnok.desktop</launchable>' "$metainfo"

# groff warns about every construct it does not know or cannot place (-ww).
man_warnings() { zcat "$prefix/share/man/man1/varnok.1.gz" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1; }
check "the manual page is set without a warning" test -z "$(man_warnings)"
check "the manual page has a NAME line for apropos" \
    sh -c "zcat '$prefix/share/man/man1/varnok.1.gz' | grep -A1 '^\.SH NAME' | grep -q '^varnok \\\\- '"

for size in 16 22 24 32 48 64 128 256; do
    check "the ${size}x${size} icon is a PNG of that size" \
        sh -c "file -b '$prefix/share/icons/hicolor/${size}x${size}/apps/varnok.png' | grep -q '^PNG image data, $size x $size,'"
done
check "the scalable icon is an SVG" \
    sh -c "file -b '$prefix/share/icons/hicolor/scalable/apps/varnok.svg' | grep -q 'SVG'"
check "the licence is the project's" cmp "$prefix/share/doc/varnok/copyright" "$VARNOK_SOURCE_DIR/LICENSE"

finish
