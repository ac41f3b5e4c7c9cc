#!/usr/bin/env bash
# Brings a Debian 12 machine up to build, test and run Veilcaster. Runs as root without a
# terminal; every step leaves a stamp (keyed by the step's own content) and is skipped when
# its stamp is current, so running it again is cheap.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
stamps="${VEILCASTER_STAMPS:-/var/lib/veilcaster-setup}"
mkdir -p "$stamps"
export DEBIAN_FRONTEND=noninteractive

say() { printf 'setup: %s\n' "$*"; }

# step NAME KEY COMMAND...: runs COMMAND unless the stamp for NAME holds KEY.
step() {
  local name="$1" key="$2"
  shift 2
  local stamp="$stamps/$name"
  if [[ -f "$stamp" && "$(cat "$stamp")" == "$key" ]]; then
    return 0
  fi
  say "$name"
  "$@"
  printf '%s' "$key" > "$stamp"
}

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates python3 python3-onnx python3-numpy
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libfmt-dev libspdlog-dev nlohmann-json3-dev libtomlplusplus-dev libicu-dev libstb-dev
  libcurl4-openssl-dev libssl-dev openssl libturbojpeg0-dev libjpeg62-turbo-dev
  libvulkan-dev mesa-vulkan-drivers vulkan-tools libshaderc-dev glslang-tools spirv-tools
  qt6-base-dev qt6-declarative-dev qt6-svg-dev libqt6svg6-dev qt6-tools-dev-tools
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-dialogs qml6-module-qtquick-window qml6-module-qtquick-templates
  qml6-module-qt5compat-graphicaleffects qml6-module-qtqml-workerscript qml6-module-qttest
  libxcb1-dev libxcb-randr0-dev libxcb-shm0-dev libxcb-damage0-dev libxcb-composite0-dev
  libxcb-ewmh-dev libxcb-icccm4-dev libxcb-xinput-dev libxcb-xtest0-dev libxcb-xfixes0-dev
  libxcb-image0-dev libx11-dev libx11-xcb-dev libxi-dev libxtst-dev linux-libc-dev
  xvfb xauth x11-utils xdotool imagemagick
  fonts-dejavu-core fonts-noto-core fonts-noto-ui-core fonts-noto-cjk
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine
  npm
)

install_packages() {
  apt-get update
  apt-get install -y --no-install-recommends "${packages[@]}"
}
step packages "$(printf '%s ' "${packages[@]}")" install_packages

say "ready"
