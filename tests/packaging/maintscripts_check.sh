#!/usr/bin/env bash
# maintscripts_check.sh DIR: runs the maintainer scripts in DIR (postinst, prerm, postrm of
# ovruntime-tools, as the package build wrote them) as dpkg calls them on a system running
# systemd, and checks what each asks of systemd: the units (the service and its socket) are never
# enabled or started, systemd rereads its units on installation and removal, the service and its
# socket stop before removal, and purging forgets them. systemctl, deb-systemd-invoke and deb-systemd-helper are stand-ins that
# record their arguments (the helper answers as on a system where the unit was never enabled);
# "systemd running" is a /run/systemd/system folder in a private mount namespace (a tmpfs over
# /run that only this script sees). Needs unshare and mount rights; without them the script
# exits 77 (skipped).
set -euo pipefail
dir=$(cd "$1" && pwd)
if [ "${OV_IN_NAMESPACE:-}" != 1 ]; then
    if ! unshare -m --propagation private true 2>/dev/null; then
        echo "SKIPPED: no private mount namespace here"
        exit 77
    fi
    OV_IN_NAMESPACE=1 exec unshare -m --propagation private "$0" "$@"
fi
mount -t tmpfs ovrt-test /run
mkdir -p /run/systemd/system /run/ovrt-test/bin
log=/run/ovrt-test/calls
for tool in systemctl deb-systemd-invoke deb-systemd-helper; do
    printf '#!/bin/sh\necho "%s $*" >>%s\n' "$tool" "$log" >/run/ovrt-test/bin/$tool
    chmod +x /run/ovrt-test/bin/$tool
done
# Nothing was installed or enabled by an earlier version.
printf 'case $1 in debian-installed|was-enabled|--quiet) exit 1 ;; esac\n' \
    >>/run/ovrt-test/bin/deb-systemd-helper
export PATH=/run/ovrt-test/bin:$PATH
# postrm looks for deb-systemd-helper where init-system-helpers installs it.
[ -x /usr/bin/deb-systemd-helper ] || { echo "SKIPPED: deb-systemd-helper is not installed"; exit 77; }

failed=0
# check "WHAT" "EXPECTED CALLS" SCRIPT ARGS...: the script succeeds and makes exactly these calls.
check() {
    local what=$1 expected=$2
    shift 2
    : >"$log"
    if ! "$@" >/dev/null; then
        echo "FAIL: $what: $* exited non-zero"
        failed=1
        return
    fi
    local got
    got=$(sed 's#^/run/ovrt-test/bin/##' "$log" | paste -sd ';' -)
    if [ "$got" != "$expected" ]; then
        echo "FAIL: $what: expected '$expected', got '$got'"
        failed=1
    fi
}
reload="systemctl --system daemon-reload"
# The helper keeps its record of each unit, the service and its socket (for purge); it never
# enables them.
state="deb-systemd-helper debian-installed ovruntime.service;deb-systemd-helper update-state ovruntime.service"
state="$state;deb-systemd-helper debian-installed ovruntime.socket;deb-systemd-helper update-state ovruntime.socket"
check "install" "$reload;$state" sh "$dir/postinst" configure ""
check "upgrade" "$reload;$state" sh "$dir/postinst" configure 1.0.0-0
check "removal stops the service and its socket" \
    "deb-systemd-invoke stop ovruntime.socket ovruntime.service" \
    sh "$dir/prerm" remove
check "an upgrade does not stop it in prerm" "" sh "$dir/prerm" upgrade 9.9.9-1
check "removal" "$reload" sh "$dir/postrm" remove
# The stand-in on PATH is called, not /usr/bin's: the script only tests that one exists.
check "purge" "deb-systemd-helper purge ovruntime.service ovruntime.socket" sh "$dir/postrm" purge
check "upgrade's postrm" "" sh "$dir/postrm" upgrade 9.9.9-1
# Installing into another root (dpkg --root, DPKG_ROOT set) leaves the running systemd alone;
# the helper itself writes its record under DPKG_ROOT.
check "install into another root" "$state" env DPKG_ROOT=/nonexistent sh "$dir/postinst" configure ""
check "removal from another root" "" env DPKG_ROOT=/nonexistent sh "$dir/prerm" remove
# Without systemd running, nothing is asked of it.
rmdir /run/systemd/system
check "install without systemd" "$state" sh "$dir/postinst" configure ""
check "removal without systemd" "" sh "$dir/prerm" remove
[ $failed -eq 0 ] && echo "maintainer scripts: as expected"
exit $failed
