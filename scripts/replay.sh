#!/usr/bin/env bash
# eis-replay through scripts/eis (docs/replay.md); without arguments on
# ../shared/data/gyro/hero5.csv beside the repository.
[ $# -gt 0 ] || set -- "$(dirname "$0")/../../shared/data/gyro/hero5.csv"
exec "$(dirname "$0")/eis" replay "$@"
