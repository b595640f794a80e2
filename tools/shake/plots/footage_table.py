#!/usr/bin/python3
"""The table of scripts/footage-runs.sh: for every run under DIR (one folder
per trace and condition, holding calibration.json and lens.json, or their
.log when the calibration ended in an error), the errors against the truth
in Markdown: time offset, readout and focal length with the built-in lens,
the lens table's worst covered entry with --lens table, the largest error
of a resolved value in its own standard errors, and the time taken."""
import json
import os
import sys

PROGRAM = "footage_table.py"
CONDITIONS = ["clean", "h264", "h265", "blur8", "blur16", "noise4", "noise6", "target", "lowtex", "flat", "still"]
VALUES = ["time offset_ms", "readout_ms", "focal length_px", "turn x_deg", "turn y_deg", "turn z_deg",
          "gyro scale", "clock drift_ppm"]


def fail(message):
    print(f"{PROGRAM}: error: {message}", file=sys.stderr)
    sys.exit(1)


def load(run, name):
    """The calibration block, or the error line of a calibration that ended in one."""
    path = os.path.join(run, name + ".json")
    if os.path.exists(path):
        with open(path) as f:
            return json.load(f)["calibration"], None
    log = os.path.join(run, name + ".log")
    lines = []
    if os.path.exists(log):
        with open(log) as f:
            lines = [l.strip() for l in f if l.strip()]
    if not lines:
        return None, "-"
    # The reason, without the advice after it.
    return None, lines[-1].split("error: ", 1)[-1].split("; record", 1)[0]


def error(values, key, relative, fmt):
    v = values[key]
    if not v.get("resolved"):
        return "n/r"
    e = v["value"] - v["truth"]
    if relative:
        e = 100.0 * e / v["truth"]
    return fmt.format(e)


def worst_sigmas(values):
    """The largest |error| / sigma over the resolved values with a truth."""
    ratios = [abs(v["value"] - v["truth"]) / v["sigma"] for v in values.values()
              if v.get("resolved") and "truth" in v and v.get("sigma", 0) > 0]
    return max(ratios) if ratios else None


def lens_cells(lens_cal, lens_error):
    if lens_cal is None:
        return [f"({lens_error})" if lens_error != "-" else "-", "-"]
    block = lens_cal.get("lens", {})
    if "truth_worst_px" not in block:
        return ["-", "-"]
    ratios = [abs(e["radius_px"] - e["truth_px"]) / e["sigma_px"] for e in block["entries"]
              if not e["extrapolated"] and "truth_px" in e and e["sigma_px"] > 0]
    return [f"{block['truth_worst_px']:.3f}", f"{max(ratios):.1f}" if ratios else "-"]


def row(directory, name):
    run = os.path.join(directory, name)
    cal, cal_error = load(run, "calibration")
    lens_cal, lens_error = load(run, "lens")
    if cal is None:
        cells = [f"({cal_error})", "", "", "", "", ""]
    else:
        v = cal["values"]
        sig = worst_sigmas(v)
        unresolved = [k.split("_")[0] for k in VALUES if not v[k].get("resolved")]
        cells = [error(v, "time offset_ms", False, "{:+.3f}"), error(v, "readout_ms", True, "{:+.2f}"),
                 error(v, "focal length_px", True, "{:+.3f}"), f"{sig:.1f}" if sig is not None else "-",
                 ", ".join(unresolved) if unresolved else "-", f"{cal['seconds']:.1f}"]
    lens = lens_cells(lens_cal, lens_error)
    return f"| {name} | " + " | ".join(cells[:4] + lens + cells[4:]) + " |"


def order(name):
    trace, _, condition = name.partition("-")
    rank = CONDITIONS.index(condition) if condition in CONDITIONS else len(CONDITIONS)
    return (trace, rank, condition)


def main():
    if len(sys.argv) != 2:
        fail("usage: footage_table.py DIR")
    directory = sys.argv[1]
    if not os.path.isdir(directory):
        fail(f"no folder {directory}")
    runs = sorted((d for d in os.listdir(directory) if os.path.isdir(os.path.join(directory, d))), key=order)
    print("| run | offset ms | readout % | focal % | worst error / sigma | lens worst covered entry px "
          "| its error / sigma | not resolved | time s |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name in runs:
        print(row(directory, name))


if __name__ == "__main__":
    main()
