# Cross build for 64-bit Arm Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu). Target binaries run under qemu user emulation, so
# ctest and gtest_discover_tests work as in a native build:
#
#   cmake -S . -B /tmp/eis-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(EIS_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${EIS_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${EIS_CROSS_TRIPLE}-g++)

# Debian keeps the target's libraries and headers in /usr/aarch64-linux-gnu.
# Libraries and headers come only from there, so that nothing built for the
# host (libgtest.a for amd64, say) is linked by mistake; programs come from
# the host. Package files are searched on the host too: header-only packages
# (nlohmann_json, CLI11) are architecture-independent and keep theirs in
# /usr/share/cmake, and the host's architecture-specific ones lie under
# /usr/lib/x86_64-linux-gnu, which a search for aarch64 does not enter. The
# cross compiler itself reads /usr/include after the target's headers.
set(CMAKE_FIND_ROOT_PATH /usr/${EIS_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# -L makes the emulated dynamic loader look up /lib/ld-linux-aarch64.so.1 and
# the C libraries under the target's root; absolute paths outside it (the
# build tree's RPATHs) still resolve on the host.
find_program(EIS_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${EIS_QEMU_AARCH64} -L /usr/${EIS_CROSS_TRIPLE})
