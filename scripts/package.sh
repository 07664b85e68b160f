#!/usr/bin/env bash
# Builds the Debian package of the server, molvanta-server_VERSION_ARCH.deb,
# into the build tree: scripts/package.sh [BUILD_DIR]   (default build)
# The version is the project's, the one /health reports, unless
# MOLVANTA_PACKAGE_VERSION gives another (the upgrade check makes an older one).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
umask 022
scripts/install-deps.sh build
MOLVANTA_TARGETS="molvanta-server-headless molvanta-sql" scripts/build.sh "$dir" >/dev/null

version=${MOLVANTA_PACKAGE_VERSION:-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")}
arch=$(dpkg --print-architecture)
work=$dir/package
# dpkg-shlibdeps expects the layout of a Debian source tree.
stage=$work/debian/molvanta-server
rm -rf "$work"
mkdir -p "$stage/DEBIAN"
DESTDIR=$PWD/$stage cmake --install "$dir" --prefix /usr --strip >/dev/null

# Reproducible: every date is the commit's.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
find "$stage/usr/share/man" -type f -exec gzip -9n {} +
sed -e "s/@VERSION@/$version/" -e "s/@COMMIT@/$commit/" \
    -e "s/@DATE@/$(date -R -u -d "@$SOURCE_DATE_EPOCH")/" packaging/deb/changelog.in |
  gzip -9n > "$stage/usr/share/doc/molvanta-server/changelog.gz"

install -m 0755 packaging/deb/postinst packaging/deb/prerm packaging/deb/postrm "$stage/DEBIAN/"
(cd "$stage" && find etc -type f -printf '/%p\n' | sort) > "$stage/DEBIAN/conffiles"
(cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) \
  > "$stage/DEBIAN/md5sums"

# The libraries the executables load, as Debian's own tool finds them.
printf 'Source: molvanta\n\nPackage: molvanta-server\nArchitecture: any\n' > "$work/debian/control"
shlibs=$(cd "$work" && dpkg-shlibdeps -O debian/molvanta-server/usr/lib/molvanta/molvanta-server \
           debian/molvanta-server/usr/lib/molvanta/molvanta-sql | sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || { echo "dpkg-shlibdeps found no libraries" >&2; exit 1; }
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" -e "s/@SHLIBS@/$shlibs/" \
  packaging/deb/control.in > "$stage/DEBIAN/control"

deb=$dir/molvanta-server_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
