# Installs the Debian packages the project needs, only when some are missing.
# Sourced by run.sh, test.sh and bench.sh.

MORVANE_PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  libsqlite3-dev sqlite3 libzip-dev zlib1g-dev libisal-dev libxlsxwriter-dev libsodium-dev
  fonts-noto-cjk fonts-noto-core fontconfig
  poppler-utils qpdf qt6-image-formats-plugins
)

# apt-get that waits up to five minutes for another package manager to let
# go of its lock instead of failing at once. DPkg::Lock::Timeout makes it
# wait for dpkg's lock, but apt-get update's lock on the package lists (and
# the download folder's) is taken once, without waiting: a run refused for a
# lock is run again until the five minutes are up. Messages in English, so
# that the refusal can be told from other failures.
apt_get_waiting() {
  local sudo="" log deadline=$((SECONDS + 300))
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  log=$(mktemp)
  while :; do
    if $sudo env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get -o DPkg::Lock::Timeout=300 "$@" 2>&1 | tee "$log"; then
      rm -f "$log"
      return 0
    fi
    if ! grep -q -e 'Could not get lock' -e 'Unable to lock' "$log" || [ "$SECONDS" -ge "$deadline" ]; then
      rm -f "$log"
      return 1
    fi
    echo "Another package manager holds its lock: trying again in 5 seconds."
    sleep 5
  done
}

ensure_packages() {
  local missing=()
  for p in "${MORVANE_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  apt_get_waiting update -qq
  apt_get_waiting install -y -qq --no-install-recommends "${missing[@]}"
}
