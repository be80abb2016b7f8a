#!/usr/bin/env bash
# Builds the Debian package: an optimised build without tests in build-deb/,
# then cpack. Prints the path of the .deb. Install it with
#   sudo apt-get install ./build-deb/cuevox_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-deb
# Two jobs at most unless told otherwise: the build machines are small and shared.
jobs=${CUEVOX_JOBS:-$(( $(nproc) < 2 ? $(nproc) : 2 ))}

"$root/tools/install-deps.sh" --if-missing packages.txt test-packages.txt

# Debian's hardening flags (stack protector, fortify, relro, bind now), as
# Debian's own packages are built; CMake reads no CPPFLAGS, so they join CXXFLAGS.
# From the checkout, so the source paths they map away are the checkout's.
cd "$root"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
cmake --build "$build" -j"$jobs"
# Old packages would make the printed path ambiguous.
rm -f "$build"/cuevox_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/cuevox_*.deb)
echo "$deb"
