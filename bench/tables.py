#!/usr/bin/env python3
"""The README's performance tables from one bench run.

    tables.py BENCH_JSON PROGRAM_TXT TABLES_MD

BENCH_JSON is the Google Benchmark output of tavero_bench, PROGRAM_TXT the
"name key value..." lines of the program and web measures. Prints the two
tables of the README ("| figure | measured | target | anchor |") and, after
them, the figures behind them; writes the two tables alone to TABLES_MD, in
the README's form, to be pasted over the README's. A figure judged against a
target is the one in the measured column; what it is compared with is the
anchor. Exits non-zero when a benchmark failed.

Each table is a list of rows made by row(); a new figure is one more row()
where it belongs.
"""
import json
import statistics
import sys
from collections import defaultdict

MAIN, WEB = [], []


def row(table, figure, measured, target="", anchor=""):
    table.append((figure, measured, target, anchor))


def markdown(rows):
    lines = ["| figure | measured | target | anchor |", "|---|---|---|---|"]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines)


def load_runs(path):
    runs, errors = defaultdict(list), []
    for b in json.load(open(path)).get("benchmarks", []):
        if b.get("error_occurred"):
            errors.append(f'{b["name"]}: {b.get("error_message", "")}')
        elif b.get("run_type") == "iteration":
            runs[b["run_name"]].append(b)
    return runs, errors


def load_program(path):
    program = {}
    for line in open(path):
        key, *values = line.split()
        program[key] = values
    return program


