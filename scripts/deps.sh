# Installs the Debian packages named in the arguments that are not installed yet.
# Sourced by the other scripts: install_missing pkg...
install_missing() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            echo "These Debian packages are missing and this user cannot install them: ${missing[*]}" >&2
            return 1
        fi
    fi
    "${sudo[@]}" apt-get update -q
    # sudo starts apt-get with a clean environment: the variable goes through env.
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

BUILD_PACKAGES=(cmake make g++ libpng-dev libgtest-dev libbenchmark-dev libfreetype-dev pkg-config)
# The fuzz targets of the readers: libFuzzer and the sanitizers of clang.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
FONT_PACKAGES=(fonts-dejavu-core fonts-lohit-deva fonts-lohit-beng-bengali)
# The quick form of the demo in the test suite makes its pictures from a sample photograph.
DEMO_PACKAGES=(ffmpeg python3-skimage)
