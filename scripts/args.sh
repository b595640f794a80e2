# shellcheck shell=bash
# Checks of the shake lab's command-line values, sourced by scripts/shake-lab.sh
# and scripts/shake-lab-miscalibrate.sh; each defines bad_usage MESSAGE (one
# line, exit 2), so that a bad value stops the run before anything is
# installed, built or rendered.

# number_in OPTION VALUE LO HI: the value is a number in [LO, HI].
number_in() {
    if ! [[ "$2" =~ ^[+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?$ ]] ||
        ! awk -v v="$2" -v lo="$3" -v hi="$4" 'BEGIN { exit !(v + 0 >= lo && v + 0 <= hi) }'; then
        bad_usage "$1 must be a number from $3 to $4, got \"$2\""
    fi
}

# recorded_condition OPTION VALUE: a value eis-render takes for a recorded
# condition (its own ranges).
recorded_condition() {
    case "$1" in
    --noise) number_in "$1" "$2" 0 100 ;;
    --exposure-ms) number_in "$1" "$2" 0 10000 ;;
    --blur-ms) number_in "$1" "$2" 0 1000 ;;
    --texture-contrast) number_in "$1" "$2" 0.001 1 ;;
    --bitrate) number_in "$1" "$2" 0.01 1000 ;;
    --codec)
        case "$2" in
        none | h264 | h265) ;;
        *) bad_usage "--codec must be none, h264 or h265, got \"$2\"" ;;
        esac
        ;;
    esac
}
