#!/usr/bin/env bash
# The service package's life on a system as its root sees it, after try_installed.sh: installed, the unit is
# not enabled and the config is a conffile, root's and 0600; an edited config and the publisher's enabling
# survive a reinstall; remove keeps the config; purge takes away the config, the unit's links and their record
# and the service's state. scripts/package runs it as root in the fresh system, where systemd is not installed:
# the link that `systemctl enable` would make is made by hand.
#
#   purge_installed.sh DEB
set -euo pipefail

fail() {
    echo "purge_installed: $*" >&2
    exit 1
}

[ $# -eq 1 ] || fail "usage: purge_installed.sh DEB"
deb=$1
config=/etc/mihuotong/service.toml
wants=/etc/systemd/system/multi-user.target.wants/mihuotong-service.service
record=/var/lib/systemd/deb-systemd-helper-enabled/mihuotong-service.service.dsh-also
absent() { [ ! -e "$1" ] && [ ! -L "$1" ]; }
unit=$(dpkg-query -L mihuotong-service | grep '/systemd/system/mihuotong-service\.service$') ||
    fail "the package holds no unit"

[ "$(stat -c '%a %U:%G' "$config")" = "600 root:root" ] ||
    fail "the config is $(stat -c '%a %U:%G' "$config"), not 600 root:root"
dpkg-query -W -f='${Conffiles}\n' mihuotong-service | grep -q "^ $config [0-9a-f]\{32\}$" ||
    fail "dpkg does not know $config as a conffile"
absent "$wants" || fail "the package enabled the unit"
[ -f "$record" ] || fail "the unit's links are not recorded for purge"

# What a publisher does: fill in the config, enable the service; it ran and left its state.
echo '[service]' >>"$config"
mkdir -p "$(dirname "$wants")"
ln -s "$unit" "$wants"
mkdir -p /var/lib/private/mihuotong-service
ln -s private/mihuotong-service /var/lib/mihuotong-service
touch /var/lib/private/mihuotong-service/catalogue.sqlite

dpkg -i "$deb" >/dev/null
[ "$(tail -n 1 "$config")" = '[service]' ] || fail "a reinstall lost the edited config"
[ "$(stat -c '%a %U:%G' "$config")" = "600 root:root" ] || fail "a reinstall changed the config's mode or owner"
[ -L "$wants" ] || fail "a reinstall disabled the unit"

dpkg --remove mihuotong-service >/dev/null
[ -f "$config" ] || fail "remove took the config away"
[ ! -e "$unit" ] || fail "remove left the unit"

dpkg --purge mihuotong-service >/dev/null
for left in "$config" /etc/mihuotong "$wants" "$record" /var/lib/private/mihuotong-service \
    /var/lib/mihuotong-service; do
    absent "$left" || fail "purge left $left"
done
echo "purge_installed: not enabled by the package; config and enabling kept by a reinstall; purge left nothing"
