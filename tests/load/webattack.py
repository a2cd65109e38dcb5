"""Attacks Tavero's web server from one loopback address while a till sends
over TCP from another and the shop reads the web server from it too.

webattack.py heads   WEB TCP PID COUNT SENT
                             COUNT bare-LF WebSocket heads, held
webattack.py dribble WEB TCP PID RATE SECONDS SENT
                             RATE new connections a second for SECONDS, each
                             sending a head a byte every 2 s

Writes what the till sent to SENT ("<wall ms> <text>" lines) and prints
"key value" lines: attack_opened, attack_open_after (connections the server
had not closed a deadline after the last was opened), till_sent,
till_failures, shop_requests, shop_failures, rss_base_kb, rss_peak_kb,
fd_base, fd_after.
"""
import resource
import selectors
import socket
import sys
import threading
import time
import urllib.request

SHOP = "127.0.0.1"
# The heads come from one address; the dribble from many, more than the web
# server's bound in all holds, so that the shop is served only if room is made.
ATTACKERS = ["127.0.0.%d" % n for n in range(2, 22)]
DEADLINE_S = 10.0  # the web server's request deadline
BARE_LF_HEAD = (b"GET / HTTP/1.1\nHost: x\nUpgrade: websocket\nConnection: Upgrade\n"
                b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\nSec-WebSocket-Version: 13\n\n")
DRIBBLE_HEAD = b"GET /display.json HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 200


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def fds(pid):
    import os
    return len(os.listdir("/proc/%d/fd" % pid))


class Till(threading.Thread):
    """A message every 100 ms, each on a new connection, as a till does."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.port = port
        self.stop = threading.Event()
        self.sent = []  # (monotonic ms, text)
        self.failures = 0

    def run(self):
        n = 0
        next_at = time.monotonic()
        while not self.stop.is_set():
            text = "TILL%05d" % n
            try:
                sock = socket.create_connection((SHOP, self.port), timeout=5,
                                                source_address=(SHOP, 0))
                sock.sendall(text.encode())
                self.sent.append((time.time() * 1000.0, text))
                time.sleep(0.03)
                sock.close()
            except OSError:
                self.failures += 1
            n += 1
            next_at += 0.1
            time.sleep(max(0.0, next_at - time.monotonic()))


class Shop(threading.Thread):
    """The shop's own tablet reading the web server twice a second."""

    def __init__(self, web):
        super().__init__(daemon=True)
        self.web = web
        self.stop = threading.Event()
        self.requests = 0
        self.failures = 0

    def run(self):
        while not self.stop.is_set():
            self.requests += 1
            try:
                sock = socket.create_connection((SHOP, self.web), timeout=5,
                                                source_address=(SHOP, 0))
                sock.sendall(b"GET /display.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                answer = b""
                while True:
                    chunk = sock.recv(65536)
                    if not chunk:
                        break
                    answer += chunk
                sock.close()
                if not answer.startswith(b"HTTP/1.1 200"):
                    self.failures += 1
            except OSError:
                self.failures += 1
            time.sleep(0.5)


class Memory(threading.Thread):
    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.stop = threading.Event()
        self.peak = 0

    def run(self):
        while not self.stop.is_set():
            try:
                self.peak = max(self.peak, rss_kb(self.pid))
            except OSError:
                return
            time.sleep(0.25)


class Attacker:
    """Connections from the attacking addresses, each watched until the server closes it."""

    def __init__(self, web):
        self.web = web
        self.selector = selectors.DefaultSelector()
        self.open = {}  # socket -> [opened at, bytes to send, next send at]
        self.opened = 0
        self.refused = 0  # connect itself failed

    def connect(self, payload, dribble):
        sock = socket.socket()
        sock.setblocking(False)
        try:
            sock.bind((ATTACKERS[self.opened % len(ATTACKERS)] if dribble else ATTACKERS[0], 0))
            sock.connect_ex((SHOP, self.web))
        except OSError:
            sock.close()
            self.refused += 1
            return
        now = time.monotonic()
        self.open[sock] = [now, payload, now, dribble]
        self.selector.register(sock, selectors.EVENT_READ)
        self.opened += 1

    def poll(self, seconds):
        for key, _ in self.selector.select(timeout=seconds):
            sock = key.fileobj
            try:
                data = sock.recv(65536)
            except BlockingIOError:
                continue
            except OSError:
                data = b""
            if not data:
                self.close(sock)
        now = time.monotonic()
        for sock, state in list(self.open.items()):
            opened, payload, next_at, dribble = state
            if payload and now >= next_at:
                size = 1 if dribble else len(payload)
                try:
                    sent = sock.send(payload[:size])
                    state[1] = payload[sent:]
                except BlockingIOError:
                    pass
                except OSError:
                    self.close(sock)
                    continue
                state[2] = now + (2.0 if dribble else 0.05)

    def close(self, sock):
        if sock in self.open:
            del self.open[sock]
            self.selector.unregister(sock)
            sock.close()


def main(argv):
    if not ((len(argv) == 7 and argv[1] == "heads") or (len(argv) == 8 and argv[1] == "dribble")):
        print(__doc__, file=sys.stderr)
        return 2
    kind, web, tcp, pid = argv[1], int(argv[2]), int(argv[3]), int(argv[4])
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))
    rss_base, fd_base = rss_kb(pid), fds(pid)
    till, shop, memory = Till(tcp), Shop(web), Memory(pid)
    for thread in (till, shop, memory):
        thread.start()
    time.sleep(1.0)  # quiet messages first: the trace's time base
    attacker = Attacker(web)
    started = time.monotonic()
    if kind == "heads":
        count = int(argv[5])
        while attacker.opened + attacker.refused < count:
            for _ in range(50):
                attacker.connect(BARE_LF_HEAD, False)
            attacker.poll(0.02)
    else:
        rate, seconds = int(argv[5]), float(argv[6])
        made = 0
        while time.monotonic() - started < seconds:
            due = int((time.monotonic() - started) * rate)
            while made < due:
                attacker.connect(DRIBBLE_HEAD, True)
                made += 1
            attacker.poll(0.02)
    last_opened = time.monotonic()
    # Everything the server holds must be closed within its deadline.
    while time.monotonic() - last_opened < DEADLINE_S + 3.0:
        attacker.poll(0.1)
    open_after = len(attacker.open)
    for sock in list(attacker.open):
        attacker.close(sock)
    time.sleep(1.0)
    for thread in (till, shop, memory):
        thread.stop.set()
    for thread in (till, shop, memory):
        thread.join()
    time.sleep(0.5)
    print("attack_seconds %.1f" % (last_opened - started))
    print("attack_opened %d" % attacker.opened)
    print("attack_open_after %d" % open_after)
    print("till_sent %d" % len(till.sent))
    print("till_failures %d" % till.failures)
    print("shop_requests %d" % shop.requests)
    print("shop_failures %d" % shop.failures)
    print("rss_base_kb %d" % rss_base)
    print("rss_peak_kb %d" % memory.peak)
    print("fd_base %d" % fd_base)
    print("fd_after %d" % fds(pid))
    with open(argv[-1], "w") as out:
        for at, text in till.sent:
            out.write("%.1f %s\n" % (at, text))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
