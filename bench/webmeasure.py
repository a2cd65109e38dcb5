#!/usr/bin/python3
"""Measures the web server of the real program on the X display.

    webmeasure.py BUILD_DIR OUT_FILE [--quick] [--only=MEASURE,...]

Writes "name key value key value..." lines to OUT_FILE:
  web_view_latency     a TCP byte until its change is drawn on the canvas of a
                       real browser's live view (headless Chromium)
  web_input_latency_*  a byte a page sends (WebSocket, fetch POST) until the
                       window shows it on the screen
  web_throughput       bytes per second through TCP, POST /input and 1 KB
                       WebSocket messages, each until the display has run them
  web_viewers_*        the window's own byte-to-paint latency and throughput
                       with the upper marquee running, with no viewer and with
                       10 viewers
  web_memory           resident memory before, at the peak of and 5 s after 32
                       viewers (one never reading) watched the marquee
  web_cost_*           CPU and wake-ups of the program with viewers against
                       none, in one run: idle with the footer clock (1 viewer),
                       the upper marquee (5), a footer page (1), a saver page (1)
  web_png_poll         the window's byte to paint with a program fetching
                       /display.png 10 times a second, against none
  web_hidpi            /display.png's size at QT_SCALE_FACTOR=2 on a 3840 x 2160
                       screen, with the window's own device pixels
Run it under xvfb-run, on a machine where nothing else listens.
"""
import json
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

build, out_path = sys.argv[1], sys.argv[2]
quick = "--quick" in sys.argv
# --only=a,b: just those measures (their names below), e.g. for one change.
only = [a.split("=", 1)[1].split(",") for a in sys.argv if a.startswith("--only=")]
only = only[0] if only else []
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
tavero = os.path.join(build, "tavero")
probe = os.path.join(build, "bench", "tavero-probe")
# The web server admits at most this many viewers from one address; more
# come from addresses of their own.
VIEWER_SHARE = 8
samples = 60 if quick else 200
out = open(out_path, "a")


def line(name, **values):
    out.write(name + "".join(f" {k} {v}" for k, v in values.items()) + "\n")
    out.flush()


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def fetch(url, data=None):
    with urllib.request.urlopen(url, data=data, timeout=10) as answer:
        return answer.read()


def metric(web, name, labels):
    text = fetch(f"http://127.0.0.1:{web}/metrics").decode()
    m = re.search(re.escape(name + labels) + r" (\d+)", text)
    return int(m.group(1)) if m else 0


def percentiles(times):
    times = sorted(times)
    p99 = times[min(len(times) - 1, int(len(times) * 0.99))]
    return {"p50_ms": f"{statistics.median(times):.1f}", "p99_ms": f"{p99:.1f}",
            "max_ms": f"{times[-1]:.1f}", "n": len(times)}


class Program:
    """The real program with a web server; no footer clock, so that only what
    is measured changes the window."""

    def __init__(self, work, *extra, settings_args=(), env=None):
        self.port, self.web = free_port(), free_port()
        settings = os.path.join(work, "Setting.ini")
        subprocess.run([probe, "settings", settings, "--port", str(self.port),
                        "--footer-mode", "0", "--display-back", "000000",
                        "--font-back", "000000", "--font-color", "FFFF00", *settings_args],
                       check=True)
        self.process = subprocess.Popen([tavero, "--settings", settings, "--web-port",
                                         str(self.web), *extra], env=env)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.web), timeout=1).close()
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        self.pos = socket.create_connection(("127.0.0.1", self.port), timeout=5)
        self.pos.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        time.sleep(3)  # past the banner

    def send(self, data):
        self.pos.sendall(data)

    def rss_kb(self):
        for l in open(f"/proc/{self.process.pid}/status"):
            if l.startswith("VmRSS:"):
                return int(l.split()[1])
        return 0

    def stop(self):
        self.pos.close()
        self.process.terminate()
        self.process.wait(timeout=20)


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--window-size=1200,800", "--disable-gpu",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_script_timeout(120)
    return driver


class Watcher:
    """The probe watching an area of the screen, 1 ms apart: the wall-clock
    milliseconds of every change."""

    def __init__(self, seconds, area):
        self.file = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen(
            [probe, "ticks", str(seconds), *map(str, area), "1"], stdout=self.file)
        time.sleep(1)

    def changes(self):
        self.process.terminate()
        self.process.wait()
        self.file.seek(0)
        return [int(x) for x in self.file.read().split()]


