#!/bin/sh
# The shared library exports exactly the public functions, carries its SONAME
# and takes its logging from libutils.so.0.
#
#   exported_symbols.sh LIBRARY [NM [READELF]]
# NM and READELF default to the host's; a cross build passes the target's.
set -eu
lib="$1"
nm="${2:-nm}"
readelf="${3:-readelf}"
expected="eis_close
eis_close_mc
eis_enable
eis_enable_mc
eis_get_vibrate_frequency_mc
eis_open
eis_open_mc
eis_set_path_mc
eis_setup
eis_setup_mc
eis_version
get_vibrate_frequency"
actual=$("$nm" -D --defined-only "$lib" | awk '$2 ~ /^[TDBRW]$/ {print $3}' | sed 's/@.*//' | grep -v '^LIBEIS_MC_1\(\.1\)\?$' | sort)
if [ "$actual" != "$expected" ]; then
    echo "exported symbols differ:"
    printf '%s\n' "$actual" | diff - /dev/fd/3 3<<EOT || true
$expected
EOT
    exit 1
fi
dynamic=$("$readelf" -d "$lib")
echo "$dynamic" | grep -q 'Library soname: \[libeis_mc.so.1\]' || { echo "SONAME is not libeis_mc.so.1"; exit 1; }
echo "$dynamic" | grep -q 'Shared library: \[libutils.so.0\]' || { echo "libutils.so.0 is not linked"; exit 1; }
for sym in log_error log_info log_debug log_trace; do
    "$nm" -D --undefined-only "$lib" | grep -qw "$sym" || { echo "$sym is not taken from the platform"; exit 1; }
done
echo "1 passed, 0 failed"
