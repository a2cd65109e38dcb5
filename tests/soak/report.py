"""The soak's figures: pixel comparison, the footer clock's gaps, the growth
fits, the table and the plot."""
import os

# How far a least-squares line through a program's samples (after its
# warm-up) may rise over its run. The saver's page holds memory, a renderer
# process, descriptors and threads while it shows and for a little while
# after, so samples that may fall on a saver or its aftermath are left out; descriptors, threads and child processes move with the
# viewers connected at the moment, so they are fitted over the samples taken
# with no viewer either (over all others when a short run has too few).
# Memory may hold one more frame of the screen at one time than at another
# (a 1920 x 1080 frame is 8 MB): the bound is two frames.
BOUNDS = [
    ("rss_kb", "resident memory", 16384, "kB", False),
    ("anon_kb", "anonymous memory", 16384, "kB", False),
    ("fds", "open descriptors", 2, "", True),
    ("threads", "threads", 2, "", True),
    ("children", "child processes", 0.5, "", True),
]


def differing_pixels(a_path, b_path, area):
    from PIL import Image, ImageChops
    x, y, w, h = area
    a = Image.open(a_path).convert("RGB").crop((x, y, x + w, y + h))
    b = Image.open(b_path).convert("RGB").crop((x, y, x + w, y + h))
    if a.size != b.size:
        return w * h
    diff = ImageChops.difference(a, b).convert("L").point(lambda v: 255 if v else 0)
    return diff.histogram()[255]


def largest_gap(ticks_file, start, end, covered):
    """The longest time (ms) without a change of the footer clock between
    start and end (seconds since the epoch), leaving out the spans the saver
    covered the footer; and how many ticks counted."""
    try:
        ticks = [int(x) / 1000 for x in open(ticks_file).read().split()]
    except OSError:
        return None, 0
    ticks = [t for t in ticks if start <= t <= end]
    spans = [(a, b if b is not None else end) for a, b in covered]
    gaps = [b - a for a, b in zip(ticks, ticks[1:])
            if not any(s < b and a < e for s, e in spans)]
    return (round(max(gaps) * 1000) if gaps else None), len(ticks)


def fit(points):
    """Slope and intercept of the least-squares line through (t, v)."""
    n = len(points)
    if n < 3:
        return 0.0, points[0][1] if points else 0.0
    mt = sum(t for t, _ in points) / n
    mv = sum(v for _, v in points) / n
    var = sum((t - mt) ** 2 for t, _ in points)
    slope = sum((t - mt) * (v - mv) for t, v in points) / var if var else 0.0
    return slope, mv - slope * mt


def growth(soak, phases):
    """Per program run and figure: (rise of the fitted line, bound)."""
    result = {}
    for phase in phases:
        own = [s for s in soak.samples
               if s["set"] == phase.cset and s["phase_t"] >= phase.warm_after]
        # A line through a few samples close together says nothing about the
        # run: the samples fitted must span at least half of it.
        span = own[-1]["t"] - own[0]["t"] if own else 0.0

        def enough(pts):
            return len(pts) >= 5 and pts[-1][0] - pts[0][0] >= span / 2

        for key, _, bound, _, quiet in BOUNDS:
            pts = [(s["t"], s[key]) for s in own if not s["saver"]]
            quiet_pts = [(s["t"], s[key]) for s in own if s["quiet"]]
            if quiet and enough(quiet_pts):
                pts = quiet_pts
            if not enough(pts):
                result[(phase.cset, key)] = (None, bound)
                continue
            slope, _ = fit(pts)
            result[(phase.cset, key)] = (slope * (pts[-1][0] - pts[0][0]), bound)
    return result


def finish(soak, phases):
    rises = growth(soak, phases)
    for (cset, key), (rise, bound) in rises.items():
        name = next(b[1] for b in BOUNDS if b[0] == key)
        if rise is None:
            soak.failures.add(f"set {cset}: too few samples of {name} to fit")
        elif rise > bound:
            soak.failures.add(f"set {cset}: {name} grew: the fitted line rises by {rise:.1f} "
                              f"over the run (bound {bound})")
    for phase in phases:
        if phase.gap[1] < 2:
            soak.failures.add(f"set {phase.cset}: the footer clock was not seen ticking")
        elif phase.gap[0] is not None and phase.gap[0] >= 4000:
            soak.failures.add(f"set {phase.cset}: the footer clock stood still for "
                              f"{phase.gap[0]} ms")
    table = render_table(soak, phases, rises)
    path = os.path.join(soak.out, "soak-table.txt")
    with open(path, "w") as f:
        f.write(table)
    print(table)
    plot(soak, phases, os.path.join(soak.out, "soak-plot.png"))
    soak.log(f"table: {path}; plot: {os.path.join(soak.out, 'soak-plot.png')}")
    if soak.failures.items:
        print(f"soak FAILED ({len(soak.failures.items)} failures):")
        for f in soak.failures.items:
            print("  " + f)
        return 1
    print("soak passed")
    return 0


def first_last(samples, key):
    return (samples[0][key], samples[-1][key]) if samples else (0, 0)


