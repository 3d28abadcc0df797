#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Corvina Player needs.
# Quick and quiet when everything is there; runs apt-get update only when something is missing.
set -euo pipefail

packages=(
  # build tools
  build-essential cmake ninja-build pkg-config git
  # clang with its sanitizer and fuzzer runtimes (-Wthread-safety, ASan, UBSan, TSan, libFuzzer);
  # "clang" provides the unversioned clang and clang++ that the sanitizer builds name
  clang clang-14 libclang-rt-14-dev
  # the layout check of the sources (scripts/format.sh; clang-format 14)
  clang-format
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # the shell, and Qt's own texts (message box buttons, edit box menus) in Chinese
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n
  # video: decoding, scaling, the encoder of the agent server, and the ffmpeg command line
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev ffmpeg
  # display
  libsdl1.2-dev
  # password protection
  libsodium-dev
  # X11 for the video surface's native window
  libxcb1-dev
  # Chinese texts on screen (no CJK font comes with the base system)
  fonts-wqy-microhei
  # window tests; a Wayland desktop's plugin and compositor for the test that the viewer runs on X
  # there
  xvfb xauth xdotool imagemagick qt6-wayland weston
  # the viewer benchmark's real input (XTEST)
  libxcb-xtest0-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
