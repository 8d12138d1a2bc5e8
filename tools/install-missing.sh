# Sourced by the scripts here. install_missing PKGS LEAN installs those
# Debian packages that are not installed: PKGS as they come, LEAN without
# their recommends. An entry "a|b" of LEAN is met by either package; the
# first is installed when neither is.
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

install_missing() {
  local missing="" lean="" p alts found
  for p in $1; do
    installed "$p" || missing="$missing $p"
  done
  for alts in $2; do
    found=""
    for p in ${alts//|/ }; do installed "$p" && found=1; done
    [ -n "$found" ] || lean="$lean ${alts%%|*}"
  done
  [ -n "$missing$lean" ] || return 0
  echo "Installing:$missing$lean"
  local SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  [ -z "$missing" ] || DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
  [ -z "$lean" ] || DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $lean
}