def render_table(soak, phases, rises):
    lines = [f"Soak: a {soak.hours:g}-hour day in {soak.seconds / 60:g} minutes "
             f"(x{soak.compression:.0f}), seed {soak.seed}; one program run per command set, "
             f"{soak.phase_seconds / 60:.1f} minutes each; fits leave out each run's warm-up "
             f"(its first tenth and its first two savers: "
             f"{', '.join(f'{p.warm_after:.0f} s' for p in phases)}).", ""]
    head = ["", *[f"set {p.cset}" for p in phases]]
    rows = []

    def add(name, cells):
        rows.append([name, *cells])

    for key in ("sales", "tcp", "virtual-port", "post", "websocket", "serial"):
        add("sales" if key == "sales" else f"  over {key}", [str(p.counts[key]) for p in phases])
    add("display checks (failed)", [f"{p.counts['checks']} ({p.counts['checks_failed']})"
                                    for p in phases])
    add("savers shown", [str(p.counts["savers"]) for p in phases])
    add("viewer groups (viewers)", [f"{p.counts['viewer_groups']} ({p.counts['viewers']})"
                                    for p in phases])
    add("cable pulled", [str(p.counts["unplugs"]) for p in phases])
    add("refused clients / hostile rounds", [f"{p.counts['refused']} / {p.counts['hostile']}"
                                            for p in phases])
    add("scrapes /metrics, /display.png", [f"{p.counts['metrics']}, {p.counts['png']}"
                                           for p in phases])
    for key, name, bound, unit, _ in BOUNDS:
        cells = []
        for p in phases:
            own = [s for s in soak.samples if s["set"] == p.cset]
            a, b = first_last(own, key)
            rise, _ = rises.get((p.cset, key), (None, bound))
            if key.endswith("_kb"):
                cells.append(f"{a / 1024:.1f} -> {b / 1024:.1f} MB, fit "
                             f"{'-' if rise is None else f'{rise / 1024:+.2f}'}")
            else:
                cells.append(f"{a} -> {b}, fit {'-' if rise is None else f'{rise:+.2f}'}")
        add(f"{name} (bound {bound / 1024:g} MB)" if unit else f"{name} (bound {bound:g})", cells)
    cells = []
    for p in phases:
        own = [s for s in soak.samples if s["set"] == p.cset]
        a, b = first_last(own, "children_rss_kb")
        cells.append(f"{a / 1024:.0f} -> {b / 1024:.0f} MB")
    add("child processes' memory", cells)
    cells = []
    for p in phases:
        cpu = [s["cpu_percent"] for s in soak.samples if s["set"] == p.cset]
        cells.append(f"{sum(cpu) / len(cpu):.1f} % (max {max(cpu):.0f} %)" if cpu else "-")
    add("CPU, mean of one core", cells)
    add("footer clock: largest gap (ticks)",
        [f"{'-' if p.gap[0] is None else p.gap[0]} ms ({p.gap[1]})" for p in phases])
    widths = [max(len(r[i]) for r in [head] + rows) for i in range(len(head))]
    fmt = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"  # noqa: E731
    lines.append(fmt(head))
    lines.append("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    lines += [fmt(r) for r in rows]
    lines.append("")
    lines.append("failures: " + ("none" if not soak.failures.items else str(len(soak.failures.items))))
    return "\n".join(lines) + "\n"


CSV_KEYS = ["t", "set", "phase_t", "saver", "quiet", "rss_kb", "anon_kb", "fds", "threads",
            "children", "children_rss_kb", "cpu_percent"]


def csv_line(sample):
    return ",".join(f"{sample[k]:.1f}" if isinstance(sample[k], float) else str(sample[k])
                    for k in CSV_KEYS)


def plot(soak, phases, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    panels = [
        (("rss_kb", "resident"), ("anon_kb", "anonymous"), "memory of the program (MB)", 1024),
        (("fds", "descriptors"), ("threads", "threads"), "descriptors, threads", 1),
        (("children", "child processes"), None, "child processes", 1),
        (("children_rss_kb", "children's resident"), None, "child processes' memory (MB)", 1024),
        (("cpu_percent", "CPU"), None, "CPU (% of one core)", 1),
    ]
    fig, axes = plt.subplots(len(panels), 1, figsize=(12, 13), sharex=True)
    for ax, (a, b, title, scale) in zip(axes, panels):
        for series, style in ((a, "-"), (b, "--")):
            if series is None:
                continue
            key, label = series
            for p in phases:
                own = [s for s in soak.samples if s["set"] == p.cset]
                ax.plot([s["t"] / 60 for s in own], [s[key] / scale for s in own], style,
                        color=f"C{p.cset}", label=f"{label}, set {p.cset}")
        ax.set_title(title, fontsize=10, loc="left")
        ax.grid(alpha=0.3)
        lo, hi = ax.get_ylim()
        ax.set_ylim(min(0, lo), hi * 1.1 if hi > 0 else 1)
    for p in phases:
        own = [s for s in soak.samples if s["set"] == p.cset]
        if own:
            for ax in axes:
                ax.axvline((own[0]["t"] - own[0]["phase_t"] + p.warm_after) / 60, color="grey",
                           lw=0.6, ls=":")
    axes[0].legend(fontsize=7, ncol=4, loc="lower right")
    axes[-1].set_xlabel("minutes of the run (dotted: end of each program's warm-up)")
    fig.suptitle(f"Tavero soak: a {soak.hours:g}-hour day in {soak.seconds / 60:g} minutes, "
                 "one program run per command set (0 to 3)")
    fig.tight_layout()
    fig.savefig(path, dpi=80)
    plt.close(fig)
