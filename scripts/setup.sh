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
  libcurl4-openssl-dev libssl-dev openssl libturbojpeg0-dev libjpeg62-turbo-dev libwebp-dev libtiff-dev
  libvulkan-dev mesa-vulkan-drivers vulkan-tools libshaderc-dev glslang-tools spirv-tools
  qt6-base-dev qt6-declarative-dev qt6-svg-dev qt6-tools-dev-tools
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-dialogs qml6-module-qtquick-window qml6-module-qtquick-templates
  qml6-module-qt5compat-graphicaleffects qml6-module-qtqml-workerscript qml6-module-qttest
  qml6-module-qt-labs-folderlistmodel
  libxcb1-dev libxcb-randr0-dev libxcb-shm0-dev libxcb-damage0-dev libxcb-composite0-dev
  libxcb-ewmh-dev libxcb-icccm4-dev libxcb-xinput-dev libxcb-xtest0-dev libxcb-xfixes0-dev libxcb-xkb-dev
  libxcb-image0-dev libx11-dev libx11-xcb-dev libxi-dev libxtst-dev linux-libc-dev
  xvfb xauth x11-utils x11-xkb-utils xdotool imagemagick
  ffmpeg jq ccache
  fonts-dejavu-core fonts-noto-core fonts-noto-ui-core fonts-noto-cjk fonts-liberation2
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine
  libpipewire-0.3-dev pipewire pipewire-bin wireplumber gstreamer1.0-pipewire gstreamer1.0-tools
  dbus dbus-user-session
  clang-19 libclang-rt-19-dev clang-format-19 clang-tidy-19
)
# Debian's npm client, unless the machine already has one: a Node.js from elsewhere brings its
# own and conflicts with Debian's package.
command -v npm >/dev/null 2>&1 || packages+=(npm)

# A package removed since the last run makes the step run again.
packages_installed() {
  local status
  status="$(dpkg-query -W -f='${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null)" || return 1
  [[ "$(grep -c '^ii' <<< "$status")" == "${#packages[@]}" ]]
}
packages_installed || rm -f "$stamps/packages"

install_packages() {
  apt-get update
  apt-get install -y --no-install-recommends "${packages[@]}"
}
step packages "$(printf '%s ' "${packages[@]}")" install_packages

# ONNX Runtime: the runtime library from its registry package, the C API headers from Debian's
# next release (the C API table only grows, so older headers drive the newer library).
opt=/opt/veilcaster
cache="$opt/cache"
onnxruntime="$opt/onnxruntime"
onnxruntime_version=1.31.1
onnxruntime_headers_suite=trixie
source "$repo/scripts/lib/npm-cache.sh"
source "$repo/scripts/lib/debian-next.sh"
source "$repo/scripts/lib/debian-source.sh"

