#!/usr/bin/env bash
# Installs the program's Debian package on a minimal Debian 12, as a new office's desktop gets it, and starts it there:
#   scripts/check-clean-root.sh <tessora-bills_…deb>
# - a minimal Debian 12 root (debootstrap --variant=minbase) is made once and kept in the cache folder
#   (${XDG_CACHE_HOME:-~/.cache}/tessora-bills/, or BILLS_CLEAN_ROOT_CACHE); each run works on a fresh copy of it;
# - `apt install ./…deb` in that copy fetches from Debian what the package's Depends and Recommends name (the
#   downloaded files are kept in the cache folder too, so that a later run need not fetch them again; apt still
#   resolves and installs every one of them into the fresh copy);
# - on a virtual X server, as a fresh user of that root, the program shows its login window, a demo user logs in,
#   the main window comes, and the demo database and the user's data folder are readable by that user alone.
# It needs root (chroot), through sudo when that asks no password. When the Debian archive cannot be reached, or the
# script cannot be root, it says so plainly and skips (exit 0). BILLS_DEBIAN_MIRROR names another mirror.
set -euo pipefail

deb=$(realpath "$1")
[ -f "$deb" ] || { echo "FAIL: no package $1" >&2; exit 1; }
mirror=${BILLS_DEBIAN_MIRROR:-http://deb.debian.org/debian}
cache=${BILLS_CLEAN_ROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tessora-bills}
start=$(date +%s)

skip() {
  echo "SKIPPED the clean Debian 12 install: $*"
  exit 0
}
# shellcheck source=packaging/desktop-check.sh
. "$(dirname "$(realpath "$0")")/../packaging/desktop-check.sh"

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo > /dev/null && sudo -n true 2> /dev/null; then
    exec sudo -n BILLS_DEBIAN_MIRROR="$mirror" BILLS_CLEAN_ROOT_CACHE="$cache" "$0" "$deb"
  fi
  skip "it needs root (chroot) and sudo asks for a password"
fi
for tool in debootstrap chroot Xvfb xdotool; do
  command -v "$tool" > /dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done

if ! reason=$(timeout 30 python3 - "$mirror" 2>&1 <<'EOF'
import sys, urllib.request
urllib.request.urlopen(sys.argv[1] + "/dists/bookworm/Release", timeout=20).read(1)
EOF
); then
  skip "the Debian archive $mirror cannot be reached (${reason##*$'\n'})"
fi

# --- the minimal root, made once -------------------------------------------------------------------------------------
base="$cache/bookworm-minbase"
mkdir -p "$cache/archives"
if [ ! -e "$base/.complete" ]; then
  echo "making a minimal Debian 12 root in $base (once) ..."
  t0=$(date +%s)
  rm -rf "$base" "$base.tmp"
  debootstrap --variant=minbase bookworm "$base.tmp" "$mirror" > "$cache/debootstrap.log" 2>&1 \
    || { tail -n 30 "$cache/debootstrap.log" >&2; rm -rf "$base.tmp"; fail "debootstrap did not make the root"; }
  # A desktop gets the updates and the security fixes as well.
  cat > "$base.tmp/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
  rm -f "$base.tmp"/var/cache/apt/archives/*.deb
  touch "$base.tmp/.complete"
  mv "$base.tmp" "$base"
  echo "minimal root made in $(($(date +%s) - t0)) s"
fi

# --- a fresh copy of it ----------------------------------------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/clean-root.XXXXXX")
root="$work/root"
cleanup() {
  stop_started
  rm -rf "$work"
}
trap cleanup EXIT
cp -a "$base" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2> /dev/null || true
# No service of a package starts inside the root.
printf '#!/bin/sh\nexit 101\n' > "$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
cp "$deb" "$root/tmp/"
pkg="/tmp/$(basename "$deb")"
cp "$cache"/archives/*.deb "$root/var/cache/apt/archives/" 2> /dev/null || true
in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

# --- apt install ./…deb ----------------------------------------------------------------------------------------------
t0=$(date +%s)
in_root apt-get update -qq > "$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get update in the root"; }
in_root apt-get install -y "$pkg" >> "$work/apt.log" 2>&1 \
  || { tail -n 40 "$work/apt.log" >&2; fail "apt could not install the package on a minimal Debian 12"; }
installed=$(grep -c '^Setting up ' "$work/apt.log" || true)
fetched=$(grep -m1 -E '^Need to get ' "$work/apt.log" || true)
echo "apt installed the package and $((installed - 1)) others in $(($(date +%s) - t0)) s (${fetched:-nothing to get})"
cp -n "$root"/var/cache/apt/archives/*.deb "$cache/archives/" 2> /dev/null || true
in_root dpkg-query -W -f='${Status}\n' tessora-bills | grep -q 'install ok installed' || fail "the package is not installed"

# --- the program on a virtual X server, as a fresh user of the root ----------------------------------------------------
in_root useradd -m -s /bin/sh clerk
start_xvfb "$work"
display=$DISPLAY
# The root reaches the server through its abstract socket, which a chroot does not hide.
(
  umask 022
  exec chroot --userspec=clerk:clerk "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/clerk USER=clerk \
    LANG=C.UTF-8 DISPLAY="$display" QT_QPA_PLATFORM=xcb /usr/bin/tessora_bills > "$work/program.log" 2>&1
) &
app=$!
pids+=("$app")

t0=$(date +%s)
login=$(wait_window '^TessoraMIS系统$' "$app") || { cat "$work/program.log" >&2; fail "no login window from the installed program"; }
echo "login window shown after $(($(date +%s) - t0)) s"
demo_login "$login"
wait_window '^Tessora$' "$app" > /dev/null || { cat "$work/program.log" >&2; fail "no main window after the demo login"; }
data="$root/home/clerk/.local/share/TessoraMIS2011"
[ -s "$data/TessoraMIS2011/demo.db" ] || fail "no demo database in the user's data folder"
for f in "$data" "$data/TessoraMIS2011" "$data/TessoraMIS2011"/demo.db*; do
  mode=$(stat -c %a "$f")
  case "$f" in
    *.db | *.db-*) want=600 ;;
    *) want=700 ;;
  esac
  [ "$mode" = "$want" ] || fail "${f#"$root"} is $mode, not $want"
done
kill -0 "$app" 2> /dev/null || fail "the program ended after the login"
echo "clean Debian 12 install passed in $(($(date +%s) - start)) s"
