#!/usr/bin/env python3
"""The service manager's notify protocol, against a stand-in for it: a unix
datagram socket this script binds, named to the program in NOTIFY_SOCKET.
Runs the real program on the X display twice and prints "ok: ..." or
"FAIL: ..." lines; exits non-zero when a check failed. Every wait is bounded.

  notifycheck.py TAVERO PROBE SETTINGS PORT WORKDIR

SETTINGS must paint the display's background 0000FF.
"""
import os
import signal
import socket
import subprocess
import sys
import time

failures = 0


def check(what, ok):
    global failures
    print(("  ok: " if ok else "  FAIL: ") + what, flush=True)
    if not ok:
        failures += 1


class Manager:
    """The stand-in: collects what the program says, with when it arrived."""

    def __init__(self, path):
        self.path = path
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(path)
        self.messages = []  # (seconds since the start, one "KEY=value")

    def read(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(4096)
            except socket.timeout:
                return
            now = time.monotonic()
            for line in data.decode("utf-8", "replace").split("\n"):
                if line:
                    self.messages.append((now, line))

    def wait_for(self, key, seconds):
        """The time KEY first arrives, reading for up to SECONDS."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            for when, line in self.messages:
                if line.startswith(key):
                    return when
            self.read(0.05)
        return None

    def since(self, start, key):
        return [when for when, line in self.messages if when >= start and line.startswith(key)]


def screen_shows_window(probe, workdir):
    """Whether the screen shows the display's blue over most of the display area."""
    png = os.path.join(workdir, "ready.png")
    subprocess.run([probe, "shot", png], check=False, stderr=subprocess.DEVNULL)
    out = subprocess.run([probe, "count", png, "0000FF"], capture_output=True, text=True)
    try:
        return int(out.stdout.strip() or 0) > 100000
    except ValueError:
        return False


def start(tavero, settings, manager, env_extra):
    env = dict(os.environ)
    for key in ("NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"):
        env.pop(key, None)
    env["NOTIFY_SOCKET"] = manager.path
    env.update(env_extra)
    return subprocess.Popen([tavero, "--settings", settings], env=env)


def stop(program):
    if program.poll() is None:
        program.send_signal(signal.SIGCONT)
        program.terminate()
        try:
            return program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait(5)
    return program.returncode


def main(argv):
    tavero, probe, settings, port, workdir = argv[1:6]

    # 1. A watchdog for this process, every 0.6 s: pings every 0.3 s.
    manager = Manager(os.path.join(workdir, "notify"))
    program = start(tavero, settings, manager, {"WATCHDOG_USEC": "600000"})
    ready = manager.wait_for("READY=1", 30)
    # Stopped as soon as it is said and looked at: the frame must already be
    # on the screen, not on its way.
    shown = False
    if ready is not None:
        program.send_signal(signal.SIGSTOP)
        shown = screen_shows_window(probe, workdir)
        program.send_signal(signal.SIGCONT)
    check("it says READY=1", ready is not None)
    check("once its first frame is on the screen", shown)
    statuses = [line for _, line in manager.messages if line.startswith("STATUS=")]
    check("with a status line naming its TCP port (%s)" % (statuses[-1:] or "none"),
          any(("TCP %s" % port) in line for line in statuses))

    start_pings = time.monotonic()
    manager.read(3)
    pings = manager.since(start_pings, "WATCHDOG=1")
    gaps = [b - a for a, b in zip([start_pings] + pings, pings + [time.monotonic()])]
    check("the window's thread pings while it runs (%d in 3 s, longest gap %.2f s)"
          % (len(pings), max(gaps)), len(pings) >= 4 and max(gaps) < 1.5)

    # 2. Stopped, as a frozen program is: no pings. A ping already on its way
    # when the signal came is read first.
    program.send_signal(signal.SIGSTOP)
    manager.read(0.3)
    stopped_at = time.monotonic()
    manager.read(2.0)
    check("no ping while the program is stopped (%d in 2 s)"
          % len(manager.since(stopped_at, "WATCHDOG=1")),
          not manager.since(stopped_at, "WATCHDOG=1"))
    program.send_signal(signal.SIGCONT)
    continued = time.monotonic()
    again = None
    end = continued + 5
    while again is None and time.monotonic() < end:
        manager.read(0.1)
        after = manager.since(continued, "WATCHDOG=1")
        again = after[0] if after else None
    check("and pings again once it continues", again is not None)

    status = stop(program)
    manager.read(0.5)
    check("it ends cleanly on SIGTERM (status %s)" % status, status == 0)
    check("saying STOPPING=1", bool(manager.since(0, "STOPPING=1")))
    manager.sock.close()
    os.unlink(manager.path)

    # 3. A watchdog meant for another process (the compositor that started
    # it): ready all the same, but no pings.
    manager = Manager(os.path.join(workdir, "notify2"))
    program = start(tavero, settings, manager,
                    {"WATCHDOG_USEC": "600000", "WATCHDOG_PID": "1"})
    ready = manager.wait_for("READY=1", 30)
    check("with another process's watchdog it still says READY=1", ready is not None)
    if ready is not None:
        manager.read(1.5)
    check("but never WATCHDOG=1", not manager.since(0, "WATCHDOG=1"))
    stop(program)
    manager.sock.close()
    os.unlink(manager.path)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
