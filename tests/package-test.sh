#!/usr/bin/env bash
# Packs a built tree as the .deb (as tools/package.sh does, from this build)
# and checks it as Debian would: lintian finds no error (its warnings are
# printed), and the package carries its copyright and a changelog whose
# latest entry is this version.
# Usage: package-test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=${1:?build directory}
source=${2:?source directory}

out=$(mktemp -d /tmp/cuevox-package.XXXXXX)
trap 'rm -rf "$out"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log" >&2; exit 1; }
deb=$(ls "$out"/cuevox_*.deb)

files=$(dpkg-deb -c "$deb")
for file in usr/share/doc/cuevox/copyright usr/share/doc/cuevox/changelog.gz; do
    if grep -q " \./$file\$" <<<"$files"; then pass "packed $file"; else fail "not packed: $file"; fi
done

# Lintian reads the newest entry of changelog.gz against the package's own fields.
version=$(dpkg-deb -f "$deb" Version)
logged=$(dpkg-parsechangelog -l "$source/resources/changelog" -S Version)
if [ "$version" = "$logged" ]; then
    pass "changelog's latest entry is version $version"
else
    fail "the package is version $version, the changelog's latest entry $logged: add an entry to resources/changelog"
fi

# Errors fail; warnings and the rest are shown.
if report=$(lintian --no-cfg --fail-on error "$deb" 2>&1); then status=0; else status=$?; fi
grep -v 'running with root privileges' <<<"$report" || true
if [ "$status" -eq 0 ]; then pass "lintian: no errors"; else fail "lintian: errors (exit $status)"; fi

if [ "$failures" -ne 0 ]; then
    echo "$failures package checks failed" >&2
    exit 1
fi
echo "all package checks passed"
