#!/usr/bin/env bash
# The example application on channel 0, through scripts/eis.
exec "$(dirname "$0")/eis" example "$@"