# key_of FUNCTION... -- VALUE...: a step key that changes whenever a function's body or a value does.
key_of() {
  {
    while [[ $# -gt 0 && "$1" != -- ]]; do declare -f "$1"; shift; done
    shift
    printf '%s\n' "$@"
  } | sha256sum | cut -d' ' -f1
}

# forget_unless_present NAME PATH...: a step whose results were removed runs again.
forget_unless_present() {
  local name="$1" path
  shift
  for path in "$@"; do
    [[ -e "$path" ]] || { rm -f "$stamps/$name"; return 0; }
  done
}

install_onnxruntime_library() {
  local tarball unpacked
  tarball="$(npm_fetch "onnxruntime-node@$onnxruntime_version" "$cache")"
  unpacked="$(mktemp -d)"
  tar -xzf "$tarball" -C "$unpacked" --wildcards 'package/bin/napi-v6/linux/x64/libonnxruntime.so.1*'
  local found=()
  local file
  for file in "$unpacked"/package/bin/napi-v6/linux/x64/libonnxruntime.so.1*; do
    [[ -f "$file" && ! -L "$file" ]] && found+=("$file")
  done
  if [[ ${#found[@]} -ne 1 ]]; then
    say "expected one linux-x64 libonnxruntime.so.1* in onnxruntime-node@$onnxruntime_version, found ${#found[@]}"
    return 1
  fi
  local soname
  soname="$(objdump -p "${found[0]}" | awk '$1 == "SONAME" { print $2 }')"
  if [[ "$soname" != libonnxruntime.so.1 ]]; then
    say "unexpected SONAME '$soname' in ${found[0]##*/}"
    return 1
  fi
  mkdir -p "$onnxruntime/lib"
  install -m 0644 "${found[0]}" "$onnxruntime/lib/libonnxruntime.so.$onnxruntime_version"
  ln -sfn "libonnxruntime.so.$onnxruntime_version" "$onnxruntime/lib/libonnxruntime.so.1"
  ln -sfn libonnxruntime.so.1 "$onnxruntime/lib/libonnxruntime.so"
  rm -rf "$unpacked"
}
forget_unless_present onnxruntime-library "$onnxruntime/lib/libonnxruntime.so.$onnxruntime_version"
step onnxruntime-library "$(key_of install_onnxruntime_library npm_fetch -- "$onnxruntime_version" "$onnxruntime")" \
  install_onnxruntime_library

install_onnxruntime_headers() {
  local deb unpacked
  deb="$(debian_next_download libonnxruntime-dev "$onnxruntime_headers_suite" "$cache/apt-$onnxruntime_headers_suite")"
  unpacked="$(mktemp -d)"
  dpkg-deb -x "$deb" "$unpacked"
  local header="$unpacked/usr/include/onnxruntime/onnxruntime_c_api.h"
  if [[ ! -f "$header" ]]; then
    say "${deb##*/} holds no onnxruntime_c_api.h"
    return 1
  fi
  # The headers' API version must not be newer than the library's.
  local api
  api="$(awk '$1 == "#define" && $2 == "ORT_API_VERSION" { print $3 }' "$header")"
  local library_api="${onnxruntime_version#*.}"
  library_api="${library_api%%.*}"
  if [[ ! "$api" =~ ^[0-9]+$ ]] || (( api > library_api )); then
    say "${deb##*/} has ORT_API_VERSION '$api'; the library $onnxruntime_version needs at most $library_api"
    return 1
  fi
  rm -rf "$onnxruntime/include"
  mkdir -p "$onnxruntime/include"
  cp -R "$unpacked/usr/include/onnxruntime/." "$onnxruntime/include/"
  rm -rf "$unpacked"
}
forget_unless_present onnxruntime-headers "$onnxruntime/include/onnxruntime_c_api.h"
step onnxruntime-headers "$(key_of install_onnxruntime_headers debian_next_download \
  _next_one_line_entries _next_deb822_entries -- "$onnxruntime_headers_suite" "$onnxruntime")" install_onnxruntime_headers

# The reference the scene classifier's conversion is tested against: the packaged model run by
# TensorFlow.js (its single-file bundle, CPU backend, no native code) in node, on photographs
# that a Debian package ships (scikit-image's sample pictures, taken from the package file,
# which is not installed).
source "$repo/scripts/lib/scene-package.sh"
scene_reference="$opt/scene-reference"
tfjs_version=4.22.0
scene_photos=(astronaut.png chelsea.png coffee.png)
install_scene_reference() {
  local unpacked tarball deb
  unpacked="$(mktemp -d)"
  tarball="$(npm_fetch "@tensorflow/tfjs@$tfjs_version" "$cache")"
  tar -xzf "$tarball" -C "$unpacked" package/dist/tf.min.js
  tarball="$(npm_fetch "$scene_package" "$cache")"
  tar -xzf "$tarball" -C "$unpacked" "$scene_model_dir"
  mkdir -p "$cache/apt"
  # The package lists may name a version the archive no longer has: then once more after an update.
  (cd "$cache/apt" && rm -f python3-skimage_*.deb &&
    { apt-get download python3-skimage 2>/dev/null || { apt-get update && apt-get download python3-skimage 2>/dev/null; }; }) || true
  deb="$(ls "$cache"/apt/python3-skimage_*.deb 2>/dev/null | head -n 1)"
  if [[ -z "$deb" ]]; then
    say "apt-get download python3-skimage gave no package file"
    return 1
  fi
  dpkg-deb -x "$deb" "$unpacked/deb"
  rm -rf "$scene_reference"
  mkdir -p "$scene_reference/photos"
  cp "$unpacked/package/dist/tf.min.js" "$scene_reference/"
  cp -R "$unpacked/$scene_model_dir" "$scene_reference/model"
  local photo
  for photo in "${scene_photos[@]}"; do
    cp "$unpacked/deb/usr/lib/python3/dist-packages/skimage/data/$photo" "$scene_reference/photos/"
  done
  rm -rf "$unpacked"
}
forget_unless_present scene-reference "$scene_reference/tf.min.js" "$scene_reference/model/model.min.js" \
  "$scene_reference/photos"
step scene-reference "$(key_of install_scene_reference npm_fetch -- "$tfjs_version" "$scene_package" \
  "$scene_model_dir" "${scene_photos[@]}" "$scene_reference")" install_scene_reference
# The Windows build (windows/, scripts/build-windows.sh): what Windows and Wine do not bring.
windows_deps="$opt/windows"
icu_configure_options=(--disable-tests --disable-samples --disable-extras --disable-icuio --disable-layoutex)

# ICU for mingw-w64, cross-built from Debian's source package: Wine has no icu.dll. Only the
# common library and the stub data are built; the character properties, case mappings and the
# canonical decomposition we use are compiled into the common library.
install_windows_icu() {
  local work="$cache/windows-icu" source
  source="$(debian_source_fetch icu "$work")"
  local native="$work/native" cross="$work/cross"
  rm -rf "$native" "$cross"
  mkdir -p "$native" "$cross"
  # The cross build reads the native build's configuration (icucross.mk, .inc); nothing of it is
  # compiled, as the common library and the stub data need none of ICU's tools.
  (cd "$native" && "$source/source/configure" "${icu_configure_options[@]}" > configure.log && make config/icucross.mk config/icucross.inc > make.log)
  (cd "$cross" && "$source/source/configure" --host=x86_64-w64-mingw32 --with-cross-build="$native" \
    --enable-static --disable-shared --disable-tools --disable-dyload "${icu_configure_options[@]}" \
    --prefix="$windows_deps/icu" CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix \
    CFLAGS=-O2 CXXFLAGS="-O2 -std=c++17" > configure.log)
  rm -rf "$windows_deps/icu"
  mkdir -p "$cross/lib" "$cross/bin"  # made by the top-level make, which builds more than we need
  make -C "$cross/stubdata" -j"$(nproc)" > "$work/stubdata.log"
  make -C "$cross/common" -j"$(nproc)" install > "$work/common.log"
  install -m 0644 "$cross/stubdata/libsicudt.a" "$windows_deps/icu/lib/"
  rm -rf "$native" "$cross" "$work/source"
}
forget_unless_present windows-icu "$windows_deps/icu/lib/libsicuuc.a"
step windows-icu "$(key_of install_windows_icu debian_source_fetch _next_one_line_entries _next_deb822_entries -- "${icu_configure_options[@]}" "$windows_deps")" \
  install_windows_icu

# The picture libraries the engine and the media library link (libjpeg-turbo, libtiff, libwebp),
# cross-built as static libraries from Debian's source packages: Windows has none of them. Only
# what the program reads and writes is switched on (no SIMD, no tools, no codecs within TIFF).
install_windows_pictures() {
  local target="$windows_deps/pictures" work="$cache/windows-pictures" package source
  rm -rf "$target"
  for package in libjpeg-turbo tiff libwebp; do
    source="$(debian_source_fetch "$package" "$work/$package")"
    local options=(-DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_INSTALL_PREFIX="$target" -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF)
    case "$package" in
      libjpeg-turbo) options+=(-DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF) ;;
      tiff) options+=(-Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF -Dzlib=OFF
        -Dlibdeflate=OFF -Djpeg=OFF -Dold-jpeg=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF) ;;
      libwebp) options+=(-DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF
        -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF
        -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_USE_THREAD=OFF) ;;
    esac
    cmake -S "$source" -B "$work/$package/build" -G Ninja "${options[@]}" > "$work/$package.log"
    cmake --build "$work/$package/build" --target install >> "$work/$package.log"
    rm -rf "$work/$package/build" "$work/$package/source"
  done
}
forget_unless_present windows-pictures "$windows_deps/pictures/lib/libjpeg.a" "$windows_deps/pictures/lib/libtiff.a" \
  "$windows_deps/pictures/lib/libwebp.a"
step windows-pictures "$(key_of install_windows_pictures debian_source_fetch _next_one_line_entries _next_deb822_entries \
  -- "$windows_deps")" install_windows_pictures

# ONNX Runtime's own Windows build from the same registry package, with an import library for
# mingw made from the DLL's exports.
install_windows_onnxruntime() {
  local tarball unpacked
  tarball="$(npm_fetch "onnxruntime-node@$onnxruntime_version" "$cache")"
  unpacked="$(mktemp -d)"
  local folder=package/bin/napi-v6/win32/x64
  tar -xzf "$tarball" -C "$unpacked" "$folder/onnxruntime.dll" "$folder/DirectML.dll"
  local target="$windows_deps/onnxruntime"
  rm -rf "$target"
  mkdir -p "$target/bin" "$target/lib"
  install -m 0644 "$unpacked/$folder/onnxruntime.dll" "$unpacked/$folder/DirectML.dll" "$target/bin/"
  (cd "$unpacked" && gendef - "$target/bin/onnxruntime.dll" > onnxruntime.def)
  x86_64-w64-mingw32-dlltool -d "$unpacked/onnxruntime.def" -D onnxruntime.dll -l "$target/lib/libonnxruntime.dll.a"
  rm -rf "$unpacked"
}
forget_unless_present windows-onnxruntime "$windows_deps/onnxruntime/lib/libonnxruntime.dll.a"
step windows-onnxruntime "$(key_of install_windows_onnxruntime npm_fetch -- "$onnxruntime_version" "$windows_deps")" \
  install_windows_onnxruntime

# The models live in each checkout (or $VEILCASTER_MODELS); the script is quick when they are there.
VEILCASTER_CACHE="$cache" bash "$repo/scripts/fetch-models.sh"

say "ready"