def match(starts, changes):
    """Each start's first change after it, in ms; starts are 1 s apart at most."""
    times = []
    for i, start in enumerate(starts):
        end = starts[i + 1] if i + 1 < len(starts) else start + 1000
        after = [c for c in changes if start <= c + 1 and c < end]
        if after:
            times.append(max(0.0, after[0] - start))
    return times


# The lower row's band of a 1920 x 1080 window with the default layout; the
# upper marquee runs on the row above it.
LOWER_ROW = (0, 620, 1920, 230)
# Native set: cursor to the first cell of the lower row, then a letter.
def lower_row_letter(i):
    return b"\x10\x14" + bytes([0x41 + i % 26])


def view_latency(work):
    program = Program(work)
    driver = browser()
    try:
        driver.get(f"http://127.0.0.1:{program.web}/")
        deadline = time.monotonic() + 20
        while not driver.execute_script("return window.taveroFrames > 0") and \
                time.monotonic() < deadline:
            time.sleep(0.05)
        times = []
        for i in range(samples):
            seen = driver.execute_script("return window.taveroFrames")
            start = time.time() * 1000
            program.send(lower_row_letter(i))
            deadline = time.monotonic() + 5
            while driver.execute_script("return window.taveroFrames") <= seen and \
                    time.monotonic() < deadline:
                time.sleep(0.002)
            times.append(driver.execute_script("return window.taveroDrawnAt") - start)
            time.sleep(0.05)
        line("web_view_latency", **percentiles(times))
    finally:
        driver.quit()
        program.stop()


SEND_WS_JS = """
const [url, i, done] = arguments;
if (!window.writer) {
  window.writer = new WebSocket(url);
  window.writer.binaryType = "arraybuffer";
  await new Promise((resolve) => window.writer.onopen = resolve);
}
const start = performance.timeOrigin + performance.now();
window.writer.send(new Uint8Array([0x10, 0x14, 0x41 + i % 26]));
done(start);
"""
SEND_POST_JS = """
const [url, i, done] = arguments;
const start = performance.timeOrigin + performance.now();
fetch(url, {method: "POST", body: new Uint8Array([0x10, 0x14, 0x41 + i % 26])});
done(start);
"""


def input_latency(work):
    program = Program(work, "--web-input")
    driver = browser()
    try:
        # A page of the program's own origin that is no viewer.
        driver.get(f"http://127.0.0.1:{program.web}/display.json")
        for name, script, url in (
                ("websocket", SEND_WS_JS, f"ws://127.0.0.1:{program.web}/input"),
                ("post", SEND_POST_JS, f"http://127.0.0.1:{program.web}/input")):
            watcher = Watcher(samples * 0.2 + 30, LOWER_ROW)
            starts = []
            for i in range(samples):
                starts.append(driver.execute_async_script(
                    "(async () => {" + script + "})()", url, i + (name == "post")))
                time.sleep(0.15)
            line(f"web_input_latency_{name}", **percentiles(match(starts, watcher.changes())))
    finally:
        driver.quit()
        program.stop()


THROUGHPUT_JS = """
const [base, kind, total, done] = arguments;
const text = new TextEncoder().encode("ITEM 0001 COFFEE      2.50\\r\\n".repeat(40)).slice(0, 1024);
const start = performance.now();
if (kind === "post") {
  const body = new Uint8Array(64 * 1024);
  for (let i = 0; i < body.length; i += 1024) body.set(text, i);
  for (let sent = 0; sent < total; sent += body.length)
    await fetch(base + "/input", {method: "POST", body});
} else {
  const ws = new WebSocket(base.replace("http", "ws") + "/input");
  ws.binaryType = "arraybuffer";
  await new Promise((resolve) => ws.onopen = resolve);
  for (let sent = 0; sent < total; sent += 1024) ws.send(text);
  // Until the display has run every byte.
  for (;;) {
    const m = await (await fetch(base + "/metrics")).text();
    const got = Number((m.match(/tavero_input_bytes_total\\{input="web"\\} (\\d+)/) || [0, 0])[1]);
    if (got >= window.webBefore + total) break;
    await new Promise((r) => setTimeout(r, 2));
  }
  ws.close();
}
done(performance.now() - start);
"""


