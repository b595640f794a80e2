#!/bin/sh
# The README's installation sequence: installs the build into a temporary
# prefix (the logging stand-in only as its own component) and builds an
# application against the installed tree twice, with pkg-config and with
# find_package(eis_mc), then runs both builds. They must run on the installed
# libraries alone: no search path they use names the build tree.
#
#   install_test.sh BUILD_DIR CONSUMER_SOURCE_DIR C_COMPILER [TOOLCHAIN_FILE [EMULATOR...]]
# A cross build passes its toolchain file and the command that runs its
# programs.
set -eu
build=$1
consumer=$2
cc=$3
toolchain=${4:-}
if [ $# -ge 4 ]; then shift 4; else shift $#; fi
# "$@" is now the emulator command, empty for a native build.

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
lib=$prefix/lib
fail() {
    echo "install: $*"
    exit 1
}

cmake --install "$build" --prefix "$prefix" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "cmake --install failed"; }

# The plain install holds no file under the platform library's generic
# names: on a camera system they would shadow the platform's own.
for f in "$lib"/libutils.so* "$prefix/include/utils_log.h"; do
    [ ! -e "$f" ] || fail "the plain install holds ${f#"$prefix"/}, which the platform provides"
done
cmake --install "$build" --prefix "$prefix" --component log_stand_in >"$tmp/log" 2>&1 ||
    { cat "$tmp/log"; fail "cmake --install --component log_stand_in failed"; }
[ -e "$lib/libutils.so.0" ] && [ -e "$prefix/include/utils_log.h" ] ||
    fail "the component log_stand_in does not install libutils.so.0 and utils_log.h"

# The SONAME chain and the files an application needs.
[ "$(readlink "$lib/libeis_mc.so")" = libeis_mc.so.1 ] || fail "libeis_mc.so does not point to libeis_mc.so.1"
[ "$(readlink "$lib/libeis_mc.so.1")" = libeis_mc.so.1.13.0 ] || fail "libeis_mc.so.1 does not point to libeis_mc.so.1.13.0"
[ -f "$lib/libeis_mc.so.1.13.0" ] || fail "libeis_mc.so.1.13.0 is missing"
for f in lib/libutils.so.0 include/eis_mc.h lib/pkgconfig/eis_mc.pc lib/cmake/eis_mc/eis_mcConfig.cmake; do
    [ -e "$prefix/$f" ] || fail "$f is missing"
done
# A build-tree path left in the installed library would load the build's
# libutils.so.0 in place of the installed one.
runpath=$(readelf -d "$lib/libeis_mc.so.1" | sed -n 's/.*Library runpath: \[\(.*\)\]/\1/p')
[ "$runpath" = '$ORIGIN' ] || fail "the installed library's runpath is '$runpath', not \$ORIGIN"

# Runs a consumer and checks both streams: the version comes from the
# installed library, the error line from the installed logging library.
check_consumer() { # label program emulator...
    label=$1
    program=$2
    shift 2
    rc=0
    "$@" "$program" >"$tmp/out" 2>"$tmp/err" || rc=$?
    [ "$rc" -eq 0 ] || { cat "$tmp/out" "$tmp/err"; fail "the $label consumer exited with $rc"; }
    grep -qx 'consumer: 1\.13\.0' "$tmp/out" || { cat "$tmp/out"; fail "the $label consumer printed no version"; }
    grep -q 'setup pointer NULL' "$tmp/err" || { cat "$tmp/err"; fail "the $label consumer's error line is missing"; }
}

# pkg-config, searching the installed tree only.
command -v pkg-config >/dev/null || fail "pkg-config is not installed (Debian package pkgconf)"
export PKG_CONFIG_LIBDIR=$lib/pkgconfig
[ "$(pkg-config --modversion eis_mc)" = 1.13.0 ] || fail "eis_mc.pc has the wrong version"
flags=$(pkg-config --cflags --libs eis_mc) || fail "pkg-config does not find eis_mc"
libdir=$(pkg-config --variable=libdir eis_mc)
[ "$(cd "$libdir" && pwd -P)" = "$(cd "$lib" && pwd -P)" ] || fail "eis_mc.pc's libdir $libdir is not $lib"
# shellcheck disable=SC2086 # the flags are words
"$cc" -std=c99 -Wall -Werror "$consumer/consumer.c" $flags -Wl,-rpath,"$libdir" -o "$tmp/pc_consumer" ||
    fail "the pkg-config build failed"
check_consumer pkg-config "$tmp/pc_consumer" "$@"

# find_package, with the build's compiler (and toolchain, when cross).
cmake -S "$consumer" -B "$tmp/cmake" -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" \
    ${toolchain:+"-DCMAKE_TOOLCHAIN_FILE=$toolchain"} >"$tmp/log" 2>&1 &&
    cmake --build "$tmp/cmake" >>"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "the find_package build failed"; }
check_consumer find_package "$tmp/cmake/consumer" "$@"

# A platform's tree: the plain install, with the platform's libutils.so.0
# elsewhere on the system (here a directory on the loader's path, natively
# only: a cross linker does not search it). Both builds link and run on it.
if [ $# -eq 0 ]; then
    platform_prefix=$tmp/platform-prefix
    platform_lib=$tmp/system-lib
    mkdir -p "$platform_lib"
    cp -P "$lib"/libutils.so* "$platform_lib/"
    cmake --install "$build" --prefix "$platform_prefix" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "cmake --install failed"; }
    export LD_LIBRARY_PATH="$platform_lib"
    export PKG_CONFIG_LIBDIR=$platform_prefix/lib/pkgconfig
    # shellcheck disable=SC2046 # the flags are words
    "$cc" -std=c99 -Wall -Werror "$consumer/consumer.c" $(pkg-config --cflags --libs eis_mc) \
        -Wl,-rpath,"$(pkg-config --variable=libdir eis_mc)" -o "$tmp/platform_pc_consumer" ||
        fail "the pkg-config build against the platform's tree failed"
    check_consumer "platform pkg-config" "$tmp/platform_pc_consumer"
    cmake -S "$consumer" -B "$tmp/platform-cmake" -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$platform_prefix" \
        >"$tmp/log" 2>&1 && cmake --build "$tmp/platform-cmake" >>"$tmp/log" 2>&1 ||
        { cat "$tmp/log"; fail "the find_package build against the platform's tree failed"; }
    check_consumer "platform find_package" "$tmp/platform-cmake/consumer"
fi

echo "install: the consumers ran on the installed trees"
