#!/usr/bin/env python3
"""The customer display box's figures: the kiosk command (cage, headless,
turned a quarter so that it composes every frame and its screenshots show
them) run by a stand-in for its service, as root for the test ACCOUNT.

    kioskmeasure.py KIOSK ACCOUNT WORKDIR SETTINGS STARTS OUT

The stand-in does what the unit asks of systemd, with no systemd: it starts
the command, restarts it RestartSec after it ends, and ends it (SIGKILL to
all its processes) when the watchdog's pings stop for WatchdogSec. Appends
"name value..." lines to OUT:

    kiosk_start_ms      start to the first frame on the screen, each start
    kiosk_ready_ms      start to READY=1, each start
    kiosk_kill_ms       kill -9 of the program to the display back on screen
    kiosk_hang_ms       the program stopped (SIGSTOP) to the display back

The screen is the compositor's own screenshot (grim) of its output, looked
at every few milliseconds; "on screen" is the display's blue ground over
half of it.
"""
import os
import signal
import socket
import subprocess
import sys
import time

RESTART_S = 0.5   # RestartSec
WATCHDOG_S = 2.0  # WatchdogSec
W, H = 720, 1280
ROUNDS = 3


class Service:
    def __init__(self, kiosk, account, workdir, settings):
        self.kiosk, self.account, self.workdir, self.settings = kiosk, account, workdir, settings
        self.runtime = os.path.join(workdir, "runtime")
        self.program = os.path.join(os.path.dirname(kiosk), "tavero")
        path = os.path.join(workdir, "notify")
        self.notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.notify.bind(path)
        os.chmod(path, 0o666)
        self.notify.setblocking(False)
        self.notify_path = path
        self.process = None
        self.last_ping = None
        self.ready_at = None

    def start(self):
        env = ["PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=" + os.path.join(self.workdir, "home"),
               "XDG_RUNTIME_DIR=" + self.runtime, "WLR_BACKENDS=headless",
               "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
               "NOTIFY_SOCKET=" + self.notify_path,
               "WATCHDOG_USEC=%d" % int(WATCHDOG_S * 1e6),
               # systemd names its main process, the compositor here; the
               # kiosk command hands the watchdog on to the program.
               "WATCHDOG_PID=1"]
        self.ready_at = None
        self.last_ping = time.monotonic()
        self.process = subprocess.Popen(
            ["runuser", "-u", self.account, "--", "env", "-i"] + env +
            [self.kiosk, "--rotate", "90", "--settings", self.settings],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        return time.monotonic()

    def read_notify(self):
        while True:
            try:
                data = self.notify.recv(4096)
            except BlockingIOError:
                return
            now = time.monotonic()
            for line in data.decode("utf-8", "replace").split("\n"):
                if line == "READY=1" and self.ready_at is None:
                    self.ready_at = now
                if line == "WATCHDOG=1":
                    self.last_ping = now

    def tend(self):
        """One turn of the manager: the watchdog, and a restart after an end."""
        self.read_notify()
        if self.process.poll() is None and time.monotonic() - self.last_ping > WATCHDOG_S:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        if self.process.poll() is not None:
            time.sleep(RESTART_S)
            self.start()

    def stop(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()

    def program_pid(self):
        for name in os.listdir("/proc"):
            if name.isdigit():
                try:
                    if os.readlink("/proc/%s/exe" % name) == self.program:
                        return int(name)
                except OSError:
                    pass
        return None

    def shows_display(self):
        sockets = sorted(n for n in os.listdir(self.runtime) if n.startswith("wayland-")
                         and not n.endswith(".lock")) if os.path.isdir(self.runtime) else []
        for name in sockets:
            env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=name)
            shot = subprocess.run(["grim", "-t", "ppm", "-"], env=env, capture_output=True)
            if shot.returncode == 0:
                return shot.stdout.count(b"\x00\x00\xff") > W * H // 2
        return False

    def until_shown(self, since, seconds=30):
        end = since + seconds
        while time.monotonic() < end:
            self.tend()
            if self.shows_display():
                return time.monotonic()
            time.sleep(0.005)
        return None

    def until_gone(self, seconds=10):
        end = time.monotonic() + seconds
        while time.monotonic() < end and self.shows_display():
            time.sleep(0.005)


def ms(a, b):
    return "n/a" if a is None or b is None else "%.0f" % ((a - b) * 1000)


def main(argv):
    kiosk, account, workdir, settings, starts, out = argv[1:7]
    service = Service(kiosk, account, workdir, settings)
    start_ms, ready_ms, kill_ms, hang_ms = [], [], [], []
    try:
        for _ in range(int(starts)):
            began = service.start()
            shown = service.until_shown(began)
            end = time.monotonic() + 10
            while service.ready_at is None and time.monotonic() < end:
                service.read_notify()
                time.sleep(0.01)
            start_ms.append(ms(shown, began))
            ready_ms.append(ms(service.ready_at, began))
            service.stop()
        service.start()
        service.until_shown(time.monotonic())
        for _ in range(ROUNDS):
            pid = service.program_pid()
            killed = time.monotonic()
            os.kill(pid, signal.SIGKILL)
            service.until_gone()
            kill_ms.append(ms(service.until_shown(killed), killed))
            time.sleep(1)
        for _ in range(ROUNDS):
            pid = service.program_pid()
            stopped = time.monotonic()
            os.kill(pid, signal.SIGSTOP)
            # The screen keeps the frozen picture until the watchdog acts.
            back = None
            end = stopped + 30
            while time.monotonic() < end:
                service.tend()
                if service.program_pid() not in (None, pid) and service.shows_display():
                    back = time.monotonic()
                    break
                time.sleep(0.005)
            hang_ms.append(ms(back, stopped))
            time.sleep(1)
    finally:
        service.stop()
    with open(out, "a") as f:
        f.write("kiosk_start_ms %s\n" % " ".join(start_ms))
        f.write("kiosk_ready_ms %s\n" % " ".join(ready_ms))
        f.write("kiosk_kill_ms %s\n" % " ".join(kill_ms))
        f.write("kiosk_hang_ms %s\n" % " ".join(hang_ms))
    print("kiosk: start %s; ready %s; after kill -9 %s; after SIGSTOP %s (ms)"
          % (start_ms, ready_ms, kill_ms, hang_ms))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
