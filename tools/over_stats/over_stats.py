#!/usr/bin/env python3
"""Plays the headless over for many seeds and prints what a cricket follower
would count: runs, wickets and dismissal kinds per over, dots, boundaries,
extras by kind, pace by bowler type, lengths, lines, strokes, where the
strokes went by fielding position, catches offered and held, run attempts and
run-outs; writes the runs-per-over histogram and the wagon wheel as SVG.

    over_stats [--seeds N] [--first S] [--overs K] [--jobs J] [--svg DIR] [--check]
               [--keep DIR] [--program P] [--gamedata D]

Each seed runs the program (by default the tree's game/tervalon_over) in a
fresh working folder with a copy of the game data, $TV_OVER_SEED set to the
seed and $TV_OVERS to K, several at a time, and reads its over_result.txt.
With --check it exits 1 when the figures leave the bands a short run can show
(runs per over 4-12, wickets per over at most 0.8, dot balls at most 60%, at
least one four, no seed failed, the records agree); the table marks every
band the tuning aims at.
"""
import argparse
import collections
import concurrent.futures
import math
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# The over's fielding positions: the keeper, the nine set in the field and
# the bowler after his follow-through.
POSITIONS = ("WicketKeeper", "Slip1", "Point", "Cover", "LongOff", "MidOn", "DeepMidwicket", "SquareLeg", "FineLeg",
             "ThirdMan", "Bowler")


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--seeds", type=int, default=300, help="how many seeds (default 300)")
    p.add_argument("--first", type=int, default=1, help="the first seed (default 1)")
    p.add_argument("--overs", type=int, default=1, help="overs a seed plays, 1 to 20 (default 1)")
    p.add_argument("--jobs", type=int, default=max(1, min(3, os.cpu_count() or 1)),
                   help="programs at a time (default: 3, or fewer processors)")
    p.add_argument("--svg", default=".", help="the folder the two SVG files go to (default: here)")
    p.add_argument("--check", action="store_true", help="exit 1 outside the short run's bands")
    p.add_argument("--program", default=os.path.join(HERE, "..", "game", "tervalon_over"))
    p.add_argument("--gamedata", default=os.path.join(HERE, "..", "gamedata"))
    p.add_argument("--keep", help="a folder to keep each seed's result file in (seed-<n>.txt)")
    p.add_argument("--timeout", type=float, default=120.0, help="seconds a seed's over may take, per over")
    return p.parse_args()


def play(args, seed):
    """One seed's result lines as a dict and its ball lines, or an error text."""
    work = tempfile.mkdtemp(prefix="tv_over_stats_")
    try:
        shutil.copytree(args.gamedata, work, dirs_exist_ok=True)
        os.makedirs(os.path.join(work, ".home"), exist_ok=True)
        env = dict(os.environ, TV_OVER_SEED=str(seed), TV_OVERS=str(args.overs), TV_LOCK_DIR=work,
                   HOME=os.path.join(work, ".home"), XDG_CONFIG_HOME="")
        try:
            run = subprocess.run([os.path.abspath(args.program)], cwd=work, env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, timeout=args.timeout * args.overs)
        except subprocess.TimeoutExpired:
            return seed, None, "timed out"
        path = os.path.join(work, "over_result.txt")
        if run.returncode != 0 or not os.path.exists(path):
            tail = run.stderr.decode(errors="replace").strip().splitlines()[-3:]
            return seed, None, "exit %d: %s" % (run.returncode, " | ".join(tail))
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            shutil.copyfile(path, os.path.join(args.keep, "seed-%d.txt" % seed))
        values, balls = {}, []
        with open(path) as f:
            for line in f:
                name, _, value = line.rstrip("\n").partition("=")
                if name.startswith("ball."):
                    words = value.split(" ")
                    ball = {"label": words[0]}
                    for w in words[1:]:
                        k, _, v = w.partition("=")
                        ball[k] = v
                    balls.append(ball)
                elif not name.startswith(("digest.", "fielded.", "umpire.", "running.", "problem")):
                    values[name] = value
        return seed, (values, balls), None
    finally:
        shutil.rmtree(work, ignore_errors=True)


def pct(n, d):
    return 100.0 * n / d if d else 0.0


class Table:
    def __init__(self):
        self.rows = []
        self.failed = []

    def row(self, measure, value, band="", ok=None, short=None):
        mark = "" if ok is None else ("yes" if ok else "NO")
        self.rows.append((measure, value, band, mark))
        if short is False:
            self.failed.append(measure)

    def print(self):
        width = [max(len(r[i]) for r in self.rows + [("measure", "value", "band", "met")]) for i in range(4)]
        head = ("measure", "value", "band", "met")
        print("| " + " | ".join(h.ljust(width[i]) for i, h in enumerate(head)) + " |")
        print("|" + "|".join("-" * (w + 2) for w in width) + "|")
        for r in self.rows:
            print("| " + " | ".join(r[i].ljust(width[i]) for i in range(4)) + " |")


def shares(counter, total, limit=None):
    items = sorted(counter.items(), key=lambda kv: (-kv[1], kv[0]))
    if limit:
        items = items[:limit]
    return ", ".join("%s %.0f%%" % (k, pct(v, total)) for k, v in items)


