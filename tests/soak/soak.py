#!/usr/bin/python3
"""A shop's day, compressed: the real program on an X display with every
input, viewers, scrapers and the saver at once, its figures sampled all the
while. Run by tests/soak/run-soak inside xvfb-run; see there.

    soak.py --hours H --minutes M --out DIR --build DIR

Exits 0 when nothing grew, every display check passed and the program kept
answering; 1 otherwise, with the reasons on the last lines.
"""
import argparse
import base64
import json
import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "load"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import procstat  # noqa: E402
import webclient  # noqa: E402
import sales  # noqa: E402
import report  # noqa: E402

W, H, FOOTER_H = 1920, 1080, 93
SETS = [0, 1, 2, 3]
# Addresses the program admits; a refused client comes from outside them.
ALLOW = "127.0.0.0/29"
REFUSED_FROM = "127.0.0.9"
# Seconds after a saver's end that its samples still count as the saver's.
SAVER_AFTERMATH = 40


def send_refused(port, data, timeout):
    """Sends data from the address no rule allows and gives what came back
    (nothing, as the program closes it); OSError when it was cut off."""
    with socket.socket() as c:
        c.bind((REFUSED_FROM, 0))
        c.settimeout(timeout)
        c.connect(("127.0.0.1", port))
        c.sendall(data)
        return c.recv(64)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Log:
    def __init__(self, path):
        self.file = open(path, "a", buffering=1)
        self.lock = threading.Lock()
        self.started = time.monotonic()

    def __call__(self, text):
        line = f"[{time.monotonic() - self.started:7.1f}] {text}"
        with self.lock:
            print(line, flush=True)
            self.file.write(line + "\n")


class Failures:
    def __init__(self, log):
        self.items = []
        self.lock = threading.Lock()
        self.log = log

    def add(self, text):
        with self.lock:
            self.items.append(text)
        self.log("FAIL: " + text)


