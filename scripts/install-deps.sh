#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Extra package names given as arguments are installed too.
#
#   EIS_DEPS_LOG=FILE scripts/install-deps.sh ...   the package manager's output goes to FILE; one
#                                                   line says what is installed, and a failure names FILE
set -euo pipefail
packages=(cmake g++ make binutils pkgconf libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libcli11-dev "$@")
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    run_apt() {
        "${sudo_cmd[@]}" apt-get update -qq
        DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
    }
    if [ -n "${EIS_DEPS_LOG:-}" ]; then
        echo "installing ${missing[*]} (the package manager's output: $EIS_DEPS_LOG)"
        mkdir -p "$(dirname "$EIS_DEPS_LOG")"
        run_apt </dev/null >"$EIS_DEPS_LOG" 2>&1 || {
            echo "install-deps.sh: error: installing ${missing[*]} failed; see $EIS_DEPS_LOG" >&2
            exit 1
        }
    else
        echo "installing: ${missing[*]}"
        run_apt
    fi
fi
