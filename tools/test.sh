#!/usr/bin/env bash
# Installs what is missing (Debian 12), builds everything and runs every test:
# the normal build runs the whole suite, the sanitizer builds run the tests
# labelled "asan" and "tsan".
set -euo pipefail
cd "$(dirname "$0")/.."

PKGS="cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libgtest-dev libgmock-dev libbenchmark-dev
      libmatio-dev libserialport-dev fonts-liberation2 python3 python3-numpy python3-scipy
      python3-openpyxl poppler-utils qt6-qpa-plugins libxcb-cursor0 xvfb xdotool x11-utils xauth x11-apps
      dbus-daemon at-spi2-core python3-pyatspi openbox strace"
# LibreOffice Calc for the Excel export (headless; a desktop libreoffice-calc
# serves as well), without its recommends, and xlrd to read the workbooks.
OFFICE_PKGS="libreoffice-calc-nogui|libreoffice-calc python3-uno python3-xlrd"
. tools/install-missing.sh
install_missing "$PKGS" "$OFFICE_PKGS"

# The layers first: no file of src/ includes from a layer above its own;
# and no catch swallows an error without saying so.
python3 tools/check-layers.py
python3 tools/check-catches.py

JOBS=$(nproc)

# The three build trees take about 6 GB; a full disk shows up late, as a
# failed link, so say it at the start.
free_kb=$(df -Pk . | awk 'NR==2 {print $4}')
if [ "${free_kb:-0}" -lt 7000000 ]; then
  echo "tools/test.sh: only $((free_kb / 1024)) MB free under $(pwd); the build trees need about 6 GB" >&2
fi
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_WERROR=ON
cmake --build build -j "$JOBS"
ctest --test-dir build -j "$JOBS" --output-on-failure --timeout 300

for san in asan tsan; do
  opt=KV_ASAN; [ $san = tsan ] && opt=KV_TSAN
  cmake -S . -B build-$san -G Ninja -DCMAKE_BUILD_TYPE=Debug -D$opt=ON -DKV_BENCH=OFF -DKV_WERROR=ON >/dev/null
  cmake --build build-$san -j "$JOBS" --target kv_${san}_tests
  if ctest --test-dir build-$san -N -L "^$san\$" | grep -q "Total Tests: [1-9]"; then
    ASAN_OPTIONS=detect_leaks=0 TSAN_OPTIONS=halt_on_error=1 \
      ctest --test-dir build-$san -j "$JOBS" -L "^$san\$" --output-on-failure --timeout 600
  fi
done