class WebSocketWriter:
    """A long-lived WebSocket to /input that answers the server's pings."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /input HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                           "Connection: Upgrade\r\nUpgrade: websocket\r\n"
                           f"Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: {key}\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise OSError("closed during the handshake")
            head += chunk
        if not head.startswith(b"HTTP/1.1 101"):
            raise OSError("refused: " + head.split(b"\r\n")[0].decode(errors="replace"))
        self.rest = head.split(b"\r\n\r\n", 1)[1]
        self.lock = threading.Lock()
        self.open = True
        self.pings = 0
        self.sock.settimeout(None)
        threading.Thread(target=self._read, daemon=True).start()

    def _frame(self, opcode, payload):
        mask = os.urandom(4)
        n = len(payload)
        if n < 126:
            head = struct.pack("!BB", 0x80 | opcode, 0x80 | n)
        elif n < 65536:
            head = struct.pack("!BBH", 0x80 | opcode, 0x80 | 126, n)
        else:
            head = struct.pack("!BBQ", 0x80 | opcode, 0x80 | 127, n)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        with self.lock:
            self.sock.sendall(head + mask + masked)

    def send(self, data):
        self._frame(0x2, data)

    def _read(self):
        buf = self.rest
        try:
            while True:
                while len(buf) < 2:
                    chunk = self.sock.recv(4096)
                    if not chunk:
                        raise OSError
                    buf += chunk
                opcode, n = buf[0] & 0x0F, buf[1] & 0x7F
                at = 2
                if n == 126:
                    need = 4
                elif n == 127:
                    need = 10
                else:
                    need = 2
                while len(buf) < need:
                    buf += self.sock.recv(4096)
                if n == 126:
                    n = struct.unpack("!H", buf[2:4])[0]
                    at = 4
                elif n == 127:
                    n = struct.unpack("!Q", buf[2:10])[0]
                    at = 10
                while len(buf) < at + n:
                    chunk = self.sock.recv(65536)
                    if not chunk:
                        raise OSError
                    buf += chunk
                payload, buf = buf[at:at + n], buf[at + n:]
                if opcode == 0x9:
                    self.pings += 1
                    self._frame(0xA, payload)
                elif opcode == 0x8:
                    raise OSError
        except OSError:
            self.open = False

    def close(self):
        try:
            self._frame(0x8, struct.pack("!H", 1000))
        except OSError:
            pass
        self.open = False
        self.sock.close()


class SerialCable:
    """A pseudo-terminal pair whose far end the program reads as a serial
    device through a link; unplugging closes the near end and removes the
    link, plugging makes a new pair."""

    def __init__(self, link):
        self.link = link
        self.master = None
        self.slave_path = None
        self.lock = threading.Lock()
        self.plug()

    def plug(self):
        with self.lock:
            master, slave = os.openpty()
            self.slave_path = os.ttyname(slave)
            os.close(slave)
            self.master = master
            tmp = self.link + ".new"
            if os.path.lexists(tmp):
                os.unlink(tmp)
            os.symlink(self.slave_path, tmp)
            os.replace(tmp, self.link)

    def unplug(self):
        with self.lock:
            if os.path.lexists(self.link):
                os.unlink(self.link)
            if self.master is not None:
                os.close(self.master)
            self.master = None

    def write(self, data):
        with self.lock:
            if self.master is None:
                raise OSError("unplugged")
            view = memoryview(data)
            while view:
                view = view[os.write(self.master, view):]


def open_by(pid, path):
    """Whether process pid has path open."""
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}") == path:
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def sample(pid):
    with open(f"/proc/{pid}/status") as f:
        status = dict(line.split(":", 1) for line in f if ":" in line)
    anon = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Anonymous:"):
                anon = int(line.split()[1])
    helpers = procstat.descendants(pid)
    # A request or sale under way holds a descriptor for a moment: the least
    # of a few looks is what stays.
    fds, threads = [], []
    for _ in range(3):
        fds.append(len(os.listdir(f"/proc/{pid}/fd")))
        threads.append(len(os.listdir(f"/proc/{pid}/task")))
        time.sleep(0.2)
    return {
        "rss_kb": int(status["VmRSS"].split()[0]),
        "anon_kb": anon,
        "fds": min(fds),
        "threads": min(threads),
        "children": len(helpers),
        "children_rss_kb": sum(procstat.status_kb(p, "VmRSS") for p in helpers),
    }


class Phase:
    """One command set's part of the day: the program started with its
    settings, driven until the end time, then ended."""

    def __init__(self, soak, cset, seconds):
        self.soak = soak
        self.cset = cset
        self.seconds = seconds
        self.log = soak.log
        self.failures = soak.failures
        self.stop = threading.Event()
        self.rng = random.Random(soak.seed * 10 + cset)
        self.counts = {k: 0 for k in ("tcp", "virtual-port", "post", "websocket", "serial", "checks",
                                      "checks_failed", "savers", "viewer_groups", "viewers",
                                      "unplugs", "refused", "hostile", "metrics", "png", "sales")}
        self.viewers_running = 0
        self.saver_possible = True  # the program starts idle
        self.warm_after = seconds  # until the warm-up has been seen to end
        self.saver_ended = 0.0
        self.saver_spans = []  # (from, to) wall-clock seconds the footer may be covered
        self.dir = tempfile.mkdtemp(prefix=f"soak-{cset}-", dir=soak.work)

    # --- the program -------------------------------------------------------

    def start(self):
        s = self.soak
        self.port, self.web = free_port(), free_port()
        self.settings = os.path.join(self.dir, "Setting.ini")
        saver = os.path.join(self.dir, "saver.html")
        with open(saver, "w") as f:
            f.write("<html><body style='background:#203060;color:#fff;font:80px sans-serif'>"
                    "<p>Open 7 to 22</p></body></html>")
        subprocess.run([s.probe, "settings", self.settings, "--port", str(self.port),
                        "--command-set", str(self.cset), "--footer-mode", "1", "--hide-header", "1",
                        "--font-color", "FFFF00", "--font-back", "000000",
                        "--display-back", "000000", "--clock-color", "00FFFF",
                        "--saver-enabled", "1", "--saver-seconds", str(s.saver_seconds),
                        "--saver-file", saver], check=True)
        self.vport = os.path.join(self.dir, "pole")
        self.cable = SerialCable(os.path.join(self.dir, "cable"))
        self.stderr = open(os.path.join(s.out, f"tavero-{self.cset}.stderr"), "w")
        for attempt in range(6):
            self.proc = subprocess.Popen(
                [s.tavero, "--settings", self.settings, "--web-port", str(self.web), "--web-input",
                 "--virtual-port", self.vport, "--serial", self.cable.link, "--allow", ALLOW],
                stdout=self.stderr, stderr=self.stderr)
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and self.proc.poll() is None:
                try:
                    with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                        break
                except OSError:
                    time.sleep(0.2)
            else:
                if self.proc.poll() is None:
                    raise RuntimeError(f"the program never listened on port {self.port}")
                self.log("another copy of the program runs; trying again")
                time.sleep(5)
                continue
            break
        else:
            raise RuntimeError("another copy of the program kept running")
        self.pid = self.proc.pid
        self.started = time.time()
        deadline = time.monotonic() + 20
        while not os.path.lexists(self.vport) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.ws = None
        self.log(f"command set {self.cset}: program {self.pid} on port {self.port}, web {self.web}")

    def alive(self):
        return self.proc.poll() is None

    def end(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                code = self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.failures.add(f"set {self.cset}: the program did not end on SIGTERM")
                self.proc.kill()
                code = self.proc.wait()
            if code != 0:
                self.failures.add(f"set {self.cset}: the program ended with status {code} on SIGTERM")
        else:
            self.failures.add(f"set {self.cset}: the program had ended by itself "
                              f"(status {self.proc.returncode})")
        self.cable.unplug()
        self.stderr.close()
        if os.path.lexists(self.vport):
            self.failures.add(f"set {self.cset}: the virtual port's link stayed after the program")

    # --- web ---------------------------------------------------------------

    def get(self, path, timeout=15):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.web}{path}", timeout=timeout) as r:
            return r.status, r.read()

    def display(self):
        return json.loads(self.get("/display.json")[1])

    # --- sales -------------------------------------------------------------

    def write_sale(self, via, pieces):
        pause = lambda: time.sleep(self.rng.uniform(0.02, 0.15))  # noqa: E731
        if via == "tcp":
            with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
                for p in pieces:
                    s.sendall(p)
                    pause()
        elif via == "virtual-port":
            fd = os.open(self.vport, os.O_WRONLY | os.O_NOCTTY)
            try:
                for p in pieces:
                    view = memoryview(p)
                    while view:
                        view = view[os.write(fd, view):]
                    pause()
            finally:
                os.close(fd)
        elif via == "post":
            for p in pieces:
                req = urllib.request.Request(f"http://127.0.0.1:{self.web}/input", data=p,
                                             method="POST")
                with urllib.request.urlopen(req, timeout=15) as r:
                    if r.status != 204:
                        raise OSError(f"POST answered {r.status}")
                pause()
        elif via == "websocket":
            if self.ws is None or not self.ws.open:
                self.ws = WebSocketWriter(self.web)
            for p in pieces:
                self.ws.send(p)
                pause()
        elif via == "serial":
            for p in pieces:
                self.cable.write(p)
                pause()

    def wait_rows(self, rows, seconds=15):
        deadline = time.monotonic() + seconds
        last = None
        while time.monotonic() < deadline:
            try:
                last = self.display()
                if last["rows"] == rows and not last["saver"]:
                    return last
            except (OSError, ValueError):
                pass
            time.sleep(0.1)
        return last

    def one_sale(self, inputs):
        pieces, rows = sales.sale(self.codec, self.rng)
        via = inputs[self.counts["sales"] % len(inputs)]
        if via == "serial" and not open_by(self.pid, self.cable.slave_path):
            via = "tcp"
        try:
            self.write_sale(via, pieces)
        except OSError as e:
            if via == "serial" and self.cable.master is None:
                via = "tcp"  # pulled out as the sale began: the till tries again
                self.write_sale(via, pieces)
            else:
                self.failures.add(f"set {self.cset}: a sale over {via} failed: {e}")
                return None
        self.counts["sales"] += 1
        self.counts[via] += 1
        shown = self.wait_rows(rows)
        self.saver_possible = False
        if self.saver_spans and self.saver_spans[-1][1] is None:
            self.saver_spans[-1][1] = time.time() + 1
            self.saver_ended = time.monotonic()
        if shown is None or shown["rows"] != rows:
            self.failures.add(f"set {self.cset}: a sale over {via} did not show: "
                              f"{shown and shown['rows']} instead of {rows}")
        self.last = b"".join(pieces)
        self.last_via = via
        return via

    def check(self):
        """The display against a render of the last sale's bytes: the rows and
        state in /display.json, and the display area of /display.png pixel for
        pixel. A refused client's bytes just before must change nothing."""
        s = self.soak
        self.counts["checks"] += 1
        try:
            send_refused(self.port, b"\x1fREFUSED CLIENT", 5)
        except OSError:
            pass
        self.counts["refused"] += 1
        raw = os.path.join(self.dir, "last.bin")
        with open(raw, "wb") as f:
            f.write(self.last)
        rendered = os.path.join(self.dir, "render.png")
        run = subprocess.run([s.render, "--command-set", str(self.cset), "--settings", self.settings,
                              "--size", f"{W}x{H - FOOTER_H}", "--png", rendered, "--json", raw],
                             capture_output=True, timeout=60)
        expected = json.loads(run.stdout)
        problems = []
        got = None
        for _ in range(30):
            got = self.display()
            if got["saver"]:
                break
            same = {k: got.get(k) for k in expected} == expected and got["commandSet"] == self.cset
            if same:
                break
            time.sleep(0.2)
        if not same:
            problems.append(f"display.json {json.dumps({k: got.get(k) for k in expected})} "
                            f"is not the render's {json.dumps(expected)}")
        differ = None
        for _ in range(10):
            status, png = self.get("/display.png")
            shot = os.path.join(self.dir, "display.png")
            with open(shot, "wb") as f:
                f.write(png)
            differ = report.differing_pixels(shot, rendered, (0, 0, W, H - FOOTER_H))
            if differ == 0 or self.display()["saver"]:
                break
            time.sleep(0.5)
        if differ != 0:
            keep = os.path.join(s.out, f"check-{self.cset}-{self.counts['checks']}")
            shutil.copy(shot, keep + "-display.png")
            shutil.copy(rendered, keep + "-render.png")
            shutil.copy(raw, keep + ".bin")
            problems.append(f"{differ} pixels of the display differ from the render "
                            f"(kept as {keep}-*.png)")
        if self.display()["saver"]:
            # The check took longer than the idle time before the saver: it
            # says nothing about the sale. Only a very short run gets here.
            self.counts["checks"] -= 1
            self.log(f"set {self.cset}: the saver came during a check; not counted")
            return
        if problems:
            self.counts["checks_failed"] += 1
            for p in problems:
                self.failures.add(f"set {self.cset}: check after a sale over {self.last_via}: {p}")

    def idle(self, seconds):
        """No sale for a while: the saver must come, with its page."""
        began = time.time()
        self.saver_possible = True
        self.saver_spans.append([began, None])
        deadline = time.monotonic() + seconds
        saw = False
        while time.monotonic() < deadline and not self.stop.is_set():
            if not saw:
                try:
                    saw = self.display()["saver"]
                except (OSError, ValueError):
                    pass
            time.sleep(0.5)
        if saw:
            self.counts["savers"] += 1
        elif not self.stop.is_set():
            self.failures.add(f"set {self.cset}: no saver after {seconds:.0f} s without a sale")
        return saw

    def sales_loop(self):
        s = self.soak
        self.codec = sales.command_set(self.cset)
        inputs = ["tcp", "virtual-port", "post", "websocket", "serial"]
        self.rng.shuffle(inputs)
        # The day opens with the shop still closed: the saver shows, a first
        # sale ends it, and it shows once more. The web engine takes its
        # memory over its first two pages (measured: the third page and every
        # later one add nothing), so that is the warm-up.
        self.idle(s.saver_seconds + 8)
        self.one_sale(inputs)
        self.idle(s.saver_seconds + 8)
        self.one_sale(inputs)
        self.warm_after = max(s.phase_seconds / 10, time.time() - self.started + 10)
        next_check = time.monotonic() + s.check_every
        next_idle = time.monotonic() + self.rng.uniform(0.3, 1.0) * s.busy_stretch
        while not self.stop.is_set():
            self.one_sale(inputs)
            if time.monotonic() >= next_check:
                next_check = time.monotonic() + s.check_every
                self.check()
            if time.monotonic() >= next_idle:
                self.idle(s.saver_seconds + self.rng.uniform(5, 15))
                next_idle = time.monotonic() + self.rng.uniform(0.5, 1.5) * s.busy_stretch
            else:
                self.stop.wait(max(0.2, s.sale_every * self.rng.uniform(0.5, 1.5)))
        if self.saver_spans and self.saver_spans[-1][1] is None:
            self.saver_spans[-1][1] = time.time() + 1

    # --- everything else ---------------------------------------------------

    def viewers_loop(self):
        s = self.soak
        url = f"ws://127.0.0.1:{self.web}/"
        while not self.stop.is_set():
            count = self.rng.randrange(0, 10)  # and one that never reads: 1 to 10
            stay = self.rng.uniform(0.3, 1.0) * s.viewer_stay
            proc = subprocess.Popen([s.probe, "viewers", str(count), url, f"{stay:.1f}", "1", "4"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            self.viewers_running += 1
            self.counts["viewer_groups"] += 1
            self.counts["viewers"] += count + 1
            out, _ = proc.communicate()
            self.viewers_running -= 1
            if count and (not out.strip().isdigit() or int(out) == 0):
                self.failures.add(f"set {self.cset}: {count} viewers read nothing")
            self.stop.wait(self.rng.uniform(0.3, 1.0) * s.viewer_stay)

    def scrape_loop(self):
        next_metrics = 0.0
        errors = 0
        while not self.stop.is_set():
            now = time.monotonic()
            try:
                status, body = self.get("/display.png")
                ok = status == 200 and body[:8] == b"\x89PNG\r\n\x1a\n"
                self.counts["png"] += 1
                if now >= next_metrics:
                    next_metrics = now + 15
                    status, body = self.get("/metrics")
                    ok = ok and status == 200 and b"tavero_input_bytes_total" in body
                    self.counts["metrics"] += 1
                if not ok:
                    self.failures.add(f"set {self.cset}: a scrape was answered wrongly")
                errors = 0
            except (OSError, urllib.error.URLError) as e:
                errors += 1
                if errors == 3 and self.alive():
                    self.failures.add(f"set {self.cset}: the web server stopped answering: {e}")
            self.stop.wait(5)

    def cable_loop(self):
        s = self.soak
        while not self.stop.wait(self.rng.uniform(0.7, 1.3) * s.plug_every):
            self.cable.unplug()
            self.counts["unplugs"] += 1
            if self.stop.wait(self.rng.uniform(5, 15)):
                break
            self.cable.plug()

    def hostile_loop(self):
        s = self.soak
        while not self.stop.wait(self.rng.uniform(0.7, 1.3) * s.hostile_every):
            wrong = []
            for request, expected in webclient.HOSTILE:
                try:
                    got = webclient.status(webclient.exchange(self.web, request))
                except OSError:
                    got = 0
                if got != expected:
                    wrong.append(f"{request[:40]!r}: {got}, not {expected}")
                if self.stop.is_set():
                    return
            # A refused web client gets nothing.
            try:
                if send_refused(self.web, b"GET /display.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                                10):
                    wrong.append("a refused web client was answered")
            except OSError:
                pass
            self.counts["hostile"] += 1
            for w in wrong:
                self.failures.add(f"set {self.cset}: hostile request answered wrongly: {w}")

    def sampler_loop(self):
        s = self.soak
        last_ticks, last_t = cpu_ticks(self.pid), time.monotonic()
        hz = os.sysconf("SC_CLK_TCK")
        while not self.stop.wait(s.sample_every):
            if not self.alive():
                self.failures.add(f"set {self.cset}: the program ended "
                                  f"(status {self.proc.returncode})")
                self.stop.set()
                return
            try:
                figures = sample(self.pid)
                ticks, t = cpu_ticks(self.pid), time.monotonic()
            except OSError:
                continue
            figures["cpu_percent"] = 100.0 * (ticks - last_ticks) / hz / max(t - last_t, 1e-3)
            last_ticks, last_t = ticks, t
            figures["t"] = time.time() - s.started
            figures["phase_t"] = time.time() - self.started
            figures["set"] = self.cset
            # What the saver's page held is given back within half a minute
            # of its end: the engine frees its renderer's share lazily, and
            # idle threads of thread pools end after 30 s.
            saver = self.saver_possible or time.monotonic() - self.saver_ended < SAVER_AFTERMATH
            figures["saver"] = saver
            figures["quiet"] = self.viewers_running == 0 and not saver
            s.add_sample(figures)

    def run(self):
        s = self.soak
        self.start()
        ticks_file = os.path.join(self.dir, "ticks.txt")
        ticks = subprocess.Popen([s.probe, "ticks", str(int(self.seconds) + 30), "0", str(H - FOOTER_H),
                                  str(W), str(FOOTER_H), "100"],
                                 stdout=open(ticks_file, "w"), stderr=subprocess.DEVNULL)
        loops = [self.sales_loop, self.viewers_loop, self.scrape_loop, self.cable_loop,
                 self.hostile_loop, self.sampler_loop]
        threads = [threading.Thread(target=self.guard, args=(f,), daemon=True) for f in loops]
        for t in threads:
            t.start()
        end = time.monotonic() + self.seconds
        while time.monotonic() < end and not self.stop.is_set() and not s.interrupted.is_set():
            time.sleep(1)
        self.stop.set()
        for t in threads:
            t.join(60)
        ticks.terminate()
        ticks.wait()
        if self.ws is not None:
            self.ws.close()
        self.end()
        self.gap = report.largest_gap(ticks_file, self.started + 5, time.time() - 25,
                                      self.saver_spans)
        self.log(f"command set {self.cset}: {self.counts}; largest gap of the footer clock "
                 f"{self.gap[0]} ms over {self.gap[1]} ticks")
        shutil.copy(ticks_file, os.path.join(s.out, f"ticks-{self.cset}.txt"))
        with open(os.path.join(s.out, f"saver-spans-{self.cset}.txt"), "w") as f:
            f.writelines(f"{a:.3f} {b if b is None else f'{b:.3f}'}\n" for a, b in self.saver_spans)
        shutil.rmtree(self.dir, ignore_errors=True)

    def guard(self, loop):
        try:
            loop()
        except Exception as e:  # any fault of the driver or the program ends the phase
            if self.alive():
                self.failures.add(f"set {self.cset}: {loop.__name__}: {type(e).__name__}: {e}")
            else:
                self.failures.add(f"set {self.cset}: the program ended "
                                  f"(status {self.proc.returncode})")
            self.stop.set()


class Soak:
    def __init__(self, args):
        self.out = args.out
        os.makedirs(self.out, exist_ok=True)
        self.log = Log(os.path.join(self.out, "soak.log"))
        self.failures = Failures(self.log)
        self.tavero = os.path.join(args.build, "tavero")
        self.render = os.path.join(args.build, "tavero-render")
        self.probe = args.probe or os.path.join(args.build, "bench", "tavero-probe")
        self.hours = args.hours
        self.seconds = args.minutes * 60
        # Shop seconds per real second.
        self.compression = self.hours * 3600 / self.seconds
        c = self.compression
        self.seed = args.seed
        # A busy till: a sale every 2 minutes; the saver after 15 idle minutes;
        # the cable pulled every hour or so; refused and hostile clients every
        # 2 hours; viewers stay about 20 minutes. The real times have floors
        # where a shorter run would compress past what a sale takes. A busy
        # stretch outlasts the saver's aftermath by a minute, or a strongly
        # compressed run would have no sample outside a saver to fit.
        self.sale_every = max(1.0, 120 / c)
        self.saver_seconds = max(15, round(15 * 60 / c))
        self.busy_stretch = max(SAVER_AFTERMATH + 60.0, 60 * 60 / c)
        self.plug_every = max(40.0, 60 * 60 / c)
        self.hostile_every = max(60.0, 2 * 3600 / c)
        self.viewer_stay = max(15.0, 20 * 60 / c)
        self.check_every = 30.0
        self.sample_every = 5.0
        self.sets = args.sets
        self.phase_seconds = self.seconds / len(self.sets)
        self.samples = []
        self.csv = os.path.join(self.out, "soak-samples.csv")
        with open(self.csv, "w") as f:
            f.write(",".join(report.CSV_KEYS) + "\n")
        self.interrupted = threading.Event()
        self.work = tempfile.mkdtemp(prefix="tavero-soak-")
        self.started = time.time()

    def add_sample(self, figures):
        self.samples.append(figures)
        # Written as they come, so that a run cut short leaves its figures.
        with open(self.csv, "a") as f:
            f.write(report.csv_line(figures) + "\n")

    def run(self):
        self.log(f"a {self.hours:g}-hour day in {self.seconds / 60:g} minutes "
                 f"(x{self.compression:.0f}): a sale every {self.sale_every:.1f} s, "
                 f"saver after {self.saver_seconds} s, seed {self.seed}")
        phases = []
        for cset in self.sets:
            if self.interrupted.is_set():
                break
            phase = Phase(self, cset, self.phase_seconds)
            self.phase = phase
            try:
                phase.run()
            except Exception as e:
                self.failures.add(f"set {cset}: {type(e).__name__}: {e}")
                try:
                    phase.end()
                except Exception:
                    pass
                phase.gap = (None, 0)
            phases.append(phase)
        shutil.rmtree(self.work, ignore_errors=True)
        return report.finish(self, phases)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--hours", type=float, default=12)
    p.add_argument("--minutes", type=float, default=None)
    p.add_argument("--out", required=True)
    p.add_argument("--build", required=True)
    p.add_argument("--probe", default=None)
    p.add_argument("--seed", type=int, default=None)
    p.add_argument("--sets", type=lambda v: [int(x) for x in v.split(",")], default=SETS,
                   help="command sets, comma-separated (all four unless given)")
    a = p.parse_args()
    if a.minutes is None:
        a.minutes = a.hours * 30 / 12
    if a.seed is None:
        a.seed = random.randrange(1 << 30)
    if a.minutes < 2:
        sys.exit("soak: at least 2 minutes")
    soak = Soak(a)

    def interrupt(number, frame):
        soak.log("interrupted: ending the program and writing what was measured")
        soak.interrupted.set()

    signal.signal(signal.SIGTERM, interrupt)
    signal.signal(signal.SIGINT, interrupt)
    return soak.run()


if __name__ == "__main__":
    sys.exit(main())
