#!/usr/bin/env bash
# Builds the Debian package from a build tree and looks at it as a desktop would:
#   check-package.sh <build dir> <scratch dir>
# - the package builds (CPack) and lists the program, the menu entry, the icons, the metainfo and the documentation;
# - desktop-file-validate and appstreamcli accept the menu entry and the metainfo, lintian finds no error in the
#   package;
# - Depends names the runtime libraries and the drivers the program loads, and no -dev package;
# - the program holds no path of the source or build tree;
# - unpacked into the scratch folder, with a home of its own there, the program starts headless (offscreen) and
#   stays up; on a virtual X server it shows its login window, whose window class is the menu entry's StartupWMClass,
#   logs in as a demo user, and makes the fresh demo
#   database in the user's data folder and shows the main window.
set -euo pipefail

build_dir=$(cd "$1" && pwd)
scratch=$2
source_dir=$(cd "$(dirname "$0")/.." && pwd)
app_id=example.tessora.bills

# shellcheck source=packaging/desktop-check.sh
. "$source_dir/packaging/desktop-check.sh"
trap stop_started EXIT

rm -rf "$scratch"
mkdir -p "$scratch/out"

# --- the package builds ---------------------------------------------------------------------------------------------
cpack --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" > "$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log" >&2; fail "cpack did not build the package"; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $scratch/out, found: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# --- its contents ---------------------------------------------------------------------------------------------------
dpkg-deb -c "$deb" | awk '{print $NF}' > "$scratch/contents"
expected=(
  ./usr/bin/tessora_bills
  ./usr/share/applications/$app_id.desktop
  ./usr/share/icons/hicolor/scalable/apps/$app_id.svg
  ./usr/share/metainfo/$app_id.metainfo.xml
  ./usr/share/doc/tessora-bills/copyright
  ./usr/share/doc/tessora-bills/README.md.gz
  ./usr/share/doc/tessora-bills/changelog.gz
  ./usr/share/man/man1/tessora_bills.1.gz
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
for f in "${expected[@]}"; do
  grep -qxF "$f" "$scratch/contents" || fail "the package lacks $f"
done
# Nothing outside /usr, and none of the build's other programs, tests or libraries.
if grep -v '^\./usr/' "$scratch/contents" | grep -q .; then fail "files outside /usr: $(grep -v '^\./usr/' "$scratch/contents")"; fi
if grep -E '^\./usr/bin/.' "$scratch/contents" | grep -vqxF ./usr/bin/tessora_bills; then
  fail "other programs in /usr/bin: $(grep -E '^\./usr/bin/.' "$scratch/contents")"
fi
if grep -qE '\.(a|h)$|standin|tst_' "$scratch/contents"; then fail "build leftovers in the package"; fi

root="$scratch/root"
dpkg-deb -x "$deb" "$root"

# --- menu entry and metainfo ----------------------------------------------------------------------------------------
desktop="$root/usr/share/applications/$app_id.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate refused $desktop"
grep -qx 'Categories=Office;Finance;' "$desktop" || fail "the menu entry's categories"
grep -qx "Icon=$app_id" "$desktop" || fail "the menu entry's icon is not named $app_id"
grep -qx 'Exec=tessora_bills' "$desktop" || fail "the menu entry does not start tessora_bills"
grep -q '^Name\[zh_CN\]=' "$desktop" && grep -q '^Comment\[zh_CN\]=' "$desktop" || fail "no Chinese name or comment"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli refused $metainfo"
version=$(dpkg-deb -f "$deb" Version)
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not the package's $version"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" || fail "the metainfo's launchable"
# The metainfo with what it names in the installed tree (its menu entry).
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli refused the installed tree"

# --- lintian: an error fails the check, what else it says is shown ---------------------------------------------------
lintian --fail-on error "$deb" > "$scratch/lintian.log" 2>&1 || { cat "$scratch/lintian.log" >&2; fail "lintian found errors"; }
if [ -s "$scratch/lintian.log" ]; then cat "$scratch/lintian.log"; else echo "lintian: nothing to say"; fi

# --- Depends --------------------------------------------------------------------------------------------------------
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(echo "$depends" | tr ',|' '\n\n' | sed -e 's/(.*)//' -e 's/^ *//' -e 's/ *$//' | grep .)
for p in libqt6core6 libqt6gui6 libqt6widgets6 libqt6sql6 libqt6network6 libqt6printsupport6 libqt6sql6-sqlite \
         libqt6sql6-odbc tdsodbc libodbc2 libsqlite3-0 libxlsxwriter4 libzip4 qt6-translations-l10n fonts-noto-cjk; do
  echo "$names" | grep -qxF "$p" || fail "Depends does not name $p"
done
if echo "$names" | grep -E -- '-dev$|^(build-essential|cmake|g\+\+.*|gcc.*|clang.*|pkg-config|qt6-base-dev-tools)$'; then
  fail "Depends names a development package"
fi

# --- no path of the source or build tree in the program -------------------------------------------------------------
program="$root/usr/bin/tessora_bills"
for tree in "$source_dir" "$build_dir"; do
  if grep -qaF "$tree" "$program"; then fail "the program holds the path $tree"; fi
done

# A home of its own: settings, data folder and runtime folder in the scratch folder, no database server configured.
fresh_home() {
  local home=$1
  mkdir -p "$home/run"
  chmod 700 "$home/run"
  export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run"
}
demo_db() {
  echo "$1/.local/share/TessoraMIS2011/TessoraMIS2011/demo.db"
}

# --- headless start (offscreen): the program starts from its installed files and waits at its login ----------------
(
  fresh_home "$scratch/home-offscreen"
  export QT_QPA_PLATFORM=offscreen
  unset DISPLAY WAYLAND_DISPLAY
  exec "$program" > "$scratch/offscreen.log" 2>&1
) &
app=$!
pids+=("$app")
sleep 3
kill -0 "$app" 2>/dev/null || { cat "$scratch/offscreen.log" >&2; fail "the program ended at its start (offscreen)"; }
kill "$app"
wait "$app" 2>/dev/null || true
[ ! -e "$(demo_db "$scratch/home-offscreen")" ] || fail "a database was made before anybody logged in"

# --- on a virtual X server: the login window, a demo login, the fresh demo database and the main window --------------
start_xvfb "$scratch"

home="$scratch/home-x11"
(
  fresh_home "$home"
  export QT_QPA_PLATFORM=xcb
  exec "$program" > "$scratch/x11.log" 2>&1
) &
app=$!
pids+=("$app")

# The login window is the first window ("TessoraMIS系统").
login=$(wait_window '^TessoraMIS系统$') || { cat "$scratch/x11.log" >&2; fail "no login window"; }
echo "login window shown: $(xwininfo -id "$login" | grep -E 'Width|Height' | tr -s ' ' | tr '\n' ' ')"
[ ! -e "$(demo_db "$home")" ] || fail "a database was made before anybody logged in"
# The desktop ties the window to its menu entry by the window's class (WM_CLASS: instance, class).
wm_class=$(xprop -id "$login" WM_CLASS)
echo "login window's $wm_class"
startup_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[[ "$wm_class" == *", \"$startup_class\"" ]] || fail "StartupWMClass=$startup_class is not the window's class ($wm_class)"

demo_login "$login"
wait_window '^Tessora$' > /dev/null || { cat "$scratch/x11.log" >&2; fail "no main window after the demo login"; }
[ -s "$(demo_db "$home")" ] || fail "no demo database in the user's data folder"
kill -0 "$app" 2>/dev/null || fail "the program ended after the login"
echo "logged in on a fresh demo database: $(demo_db "$home")"
echo "package check passed"
