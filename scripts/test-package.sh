#!/bin/sh
# Builds a Release tree in build-package/, makes the Debian package with CPack, validates its
# desktop file and AppStream metainfo, installs it (as root with dpkg; otherwise it unpacks it
# into a temporary folder and says so), starts the installed program under Xvfb with temporary
# HOME and XDG folders (tests/packaging/smoke_run.sh), and purges the package again, also when
# a step fails. Run it as root for the real install and removal.
#   TALEWICK_PACKAGE_BUILD_DIR  build folder (default build-package)
#   TALEWICK_PACKAGE_PREBUILT=1 package the build folder as it is, without configuring or building
#                               it (scripts/run-tests.sh packages its sanitizer build this way, to
#                               keep the CI run short)
set -eu
cd "$(dirname "$0")/.."
source_dir=$(pwd)
build=${TALEWICK_PACKAGE_BUILD_DIR:-build-package}
jobs=$(nproc 2>/dev/null || echo 2)
package=talewick-pro
started=$(date +%s)

step() { echo "== $*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/talewick-package.XXXXXX")
installed_by_us=
cleanup() {
  status=$?
  if [ -n "$installed_by_us" ]; then
    echo "== removing $package"
    dpkg --purge "$package" >/dev/null || status=1
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -n "${TALEWICK_PACKAGE_PREBUILT:-}" ]; then
  [ -f "$build/CPackConfig.cmake" ] || fail "$build is no configured build folder"
  [ -x "$build/bin/talewick-pro" ] || fail "$build/bin/talewick-pro is not built"
  step "packaging the existing build in $build"
else
  step "configuring and building the Release tree in $build"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
        -DTALEWICK_BUILD_TESTS=OFF -DTALEWICK_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j "$jobs"
fi

step "making the Debian package"
rm -f "$build"/${package}_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
set -- "$build"/${package}_*.deb
[ -f "$1" ] || fail "cpack made no ${package}_*.deb in $build"
deb=$(readlink -f "$1")
dpkg-deb --field "$deb" Package Version Architecture Installed-Size Depends Section Homepage
echo "package: $deb ($(stat -c %s "$deb") bytes)"
# Debian's own package names for every library the program links and for the Qt platform plugins.
depends=$(dpkg-deb --field "$deb" Depends)
for name in libqt6widgets6 libqt6network6 libqt6dbus6 libcurl4 libsqlite3-0 zlib1g qt6-qpa-plugins; do
  echo "$depends" | grep -Eq "(^|, )$name( |,|\$)" || fail "Depends lacks $name: $depends"
done

step "checking the package's files"
dpkg-deb -x "$deb" "$work/root"
for file in usr/bin/talewick-pro usr/share/talewick-pro/talewick-catalogue.zlib \
            usr/share/talewick-pro/search_suggestions.txt usr/share/applications/talewick-pro.desktop \
            usr/share/metainfo/talewick-pro.metainfo.xml usr/share/doc/talewick-pro/copyright \
            usr/share/icons/hicolor/scalable/apps/talewick-pro.svg \
            usr/share/icons/hicolor/48x48/apps/talewick-pro.png; do
  [ -s "$work/root/$file" ] || fail "the package lacks /$file"
done
unexpected=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' || true)
[ -z "$unexpected" ] || fail "the package installs outside /usr: $unexpected"
desktop-file-validate "$work/root/usr/share/applications/talewick-pro.desktop"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/talewick-pro.metainfo.xml"

if [ "$(id -u)" -eq 0 ]; then
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    fail "$package is already installed on this machine; remove it first (this test purges it)"
  fi
  [ ! -e /usr/bin/talewick-pro ] || fail "/usr/bin/talewick-pro exists outside the package"
  step "installing with dpkg -i"
  installed_by_us=1
  dpkg -i "$deb" >/dev/null
  program=/usr/bin/talewick-pro
  desktop=/usr/share/applications/talewick-pro.desktop
else
  step "not root: running the program unpacked in $work/root instead of installing the package"
  program="$work/root/usr/bin/talewick-pro"
  desktop="$work/root/usr/share/applications/talewick-pro.desktop"
fi

step "starting the installed program under Xvfb"
xvfb-run -a -s "-screen 0 1280x800x24" "$source_dir/tests/packaging/smoke_run.sh" "$program" "$desktop"

if [ -n "$installed_by_us" ]; then
  step "purging the package"
  installed_by_us=
  dpkg --purge "$package" >/dev/null
  state=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  case "$state" in
    "" | *" not-installed") ;;
    *) fail "$package is left in state '$state' after dpkg --purge" ;;
  esac
  for path in /usr/bin/talewick-pro /usr/share/talewick-pro /usr/share/applications/talewick-pro.desktop \
              /usr/share/metainfo/talewick-pro.metainfo.xml /usr/share/doc/talewick-pro \
              /usr/share/icons/hicolor/scalable/apps/talewick-pro.svg \
              /usr/share/icons/hicolor/48x48/apps/talewick-pro.png; do
    [ ! -e "$path" ] || fail "$path is left after dpkg --purge"
  done
fi

echo "PASS: the Debian package builds, installs, runs and purges cleanly ($(($(date +%s) - started)) s)"
