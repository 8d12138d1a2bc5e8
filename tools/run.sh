#!/usr/bin/env bash
# Installs what is missing (Debian 12), builds Kestrovan and starts it. The
# program keeps Setup.ini, Data/ and Setups/ in its own folder (build/src);
# without a Setup.ini it runs on the default settings (the simulated card)
# and writes the file when it closes. Arguments go to the program (e.g. /P 5199 for the
# remote-control port, /I other.ini, /M for a further instance).
set -euo pipefail
cd "$(dirname "$0")/.."

PKGS="cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libgtest-dev libgmock-dev libbenchmark-dev
      libmatio-dev libserialport-dev fonts-liberation2 qt6-qpa-plugins libxcb-cursor0"
# LibreOffice Calc for the Excel export (the desktop one shows template
# workbooks; the headless one serves as well), without its recommends.
OFFICE_PKGS="libreoffice-calc|libreoffice-calc-nogui python3-uno"
. tools/install-missing.sh
install_missing "$PKGS" "$OFFICE_PKGS"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target Kestrovan
exec build/src/Kestrovan "$@"