def histogram_svg(path, runs_per_over):
    top = max(runs_per_over) if runs_per_over else 0
    counts = collections.Counter(runs_per_over)
    peak = max(counts.values()) if counts else 1
    w, h, pad = 40 + 22 * (top + 1), 260, 30
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="sans-serif" '
           'font-size="10">' % (w, h + 40),
           '<text x="%d" y="14">runs per over (%d overs)</text>' % (pad, len(runs_per_over))]
    for r in range(top + 1):
        bar = (h - 2 * pad) * counts.get(r, 0) / peak
        x = pad + 22 * r
        out.append('<rect x="%d" y="%.1f" width="18" height="%.1f" fill="#3b7dd8"/>' % (x, h - pad - bar, bar))
        out.append('<text x="%d" y="%d">%d</text>' % (x + 4, h - pad + 12, r))
        if counts.get(r):
            out.append('<text x="%d" y="%.1f">%d</text>' % (x + 2, h - pad - bar - 2, counts[r]))
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def wagon_svg(path, strokes):
    """Each stroke from the bat along its direction, as long as its runs say:
    dots short and grey, singles and twos blue, fours green to the rope,
    sixes red beyond it; up the page is straight down the ground, the off
    side of a right-hander to the right."""
    size, c = 420, 210
    rope = 150
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d">' % (size, size),
           '<circle cx="%d" cy="%d" r="%d" fill="#e8f4e0" stroke="#777"/>' % (c, c, rope),
           '<circle cx="%d" cy="%d" r="%d" fill="none" stroke="#bbb" stroke-dasharray="4 3"/>' % (c, c, rope * 27.43 / 65)]
    colours = {0: "#999", 1: "#3b7dd8", 2: "#3b7dd8", 3: "#3b7dd8", 4: "#2a9d3a", 6: "#d83b3b"}
    for angle, runs in strokes:
        length = {0: 0.25, 1: 0.45, 2: 0.65, 3: 0.8, 4: 1.0, 6: 1.15}.get(runs, 0.5) * rope
        a = math.radians(angle)
        x, y = c + math.sin(a) * length, c - math.cos(a) * length
        out.append('<line x1="%d" y1="%d" x2="%.1f" y2="%.1f" stroke="%s" stroke-width="1" opacity="0.6"/>'
                   % (c, c, x, y, colours.get(runs, "#3b7dd8")))
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    args = parse_args()
    if not 1 <= args.overs <= 20:
        sys.exit("over_stats: --overs is 1 to 20")
    if not os.path.exists(args.program):
        sys.exit("over_stats: no program %s (build the tree first)" % args.program)
    seeds = range(args.first, args.first + args.seeds)
    results, errors = {}, []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for seed, result, error in pool.map(lambda s: play(args, s), seeds):
            if error:
                errors.append("seed %d: %s" % (seed, error))
            else:
                results[seed] = result
    for e in errors:
        print("over_stats: " + e, file=sys.stderr)
    if not results:
        sys.exit("over_stats: no seed played")

    overs = legal = balls = dots = fours = sixes = wickets = 0
    runs_per_over, problems = [], 0
    kinds, extras, extra_runs = collections.Counter(), collections.Counter(), collections.Counter()
    pace = collections.defaultdict(list)
    lengths, lines, strokes_ = collections.Counter(), collections.Counter(), collections.Counter()
    fielded, offered, held, starts, runouts, appeals = collections.Counter(), 0, 0, 0, 0, 0
    wagon, hit = [], 0
    for seed in sorted(results):
        values, bl = results[seed]
        problems += int(values.get("problems", "0") or 0)
        over_runs = collections.Counter()
        for b in bl:
            balls += 1
            over = b["label"].split(".")[0]
            over = over if over.isdigit() else "0"
            runs = int(b.get("runs", 0))
            kind, _, n = b.get("extras", "none:0").partition(":")
            over_runs[over] += runs + int(n or 0)
            if kind != "none":
                extras[kind] += 1
                extra_runs[kind] += int(n or 0)
            # Byes and leg byes come off legal balls; a dot is a legal ball
            # off which no run is scored.
            if kind not in ("wide", "noball"):
                legal += 1
                if runs == 0 and kind == "none":
                    dots += 1
            if b.get("how") == "boundary":
                fours += runs == 4
                sixes += runs == 6
            out = b.get("out", "none")
            if out != "none":
                wickets += 1
                kinds[out] += 1
            pace[b.get("type", "none")].append(int(b.get("kmh", 0)))
            lengths[b.get("length")] += 1
            lines[b.get("line")] += 1
            strokes_[b.get("stroke")] += 1
            if b.get("fielder", "none") != "none" or b.get("angle", "none") != "none":
                hit += 1
                fielded[b.get("fielder", "none")] += 1
                if b.get("angle", "none") != "none":
                    wagon.append((int(b["angle"]), runs))
            offered += b.get("chance", "none") != "none"
            held += b.get("chance") == "held"
            starts += int(b.get("starts", 0))
            runouts += out == "run_out"
        appeals += sum(1 for k, v in values.items() if k.startswith("lbw.") and v.startswith("appeal"))
        legal_overs = math.floor(int(values.get("legal", "0")) / 6)
        overs += max(legal_overs, 1)
        runs_per_over.extend(over_runs[o] for o in sorted(over_runs, key=int))

    t = Table()
    rpo = sum(runs_per_over) / max(overs, 1)
    wpo = wickets / max(overs, 1)
    dot = pct(dots, legal)
    t.row("overs played (seeds)", "%d (%d)" % (overs, len(results)))
    t.row("runs per over", "%.2f" % rpo, "6.5-10 (short run 4-12)", 6.5 <= rpo <= 10, 4 <= rpo <= 12)
    t.row("wickets per over", "%.2f" % wpo, "0.2-0.5 (short run <= 0.8)", 0.2 <= wpo <= 0.5, wpo <= 0.8)
    t.row("dot balls", "%.0f%% of %d legal" % (dot, legal), "30-50% (short run <= 60%)", 30 <= dot <= 50, dot <= 60)
    per_boundary = legal / (fours + sixes) if fours + sixes else float("inf")
    t.row("fours / sixes", "%d / %d" % (fours, sixes), "a four in 30 overs", None, fours >= 1)
    t.row("balls per boundary", "%.1f" % per_boundary, "<= 12", per_boundary <= 12)
    t.row("overs per six", "%.1f" % (overs / sixes if sixes else float("inf")), "<= 8", sixes and overs / sixes <= 8)
    caught = kinds["caught"] + kinds["caught_and_bowled"]
    t.row("dismissals", shares(kinds, wickets) or "none")
    t.row("caught (all kinds)", "%.0f%%" % pct(caught, wickets), "45-70%", wickets and 45 <= pct(caught, wickets) <= 70)
    t.row("caught and bowled", "%.0f%%" % pct(kinds["caught_and_bowled"], wickets), "<= 6%",
          pct(kinds["caught_and_bowled"], wickets) <= 6)
    t.row("bowled", "%.0f%%" % pct(kinds["bowled"], wickets), "10-25%", wickets and 10 <= pct(kinds["bowled"], wickets) <= 25)
    t.row("run out", "%.0f%%" % pct(kinds["run_out"], wickets), "<= 12%", pct(kinds["run_out"], wickets) <= 12)
    t.row("lbw", "%.0f%%" % pct(kinds["lbw"], wickets), "about 10-15%", wickets and 8 <= pct(kinds["lbw"], wickets) <= 17)
    t.row("stumped", "%.0f%%" % pct(kinds["stumped"], wickets), "a few %",
          wickets and 0 < pct(kinds["stumped"], wickets) <= 6)
    t.row("lbw appeals / given", "%d / %d" % (appeals, kinds["lbw"]))
    t.row("extras (balls, runs)", ", ".join("%s %d (%d)" % (k, extras[k], extra_runs[k]) for k in sorted(extras)) or "none")
    t.row("overs per wide", "%.1f" % (overs / extras["wide"] if extras["wide"] else float("inf")), "<= 15",
          extras["wide"] and overs / extras["wide"] <= 15)
    t.row("overs per no-ball", "%.1f" % (overs / extras["noball"] if extras["noball"] else float("inf")), "<= 15",
          extras["noball"] and overs / extras["noball"] <= 15)
    t.row("pace by bowler type (km/h)", "; ".join("%s %d-%d (mean %.0f)" % (k, min(v), max(v), sum(v) / len(v))
                                                  for k, v in sorted(pace.items())), "spread by type")
    t.row("lengths", shares(lengths, balls))
    t.row("lines", shares(lines, balls))
    t.row("strokes", shares(strokes_, balls))
    least = min(pct(fielded[p], hit) for p in POSITIONS)
    positions = POSITIONS
    t.row("strokes by fielder (none: not fielded)", shares(fielded, hit))
    t.row("least share of a position", "%.1f%% (%d positions)" % (least, len(positions)), ">= 1% each", least >= 1)
    t.row("catches offered / held", "%d / %d" % (offered, held))
    # Every run the batters set off for, from the creases or turning; the
    # "run out" row above is the same run-outs as a share of the dismissals.
    t.row("runs set off for / run outs", "%d / %d (%.0f%% of them)" % (starts, runouts, pct(runouts, starts)))
    t.row("seeds failed / record problems", "%d / %d" % (len(errors), problems), "0 / 0", not errors and problems == 0,
          not errors and problems == 0)
    t.print()

    os.makedirs(args.svg, exist_ok=True)
    histogram_svg(os.path.join(args.svg, "over_stats_runs.svg"), runs_per_over)
    wagon_svg(os.path.join(args.svg, "over_stats_wagon.svg"), wagon)
    print("\nover_stats: %s and %s" % (os.path.join(args.svg, "over_stats_runs.svg"),
                                       os.path.join(args.svg, "over_stats_wagon.svg")))
    if args.check and t.failed:
        print("over_stats: outside the short run's bands: " + ", ".join(t.failed), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
