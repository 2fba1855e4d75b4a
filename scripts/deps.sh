# Debian packages the build and the tests need; sourced by scripts/run and scripts/test.
OMBREL_PACKAGES=(
    build-essential cmake ninja-build pkg-config git lld
    qt6-base-dev libqt6opengl6-dev libgl-dev
    libplist-dev libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libsoxr-dev
    libasound2-dev libhidapi-dev libudev-dev libssl-dev libjpeg-dev libtiff-dev qt6-image-formats-plugins
    qtkeychain-qt6-dev
    libgtest-dev libgmock-dev libbenchmark-dev libicu-dev clang libfuzzer-14-dev
    zip python3 icecast2 ffmpeg xvfb xauth dbus xdotool x11-utils libx11-dev
    openssl iproute2
)

ombrel_install_packages() {
    local missing=()
    for p in "${OMBREL_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
