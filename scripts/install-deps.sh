#!/usr/bin/env bash
# Installs the Debian packages of the purposes given (scripts/packages.list:
# library, tools, tests, lab, fuzz, clang, aarch64), when missing. Without a
# purpose: library, tools and tests. A word that is no purpose is a package
# name.
#
#   scripts/install-deps.sh lab                     the library's, the tools' and the shake lab's
#   EIS_DEPS_LOG=FILE scripts/install-deps.sh ...   the package manager's output goes to FILE; one
#                                                   line says what is installed, and a failure names FILE
set -euo pipefail
list=$(dirname "$0")/packages.list
purpose_packages() { # purpose: its packages, or nothing
    sed -n "s/^$1: //p" "$list"
}
packages=()
words=("$@")
[ ${#words[@]} -gt 0 ] || words=(library tools tests)
# The library and the tools that are always built come with every purpose.
case " ${words[*]} " in *" library "*) ;; *) words=(library tools "${words[@]}") ;; esac
for w in "${words[@]}"; do
    found=$(purpose_packages "$w")
    if [ -n "$found" ]; then
        read -ra more <<<"$found"
        packages+=("${more[@]}")
    else
        packages+=("$w")
    fi
done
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
