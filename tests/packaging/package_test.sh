#!/usr/bin/env bash
# Builds the Debian packages from the build tree with CPack, as docs/packaging.md says, and checks them: lintian
# reports no error, the dependencies computed from the binaries and the ones named by hand are there, and the
# two packages together hold exactly the installed files.
#
#   package_test.sh BUILD_DIR EXPECTED_FILES OUTDIR
set -euo pipefail

fail() {
    echo "package_test: $*" >&2
    exit 1
}

[ $# -eq 3 ] || fail "usage: package_test.sh BUILD_DIR EXPECTED_FILES OUTDIR"
build=$1 expected=$2 out=$3
rm -rf "$out"
mkdir -p "$out"

cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || fail "cpack failed: $(cat "$out/cpack.log")"
program=$(echo "$out"/mihuotong_*.deb)
service=$(echo "$out"/mihuotong-service_*.deb)
if [ ! -f "$program" ] || [ ! -f "$service" ]; then
    fail "expected two packages, got: $(ls "$out")"
fi

# Every tag is shown; errors fail the test.
lintian --pedantic --display-info "$program" "$service" >"$out/lintian.log" 2>&1 || true
cat "$out/lintian.log"
if grep -q '^E: ' "$out/lintian.log"; then
    fail "lintian reports errors"
fi
grep -Eq '^(E|W|I|P|N|O): |^running with root' "$out/lintian.log" || [ ! -s "$out/lintian.log" ] ||
    fail "lintian did not run: $(cat "$out/lintian.log")"

depends() { dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/^ *//'; }
depends "$program" >"$out/program.depends"
depends "$service" >"$out/service.depends"
# Libraries by their name on Debian 12 or, renamed for the 64-bit time_t, on Debian 13 (libqt5widgets5t64).
for needed in '^qt5-image-formats-plugins$' '^libqt5svg5$' '^fonts-wqy-microhei( |$)' '^qttranslations5-l10n$' \
    '^xdg-utils$' '^ca-certificates$' '^libqt5widgets5(t64)? ' '^libcurl4(t64)? ' '^libqrencode4 '; do
    grep -Eq "$needed" "$out/program.depends" || fail "mihuotong does not depend on $needed: $(cat "$out/program.depends")"
done
# The program opens libcurl.so.4 itself: the package named for it must be the one that holds it.
curl_package=$(sed -En 's/^(libcurl4(t64)?) .*/\1/p' "$out/program.depends")
dpkg-query -L "$curl_package" | grep -q '/libcurl\.so\.4$' || fail "$curl_package does not hold libcurl.so.4"
for needed in '^libsqlite3-0 ' '^libgd3 '; do
    grep -Eq "$needed" "$out/service.depends" || fail "mihuotong-service does not depend on $needed"
done
! grep -q 'libqt5' "$out/service.depends" || fail "the service package pulls in Qt: $(cat "$out/service.depends")"
! grep -q 'httplib' "$out/service.depends" || fail "the service package pulls in cpp-httplib: $(cat "$out/service.depends")"

# The config is a conffile, root's and readable by root alone; the maintainer scripts look after the unit.
[ "$(dpkg-deb --ctrl-tarfile "$service" | tar -xO ./conffiles)" = /etc/mihuotong/service.toml ] ||
    fail "the service package's conffiles do not list exactly /etc/mihuotong/service.toml"
dpkg-deb -c "$service" >"$out/service.contents"
grep -Eq '^-rw------- root/root .* \./etc/mihuotong/service\.toml$' "$out/service.contents" ||
    fail "the config is not root's with mode 0600: $(grep service.toml "$out/service.contents")"
for script in postinst prerm postrm; do
    grep -q 'mihuotong-service\.service' <<<"$(dpkg-deb --ctrl-tarfile "$service" | tar -xO "./$script")" ||
        fail "the service package's $script does not look after its unit"
done

for deb in "$program" "$service"; do
    dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\.||'
done | LC_ALL=C sort >"$out/packaged.txt"
diff -u "$expected" "$out/packaged.txt" || fail "the packages do not hold exactly the installed files"
echo "package_test: $(basename "$program") and $(basename "$service") built, lintian without errors"
