#!/usr/bin/env bash
# Installs a built tree into a scratch prefix and checks it is what a desktop
# needs: the files in their places, a valid desktop entry and AppStream
# metainfo, a manual page that renders cleanly, and an executable that runs.
# Usage: install-test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=${1:?build directory}
source=${2:?source directory}
appstream_id=org.cuevox.cuevox

prefix=$(mktemp -d /tmp/cuevox-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log" >&2; rm -f "$prefix.log"; exit 1; }
rm -f "$prefix.log"

desktop=$prefix/share/applications/cuevox.desktop
metainfo=$prefix/share/metainfo/$appstream_id.metainfo.xml
png=$prefix/share/icons/hicolor/32x32/apps/cuevox.png
svg=$prefix/share/icons/hicolor/scalable/apps/cuevox.svg
man=$prefix/share/man/man1/cuevox.1.gz
[ -e "$man" ] || man=$prefix/share/man/man1/cuevox.1

copyright=$prefix/share/doc/cuevox/copyright
changelog=$prefix/share/doc/cuevox/changelog.gz
[ -e "$changelog" ] || changelog=$prefix/share/doc/cuevox/changelog

for file in "$prefix/bin/cuevox" "$desktop" "$metainfo" "$png" "$svg" "$man" "$copyright" "$changelog"; do
    if [ -e "$file" ]; then pass "installed ${file#"$prefix"/}"; else fail "missing ${file#"$prefix"/}"; fi
done
[ -x "$prefix/bin/cuevox" ] || fail "bin/cuevox is not executable"

# Hints and warnings count too: desktop-file-validate exits 0 on them.
if out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ]; then
    pass "desktop-file-validate"
else
    fail "desktop-file-validate: $out"
fi
if out=$(appstreamcli validate --no-net "$metainfo" 2>&1); then
    pass "appstreamcli validate"
else
    fail "appstreamcli validate: $out"
fi
# The tree as a whole: the metainfo together with the desktop entry it launches.
if out=$(appstreamcli validate-tree --no-net "$prefix" 2>&1); then
    pass "appstreamcli validate-tree"
else
    fail "appstreamcli validate-tree: $out"
fi

# The names that tie the files together: a desktop entry whose command or icon
# is not installed, or metainfo that points at another entry, shows nothing.
grep -qx 'Exec=cuevox %f' "$desktop" || fail "desktop entry does not start cuevox %f"
grep -qx 'Icon=cuevox' "$desktop" || fail "desktop entry icon is not cuevox"
grep -q '<launchable type="desktop-id">cuevox.desktop</launchable>' "$metainfo" \
    || fail "metainfo does not launch cuevox.desktop"
grep -q '<binary>cuevox</binary>' "$metainfo" || fail "metainfo does not provide the cuevox binary"

# PNG header: the signature, "IHDR", then width and height of 32 each.
header=$(od -An -tx1 -N24 "$png" | tr -d ' \n')
if [ "$header" = 89504e470d0a1a0a0000000d494844520000002000000020 ]; then
    pass "PNG icon is 32x32"
else
    fail "PNG icon is not a 32x32 PNG ($header)"
fi
grep -q '<svg' "$svg" || fail "scalable icon is not SVG"
# The committed PNG is the XPM converted; it must not drift from it.
if command -v compare >/dev/null; then
    if compare -metric AE "$source/resources/cuevox.xpm" "$source/resources/cuevox-32.png" null: 2>/dev/null; then
        pass "PNG icon matches cuevox.xpm"
    else
        fail "resources/cuevox-32.png differs from cuevox.xpm: convert cuevox.xpm -strip cuevox-32.png"
    fi
fi

# man --warnings runs groff with -ww; anything on standard error is a fault.
page=$(mktemp /tmp/cuevox-man.XXXXXX)
if LC_ALL=C.UTF-8 MANWIDTH=80 MAN_DISABLE_SECCOMP=1 man --warnings -E UTF-8 -l "$man" >"$page" 2>"$page.err" \
        && [ ! -s "$page.err" ] && grep -q 'cuevox - play a video' "$page"; then
    pass "manual page renders without warnings"
else
    fail "manual page: $(cat "$page.err")"
fi
rm -f "$page" "$page.err"

# The installed executable runs on its own. Offscreen and a time limit, so an
# executable that opens its window instead of answering cannot hang the test.
if out=$(QT_QPA_PLATFORM=offscreen timeout 20 "$prefix/bin/cuevox" --version 2>&1) && [[ $out == *Cuevox* ]]; then
    pass "cuevox --version: $out"
else
    fail "cuevox --version did not print Cuevox and exit 0: $out"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures install checks failed" >&2
    exit 1
fi
echo "all install checks passed"
