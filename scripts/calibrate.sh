#!/usr/bin/env bash
# eis-calibrate through scripts/eis (docs/calibration.md):
#   scripts/calibrate.sh CLIP TRACE.csv [--setup FILE.json] [--lens equidistant|table] --out FILE.json
exec "$(dirname "$0")/eis" calibrate "$@"