def flood_tcp(program, total):
    """Seconds to run total bytes of typical text through TCP."""
    chunk = (b"ITEM 0001 COFFEE      2.50\r\n" * 40)[:1024]
    before = metric(program.web, "tavero_input_bytes_total", '{input="tcp"}')
    start = time.monotonic()
    for _ in range(total // 1024):
        program.send(chunk)
    while metric(program.web, "tavero_input_bytes_total", '{input="tcp"}') < before + total:
        time.sleep(0.002)
    return time.monotonic() - start


def throughput(work):
    program = Program(work, "--web-input")
    driver = browser()
    total = (1 if quick else 4) * 1024 * 1024
    try:
        base = f"http://127.0.0.1:{program.web}"
        driver.get(base + "/display.json")
        values = {}
        for rep in range(3):
            values.setdefault("tcp", []).append(total / flood_tcp(program, total))
            for kind in ("post", "websocket"):
                before = metric(program.web, "tavero_input_bytes_total", '{input="web"}')
                driver.execute_script(f"window.webBefore = {before}")
                ms = driver.execute_async_script("(async () => {" + THROUGHPUT_JS + "})()",
                                                 base, kind, total)
                values.setdefault(kind, []).append(total / (ms / 1000))
        line("web_throughput", **{f"{k}_mb_s": f"{statistics.median(v) / 1e6:.2f}"
                                  for k, v in values.items()})
    finally:
        driver.quit()
        program.stop()


def window_latency(program, count):
    watcher = Watcher(count * 0.2 + 30, LOWER_ROW)
    starts = []
    for i in range(count):
        starts.append(time.time() * 1000)
        program.send(lower_row_letter(i))
        time.sleep(0.15)
    return match(starts, watcher.changes())


def viewers(work):
    program = Program(work)
    try:
        program.send(b"\x05WELCOME TO TAVERO\x0d")
        time.sleep(1)
        total = (1 if quick else 2) * 1024 * 1024
        results = {}
        for count in (0, 10, 0, 10):
            watchers = None
            if count:
                watchers = subprocess.Popen(
                    [probe, "viewers", str(count), f"ws://127.0.0.1:{program.web}/", "600", "0",
                     str(VIEWER_SHARE)],
                    stdout=subprocess.DEVNULL)
                time.sleep(3)
            times = window_latency(program, samples // 2)
            seconds = flood_tcp(program, total)
            r = results.setdefault(count, {"times": [], "mb_s": []})
            r["times"] += times
            r["mb_s"].append(total / seconds / 1e6)
            program.send(b"\x05WELCOME TO TAVERO\x0d")
            if watchers:
                watchers.terminate()
                watchers.wait()
                time.sleep(2)
        for count, r in results.items():
            line(f"web_viewers_{count}", **percentiles(r["times"]),
                 mb_s=f"{statistics.median(r['mb_s']):.2f}")
    finally:
        program.stop()


def memory(work):
    program = Program(work)
    try:
        program.send(b"\x05WELCOME TO TAVERO\x0d")
        time.sleep(5)
        before = program.rss_kb()
        watchers = subprocess.Popen(
            [probe, "viewers", "31", f"ws://127.0.0.1:{program.web}/", "600", "1",
             str(VIEWER_SHARE)],
            stdout=subprocess.DEVNULL)
        peak = before
        for _ in range(20 if quick else 60):
            time.sleep(0.5)
            peak = max(peak, program.rss_kb())
        viewers_now = metric(program.web, "tavero_web_viewers", "")
        watchers.terminate()
        watchers.wait()
        time.sleep(5)
        line("web_memory", before_kb=before, peak_kb=peak, after_kb=program.rss_kb(),
             viewers=viewers_now)
    finally:
        program.stop()


def procstat(pid, seconds):
    text = subprocess.run([sys.executable, os.path.join(root, "bench", "procstat.py"), "load",
                           str(pid), str(seconds)], capture_output=True, text=True,
                          check=True).stdout.split()
    return {text[i]: float(text[i + 1]) for i in range(0, len(text) - 1, 2)}


def cost_with_viewers(program, name, count, seconds):
    """The program's CPU and wake-ups with no viewer, then with count, then
    none again (the two without are averaged), in one run."""
    url = f"http://127.0.0.1:{program.web}/".replace("http", "ws")
    time.sleep(2)
    none = [procstat(program.process.pid, seconds)]
    watchers = subprocess.Popen([probe, "viewers", str(count), url, str(seconds + 60)],
                                stdout=subprocess.DEVNULL)
    time.sleep(4)  # joined, whole pictures sent
    joined = metric(program.web, "tavero_web_viewers", "")
    some = procstat(program.process.pid, seconds)
    watchers.terminate()
    watchers.wait()
    time.sleep(3)
    none.append(procstat(program.process.pid, seconds))
    base = {k: (none[0][k] + none[1][k]) / 2 for k in none[0]}
    line(f"web_cost_{name}", viewers=joined, cpu_none=f"{base['cpu_percent']:.3f}",
         cpu_viewers=f"{some['cpu_percent']:.3f}",
         voluntary_none=f"{base['voluntary_per_s']:.2f}",
         voluntary_viewers=f"{some['voluntary_per_s']:.2f}")


def costs(work):
    seconds = 10 if quick else 20
    page = os.path.join(work, "page.html")
    with open(page, "w") as f:
        f.write("<html><body style='margin:0;background:#204080;color:#fff'>"
                "<h1>TODAY: COFFEE 2.50</h1></body></html>")
    program = Program(work, settings_args=("--footer-mode", "1"))
    try:
        program.send(b"\x1b\x1a12:34")  # the emulation clock as well
        cost_with_viewers(program, "idle", 1, seconds)
        program.send(b"\x05WELCOME TO TAVERO\x0d")
        time.sleep(1)
        cost_with_viewers(program, "marquee", 5, seconds)
    finally:
        program.stop()
    program = Program(work, settings_args=("--footer-mode", "3", "--footer-source", page))
    try:
        time.sleep(5)  # the page loaded and shown
        cost_with_viewers(program, "footer_page", 1, seconds)
    finally:
        program.stop()
    program = Program(work, settings_args=("--saver-enabled", "1", "--saver-seconds", "2",
                                           "--saver-file", page))
    try:
        deadline = time.monotonic() + 60
        while metric(program.web, "tavero_saver_shown", "") != 1 and time.monotonic() < deadline:
            time.sleep(0.5)
        time.sleep(5)
        cost_with_viewers(program, "saver_page", 1, seconds)
    finally:
        program.stop()


def png_poll(work):
    """The window's byte to paint, alternately without and with a program
    fetching /display.png 10 times a second."""
    import threading
    program = Program(work)
    try:
        results = {"none": [], "polling": []}
        for polling in (False, True, False, True):
            stop = threading.Event()
            fetched = []

            def poll():
                while not stop.is_set():
                    fetched.append(len(fetch(f"http://127.0.0.1:{program.web}/display.png")))
                    stop.wait(0.1)
            poller = threading.Thread(target=poll)
            if polling:
                poller.start()
                time.sleep(1)
            results["polling" if polling else "none"] += window_latency(program, samples // 2)
            stop.set()
            if polling:
                poller.join()
        line("web_png_poll", **{f"{k}_p99_ms": percentiles(v)["p99_ms"] for k, v in
                                results.items()},
             **{f"{k}_p50_ms": percentiles(v)["p50_ms"] for k, v in results.items()})
    finally:
        program.stop()


def hidpi(work):
    """/display.png at QT_SCALE_FACTOR=2 on a screen of 3840 x 2160, on an X
    server of its own."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "3840x2160x24",
                             "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    env = dict(os.environ, DISPLAY=":" + number.decode().strip(), QT_SCALE_FACTOR="2")
    try:
        program = Program(work, env=env)
        try:
            program.send(b"\x1fTOTAL 12.50")
            time.sleep(1)
            png = fetch(f"http://127.0.0.1:{program.web}/display.png")
            width, height = int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")
            line("web_hidpi", width=width, height=height, png_kb=len(png) // 1024)
        finally:
            program.stop()
    finally:
        xvfb.terminate()
        xvfb.wait()


with tempfile.TemporaryDirectory() as work:
    for step in (view_latency, input_latency, throughput, viewers, memory, costs, png_poll,
                 hidpi):
        if only and step.__name__ not in only:
            continue
        try:
            step(work)
        except Exception as error:  # one failed measure leaves the others
            print(f"webmeasure: {step.__name__}: {error}", file=sys.stderr)
