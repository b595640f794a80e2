#!/usr/bin/python3
"""Two lens tables of the same lens side by side: eis-calibrate's set-ups
from a board clip (--board) and from a textured clip (--lens table). Per
degree over the radii both cover, each table's radius, their difference and,
for rendered clips, each one's error against the truth; then the worst
difference and whether it is within the bound (0.5 px by default).

    lens_comparison.py BOARD.json TARGET_FREE.json [--bound PX]

Exit status 0 when every entry both cover is within the bound, 1 when one
is not, 2 for unreadable input."""
import json
import sys

PROGRAM = "lens_comparison.py"


def lens_block(path):
    try:
        with open(path) as f:
            setup = json.load(f)
        lens = setup["calibration"]["lens"]
        entries = lens["entries"]
        center = lens["optical_center"]
    except (OSError, ValueError, KeyError, TypeError) as e:
        sys.exit(f"{PROGRAM}: error: {path}: no lens table of eis-calibrate in it ({e})")
    return entries, center


def main(argv):
    args = list(argv)
    bound = 0.5
    if "--bound" in args:
        i = args.index("--bound")
        try:
            bound = float(args[i + 1])
        except (IndexError, ValueError):
            sys.exit(f"{PROGRAM}: error: --bound takes a number of pixels")
        del args[i : i + 2]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    board, board_center = lens_block(args[0])
    free, free_center = lens_block(args[1])
    truth = all("truth_px" in e for e in board + free)
    head = f"{'deg':>4} {'board px':>10} {'target-free px':>15} {'difference':>11}"
    if truth:
        head += f" {'board - truth':>14} {'free - truth':>13}"
    print(head)
    worst, worst_board, worst_free, covered = 0.0, 0.0, 0.0, 0
    for a, b in zip(board, free):
        if a["extrapolated"] or b["extrapolated"] or a["angle_deg"] == 0:
            continue
        covered += 1
        d = a["radius_px"] - b["radius_px"]
        worst = max(worst, abs(d))
        line = f"{a['angle_deg']:>4} {a['radius_px']:>10.3f} {b['radius_px']:>15.3f} {d:>11.3f}"
        if truth:
            ea, eb = a["radius_px"] - a["truth_px"], b["radius_px"] - b["truth_px"]
            worst_board, worst_free = max(worst_board, abs(ea)), max(worst_free, abs(eb))
            line += f" {ea:>14.3f} {eb:>13.3f}"
        print(line)
    if covered == 0:
        print(f"{PROGRAM}: the two tables cover no radius in common", file=sys.stderr)
        return 1
    print(
        f"optical centre: board {board_center['x']:.2f}, {board_center['y']:.2f}; "
        f"target-free {free_center['x']:.2f}, {free_center['y']:.2f}; difference "
        f"{board_center['x'] - free_center['x']:+.2f}, {board_center['y'] - free_center['y']:+.2f} px"
    )
    verdict = "within" if worst <= bound else "NOT within"
    print(f"over {covered} entries both cover: worst difference {worst:.3f} px, {verdict} {bound:g} px", end="")
    if truth:
        print(f"; against the truth: board worst {worst_board:.3f} px, target-free worst {worst_free:.3f} px")
    else:
        print()
    return 0 if worst <= bound else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
