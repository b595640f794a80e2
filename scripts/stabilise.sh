#!/usr/bin/env bash
# eis-stabilise through scripts/eis (docs/calibration.md):
#   scripts/stabilise.sh VIDEO TRACE.csv [--setup FILE.json] [--calibration FILE.json] --out OUT
exec "$(dirname "$0")/eis" stabilise "$@"
