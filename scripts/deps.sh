# Installs the Debian packages the project needs, only when some are missing.
# Sourced by run.sh, test.sh and bench.sh.

MORVANE_PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  libsqlite3-dev sqlite3 libzip-dev zlib1g-dev libisal-dev libxlsxwriter-dev libsodium-dev
  fonts-noto-cjk fonts-noto-core fontconfig
  poppler-utils qpdf qt6-image-formats-plugins
)

ensure_packages() {
  local missing=()
  for p in "${MORVANE_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
