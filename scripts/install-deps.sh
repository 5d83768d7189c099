#!/usr/bin/env bash
# Installs the Debian 12 packages the program, its tests and benchmarks need (through sudo when not root), and what
# the package's check uses: the validators of the menu entry and the metainfo, lintian, a virtual X server with
# xdotool and xprop to log in on the unpacked program (packaging/check-package.sh), and debootstrap for the install on
# a minimal Debian 12 (scripts/check-clean-root.sh).
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
PKGS=(build-essential cmake pkg-config
      qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-odbc qt6-qpa-plugins libgl-dev
      tdsodbc unixodbc-dev libxlsxwriter-dev libzip-dev libpugixml-dev libexpat1-dev zlib1g-dev libsqlite3-dev libbenchmark-dev
      fonts-noto-cjk poppler-utils python3 python3-openpyxl sqlfluff clang-format xdg-utils qt6-translations-l10n
      desktop-file-utils appstream lintian debootstrap xvfb xdotool x11-utils)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