def main():
    runs, errors = load_runs(sys.argv[1])
    program = load_program(sys.argv[2])

    def med(name, field):
        hits = [r[field] for k, rs in runs.items() if k.startswith(name + "/") or k == name
                for r in rs if field in r]
        return statistics.median(hits) if hits else None

    def stream(s, alt, cache=1, per_op=0):
        v = med(f"BM_Stream/set:{s}/alternating:{alt}/cache:{cache}/per_op:{per_op}",
                "bytes_per_second")
        return v / 1e6 if v is not None else None

    def mb(v):
        if v is None:
            return "n/a"
        return f"{v:.1f} MB/s" if v >= 1 else f"{v * 1000:.0f} KB/s"

    def fields(key):
        """A "name key value key value..." line of the program measures as a dict."""
        values = program.get(key, [])
        return {values[i]: values[i + 1] for i in range(0, len(values) - 1, 2)}

    def first(key):
        return program.get(key, [None])[0]

    def wakeups(key):
        # Judged by the voluntary ones: the rest is the machine taking the
        # processor away, which the program does not decide.
        f = fields(key)
        if "wakeups_per_s" not in f:
            return "n/a"
        return f"{float(f['voluntary_per_s']):.1f} ({float(f['wakeups_per_s']):.1f})"

    def cpu(key):
        f = fields(key)
        return "n/a" if "cpu_percent" not in f else f"{float(f['cpu_percent']):.2f} % of a core"

    def megabytes(kb):
        return f"{int(kb) / 1024:.0f} MB"

    def memory(key):
        f = fields(key)
        if "rss_kb" not in f:
            return "n/a"
        if int(f["helpers"]):
            s = "" if int(f["helpers"]) == 1 else "es"
            return (f"{megabytes(f['rss_kb'])} + {megabytes(f['helper_rss_kb'])} in "
                    f"{f['helpers']} helper process{s}")
        return f"{megabytes(f['rss_kb'])} ({megabytes(f['anon_kb'])} anonymous)"

    def latency(p99, p50):
        return "n/a" if p99 is None or p50 is None else f"{float(p99):.2f} ms ({float(p50):.2f} ms)"

    names = {0: "native", 1: "Epson", 2: "UTC1100 SD", 3: "UTC1100 EN"}
    for s in range(4):
        figure = ("typical stream (item lines, prices, CR LF, cursor moves), native" if s == 0
                  else f"typical stream, {names[s]}")
        anchor = "serial pole display at 115,200 baud: 11.5 KB/s" if s == 0 else "11.5 KB/s"
        row(MAIN, figure, mb(stream(s, 0)), "at least 20 MB/s", anchor)
    worst = [stream(s, 1) for s in range(4)]
    row(MAIN, "worst case (one text byte, one one-byte command, alternating), "
        "native / Epson / SD / EN",
        "n/a" if None in worst else " / ".join(f"{v:.1f}" for v in worst) + " MB/s",
        "at least 2 MB/s", "11.5 KB/s")
    row(MAIN, "byte written by a TCP client until its cells are painted, loopback, "
        "99th percentile (median)",
        latency(med("BM_TcpByteToPaint/set:0", "p99_ms"), med("BM_TcpByteToPaint/set:0", "p50_ms")),
        "at most 5 ms", "one 60 Hz frame: 16.7 ms")
    row(MAIN, "byte written into the virtual serial port until its cells are painted, "
        "99th percentile (median)",
        latency(med("BM_VirtualPortByteToPaint/set:0", "p99_ms"),
                med("BM_VirtualPortByteToPaint/set:0", "p50_ms")),
        "at most 5 ms", "one byte at 9600 baud: 1.04 ms")
    idle_seconds = first("idle_seconds") or "60"
    row(MAIN, f"idle CPU over {idle_seconds} s, footer clock and emulation clock running",
        cpu("idle"), "at most 0.3 %", "floor: 1 frame a second")
    row(MAIN, "voluntary wake-ups a second, idle (all)", wakeups("idle"), "at most 3",
        "floor: 1 frame a second, 3 wake-ups")
    row(MAIN, "voluntary wake-ups a second, upper marquee running (all)", wakeups("marquee"),
        "at most 25", "floor: 5 marquee frames + 1 clock frame, 23 wake-ups")
    row(MAIN, "CPU, upper marquee running", cpu("marquee"), "at most 0.5 %", "6 frames a second")
    row(MAIN, "voluntary wake-ups a second, blinking text (all)", wakeups("blink"), "at most 13",
        "floor: 2.2 blink phases + 1 clock frame, 12 wake-ups")
    row(MAIN, "CPU, blinking text", cpu("blink"), "", "3.2 frames a second")
    row(MAIN, "memory before a screen saver", memory("memory_before"))
    row(MAIN, "memory while the saver shows a local page", memory("memory_during"))
    gone = first("saver_helpers_gone_ms") or "n/a"
    row(MAIN, "helper processes after the saver ended on input",
        f"none left after {gone} ms" if gone.isdigit() else "still there after 5 s",
        "none within 5 s")
    row(MAIN, "memory 5 s after the saver ended", memory("memory_after"))
    idle = fields("idle")
    row(MAIN, "voluntary wake-ups a second after the saver ended (all)", wakeups("saver_after"),
        "the idle figure", "idle: " + (f"{float(idle['voluntary_per_s']):.1f}"
                                       if "voluntary_per_s" in idle else "n/a"))
    row(MAIN, "CPU after the saver ended", cpu("saver_after"), "at most 0.3 %")
    flood = fields("flood_ticks")
    row(MAIN, "footer clock during a 2 MB flood: how late it ticks, worst (median)",
        "n/a" if "late_ms" not in flood else f"{flood['late_ms']} ms ({flood['median_ms']} ms)",
        "at most 250 ms",
        "" if "gap_ms" not in flood else
        f"{flood['ticks']} ticks in {flood['seconds']} s, longest gap {flood['gap_ms']} ms")
    rss = first("rss_kb")
    row(MAIN, "resident memory, no web view", "n/a" if rss is None else megabytes(rss),
        "at most 80 MB")
    starts = [int(v) for v in program.get("startup_ms", [])]
    row(MAIN, f"start to the first presented frame, Xvfb, median of {len(starts)}",
        "n/a" if not starts else f"{statistics.median(starts):.0f} ms", "at most 500 ms")

    def timings(key):
        return [int(v) for v in program.get(key, []) if v.isdigit()]

    def median_s(values, worst=True):
        if not values:
            return "n/a"
        text = f"{statistics.median(values) / 1000:.2f} s"
        return text + (f" (worst {max(values) / 1000:.2f} s)" if worst else "")
    kiosk_starts = timings("kiosk_start_ms")
    row(MAIN, "service start to the first frame on the screen, kiosk compositor (cage, headless), "
        f"median of {len(kiosk_starts)}", median_s(kiosk_starts), "at most 2 s",
        f"READY=1 at {median_s(timings('kiosk_ready_ms'), False)}")
    kills = timings("kiosk_kill_ms")
    row(MAIN, f"back on screen after `kill -9` of the program, restarted as the service would "
        f"(RestartSec 0.5 s), median of {len(kills)}", median_s(kills), "at most 5 s")
    hangs = timings("kiosk_hang_ms")
    row(MAIN, f"back on screen after the program stops (SIGSTOP), watchdog as the service's "
        f"(WatchdogSec 2 s), median of {len(hangs)}", median_s(hangs), "at most 5 s",
        "the watchdog's 2 s")

    def web_latency(key):
        f = fields(key)
        return latency(f.get("p99_ms"), f.get("p50_ms"))

    row(WEB, "byte written over TCP until its change is drawn on a real browser's live view "
        "canvas, 99th percentile (median)", web_latency("web_view_latency"), "at most 50 ms",
        "timed by the page itself")
    row(WEB, "byte sent by a page over the WebSocket `/input` until the window shows it, "
        "99th percentile (median)", web_latency("web_input_latency_websocket"), "at most 20 ms",
        "the screen looked at every 1 ms")
    row(WEB, "the same with `fetch` POST `/input`", web_latency("web_input_latency_post"), "",
        "a connection per request")
    t = fields("web_throughput")
    if "tcp_mb_s" in t:
        tcp, post, ws = (float(t[k]) for k in ("tcp_mb_s", "post_mb_s", "websocket_mb_s"))
        measured = (f"{post:.2f} / {ws:.2f} MB/s ({post / tcp:.2f} / {ws / tcp:.2f} x TCP's "
                    f"{tcp:.2f} MB/s)")
    else:
        measured = "n/a"
    row(WEB, "throughput of POST `/input` (64 KB bodies) / WebSocket (1 KB binary messages), "
        "against TCP in the same run", measured, "", "wall time until the display has run every byte")
    v0, v10 = fields("web_viewers_0"), fields("web_viewers_10")
    both = "p99_ms" in v0 and "p99_ms" in v10
    row(WEB, "the window's own byte to paint with 10 viewers and the marquee running, "
        "99th percentile (median)",
        "n/a" if not both else f"{latency(v10['p99_ms'], v10['p50_ms'])}, "
        f"{float(v10['p99_ms']) / float(v0['p99_ms']):.2f} x none",
        "within 10 % of none",
        "n/a" if not both else "none: " + latency(v0["p99_ms"], v0["p50_ms"]))
    row(WEB, "TCP throughput with 10 viewers and the marquee running",
        "n/a" if not both else f"{float(v10['mb_s']):.2f} MB/s, "
        f"{float(v10['mb_s']) / float(v0['mb_s']):.2f} x none",
        "within 10 % of none", "n/a" if not both else f"none: {float(v0['mb_s']):.2f} MB/s")

    def encode(name):
        return med(name, "cpu_time"), med(name, "message_bytes")

    (row_ms, row_b), (whole_ms, whole_b) = (encode("BM_EncodeMarqueeFrame/hint:1"),
                                            encode("BM_EncodeWholeFrame/level:1"))
    row(WEB, "encoding a marquee frame (one display row of 1920 x 1080) / a whole 1920 x 1080 "
        "frame",
        "n/a" if None in (row_ms, row_b, whole_ms, whole_b) else
        f"{row_ms:.1f} ms / {whole_ms:.1f} ms CPU ({row_b / 1024:.0f} KB / "
        f"{whole_b / 1024:.0f} KB)", "", "a frame at 60 Hz: 16.7 ms")
    for name, what, anchor in (
            ("BM_ApplyClockSecond", "one second of the clocks for viewers (two display cells "
             "and the footer's time)", "a core: 1,000,000 µs a second"),
            ("BM_ApplyMarqueeRow", "one step of a marquee for viewers (each cell of a display "
             "row presented)", "a frame at 60 Hz: 16,667 µs")):
        us, b = encode(name)
        row(WEB, "comparing and encoding " + what,
            "n/a" if None in (us, b) else f"{us:.0f} µs CPU ({b / 1024:.1f} KB)", "", anchor)
    m = fields("web_memory")
    v0m, v32m = med("BM_ViewerMemory/viewers:0", "rss_above_start_mb"), \
        med("BM_ViewerMemory/viewers:32", "rss_above_start_mb")
    if "peak_kb" in m:
        measured = f"{(int(m['peak_kb']) - int(m['before_kb'])) / 1024:.1f} MB"
        anchor = f"the real program, {m['viewers']} viewers counted"
    elif v0m is not None and v32m is not None:
        measured, anchor = f"{v32m - v0m:.1f} MB", "the bench process"
    else:
        measured, anchor = "n/a", ""
    row(WEB, "memory with 32 viewers, one never reading, above none", measured, "at most 50 MB",
        anchor)
    if "after_kb" in m:
        row(WEB, "memory 5 s after 32 viewers left, above before them",
            f"{(int(m['after_kb']) - int(m['before_kb'])) / 1024:.1f} MB", "within 5 MB",
            f"before: {int(m['before_kb']) / 1024:.1f} MB")
    for key, name, target in (
            ("idle", "idle, footer and emulation clocks, 1 viewer",
             "within 0.05 % of a core and 1 wake-up/s of none"),
            ("marquee", "upper marquee running, 5 viewers", "at most 1.5 x none"),
            ("footer_page", "footer web page, 1 viewer", "at most + 3 % of a core"),
            ("saver_page", "screen saver page, 1 viewer", "at most + 3 % of a core")):
        c = fields(f"web_cost_{key}")
        if "cpu_none" not in c:
            row(WEB, f"CPU (voluntary wake-ups a second), {name}, against none", "n/a", target)
            continue
        cn, cv = float(c["cpu_none"]), float(c["cpu_viewers"])
        vn, vv = float(c["voluntary_none"]), float(c["voluntary_viewers"])
        row(WEB, f"CPU (voluntary wake-ups a second), {name}, against none",
            f"{cv:.2f} % ({vv:.1f}): {cv - cn:+.2f} % ({vv - vn:+.1f}), "
            f"{cv / cn if cn else 0:.2f} x", target,
            f"none: {cn:.2f} % ({vn:.1f}); {c['viewers']} viewers counted")
    pp = fields("web_png_poll")
    row(WEB, "TCP byte to paint while a program fetches `/display.png` 10 times a second, "
        "99th percentile (median)",
        "n/a" if "polling_p99_ms" not in pp else
        f"{latency(pp['polling_p99_ms'], pp['polling_p50_ms'])}, "
        f"{float(pp['polling_p99_ms']) / float(pp['none_p99_ms']):.2f} x none",
        "within 1.25 x none",
        "" if "none_p99_ms" not in pp else "none: " + latency(pp["none_p99_ms"], pp["none_p50_ms"]))
    h = fields("web_hidpi")
    row(WEB, "`/display.png` at scale 2 on a 3840 x 2160 screen",
        "n/a" if "width" not in h else f"{h['width']} x {h['height']} ({h['png_kb']} KB)",
        "3840 x 2160")

    tables = markdown(MAIN) + "\n\n" + markdown(WEB) + "\n"
    with open(sys.argv[3], "w") as f:
        f.write(tables)
    print()
    print(tables)

    # Behind the tables: what the savings are worth and whether each state
    # showed what it should while it was measured.
    print("Savings, measured in the same run (typical stream unless named):")
    print("| command set | cache off | cache on | ratio | paint per operation | paint per frame "
          "| ratio |")
    print("|---|---|---|---|---|---|---|")

    def ratio(a, b):
        return "n/a" if a is None or b is None or b == 0 else f"{a / b:.1f} x"

    for s in range(4):
        off, on, per_op = stream(s, 0, 0, 0), stream(s, 0), stream(s, 0, 1, 1)
        print(f"| {names[s]} | {mb(off)} | {mb(on)} | {ratio(on, off)} | {mb(per_op)} | {mb(on)} "
              f"| {ratio(on, per_op)} |")
    print()
    print(f"program: clocks ran while idle: {first('clocks_ran')}; "
          f"web view loaded: {first('webview_loaded')}; "
          f"start-up runs (ms): {' '.join(map(str, starts))}")
    print(f"states: screen changes in 2 s with the marquee {first('marquee_changes')}, "
          f"blinking {first('blink_changes')}; saver page shown: {first('saver_shown')}; "
          f"page pixels left after the saver: {first('saver_after_green')}; "
          f"wake-ups during the saver: {wakeups('saver_during')}, CPU {cpu('saver_during')}")
    print(f"tables for the README: {sys.argv[3]}")
    for e in errors:
        print("FAILED " + e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
