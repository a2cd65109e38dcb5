#!/usr/bin/env python3
"""Point-of-sale clients for the load and fault tests. Loopback only; every
loop is bounded in count and in time.

  loadclient.py wait PORT [PID]                 until the port takes connections
                                                 (or PID has ended)
  loadclient.py send PORT SET WHAT              sends one sequence (see SEQUENCES)
  loadclient.py flood PORT SET BYTES SEED PID   random bytes as fast as possible,
                                                 then the end sequence from a new
                                                 client; samples PID's memory
  loadclient.py cycles PORT SET COUNT PID       connect, write, half command, close
  loadclient.py chain PORT SET COUNT PID        each client replaced mid-command
                                                 by the next
  loadclient.py vport PATH SET BYTES COUNT SEED PID
                                                 through a virtual serial port: one
                                                 writer floods random bytes, COUNT
                                                 writers open, write and close, then
                                                 a new writer sends the recovering
                                                 sequence; samples PID's memory and
                                                 descriptors
  loadclient.py vsend PATH SET WHAT             one sequence through a virtual port
Prints "key value" lines for the shell scripts.
"""
import os
import random
import socket
import sys
import time

HOST = "127.0.0.1"

# Puts a display that random bytes may have left in any state back into a
# known one, then writes HELLO on the upper row: clear (which also stops
# marquees and ends the clock), blinking off, full brightness, cursor hidden.
RECOVER = {
    0: b"\x1f\x1b\x04\x05\x12\x04\xffHELLO\x14",
    # Enough no-effect commands to overflow a macro definition still being
    # recorded, then initialise.
    1: b"\x1b\x25" * 48 + b"\x1b\x40HELLO",
    2: b"\x1b\x1e\x1f\x1d\x04\xffHELLO\x14",
    3: b"\x1b\x1e\x1f\x1d\x04\xffHELLO\x14",
}

# For the connection cycles: REST is harmless alone, but completes HALF into a
# command whose effect lasts (brightness 20 %, or text on the upper row), and
# FINAL shows HELLO without undoing that effect.
HALF = {0: b"\x04", 1: b"\x1f\x58", 2: b"\x04", 3: b"\x1b\x75"}
REST = {0: b" ", 1: b"\x01", 2: b" ", 3: b"\x41XXXX\r"}
FINAL = {0: b"\x1fHELLO\x14", 1: b"\x0cHELLO", 2: b"\x1fHELLO\x14", 3: b"\x1b\x75\x42HELLO\r"}

# Native set only: CLEAR clears the display (which ends the start-up banner)
# and hides the cursor; OVERWRITE then writes HELLO in overwrite mode, so that
# even a display of a single cell keeps its last letter.
CLEAR = {0: b"\x1f\x14"}
OVERWRITE = {0: b"\x1f\x11HELLO\x14"}

SEQUENCES = {"recover": RECOVER, "final": FINAL, "clear": CLEAR, "overwrite": OVERWRITE}


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def fd_count(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def connect(port, timeout=5.0):
    s = socket.create_connection((HOST, port), timeout=timeout)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def wait_port(port, seconds=30.0, pid=None):
    """True once the port takes connections; False after the time, or at
    once when the process pid has ended."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if pid is not None and not os.path.exists(f"/proc/{pid}/stat"):
            return False
        if pid is not None and open(f"/proc/{pid}/stat").read().split()[2] == "Z":
            return False
        try:
            with socket.create_connection((HOST, port), timeout=1):
                return True
        except OSError:
            time.sleep(0.1)
    return False


def queues(local_port, remote_port):
    """Bytes still queued to send on (local -> remote), and bytes received but
    not yet read on (remote -> local), from /proc/net/tcp."""
    send_q = recv_q = 0
    for name in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            lines = open(name).read().splitlines()[1:]
        except OSError:
            continue
        for line in lines:
            f = line.split()
            lport = int(f[1].split(":")[1], 16)
            rport = int(f[2].split(":")[1], 16)
            tx, rx = (int(x, 16) for x in f[4].split(":"))
            if lport == local_port and rport == remote_port:
                send_q += tx
            if lport == remote_port and rport == local_port:
                recv_q += rx
    return send_q, recv_q


def wait_drained(sock, port, seconds):
    """Until the server has read everything this client sent."""
    local = sock.getsockname()[1]
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if queues(local, port) == (0, 0):
            return True
        time.sleep(0.02)
    return False


def wait_replaced(sock, seconds=5.0):
    """Until the server closes this client (it took a newer one)."""
    sock.settimeout(0.05)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            if sock.recv(64) == b"":
                return True
        except socket.timeout:
            continue
        except OSError:
            return True
    return False


def send(port, data):
    with connect(port) as s:
        s.sendall(data)
        # Closing at once is fine: the server reads all before it sees the end.


def flood(port, cset, total, seed, pid):
    rng = random.Random(seed)
    base = rss_kb(pid)
    peak = base
    sent = 0
    chunk = 64 * 1024
    started = time.monotonic()
    last_sample = 0.0
    s = connect(port)
    s.settimeout(60)
    while sent < total and time.monotonic() - started < 600:
        n = min(chunk, total - sent)
        s.sendall(rng.randbytes(n))
        sent += n
        now = time.monotonic()
        if now - last_sample > 0.1:
            peak = max(peak, rss_kb(pid))
            last_sample = now
    # The server must have read it all before the next client replaces this one.
    drained = wait_drained(s, port, 600)
    elapsed = time.monotonic() - started
    peak = max(peak, rss_kb(pid))
    checker = connect(port)
    replaced = wait_replaced(s)
    s.close()
    checker.sendall(RECOVER[cset])
    if not wait_drained(checker, port, 30):
        drained = False
    time.sleep(0.3)
    peak = max(peak, rss_kb(pid))
    print(f"sent {sent}")
    print(f"seconds {elapsed:.2f}")
    print(f"mb_per_s {sent / 1e6 / max(elapsed, 1e-9):.2f}")
    print(f"drained {int(drained and replaced)}")
    print(f"rss_base_kb {base}")
    print(f"rss_peak_kb {peak}")
    print(f"rss_growth_kb {peak - base}")
    return checker  # the caller keeps it open while it looks, then closes it


def cycles(port, cset, count, pid, chain):
    base_fd, base_rss = fd_count(pid), rss_kb(pid)
    started = time.monotonic()
    previous = None
    done = 0
    failures = 0
    for i in range(count):
        if time.monotonic() - started > 300:
            break
        if previous is not None and not wait_drained(previous, port, 5):
            failures += 1
        c = connect(port)
        if previous is not None:
            # The server closes the earlier client once it has taken this one.
            if not wait_replaced(previous):
                failures += 1
            previous.close()
        c.sendall(REST[cset] + HALF[cset])
        if chain:
            previous = c
        else:
            if not wait_drained(c, port, 5):
                failures += 1
            c.close()
        done += 1
    if previous is not None:
        wait_drained(previous, port, 5)
        previous.close()
    elapsed = time.monotonic() - started
    # Closed sockets are released by the server's event loop; give it a moment.
    settle = time.monotonic() + 10
    while fd_count(pid) > base_fd and time.monotonic() < settle:
        time.sleep(0.1)
    time.sleep(0.2)
    print(f"cycles {done}")
    print(f"seconds {elapsed:.2f}")
    print(f"failures {failures}")
    print(f"fd_base {base_fd}")
    print(f"fd_after {fd_count(pid)}")
    print(f"rss_base_kb {base_rss}")
    print(f"rss_after_kb {rss_kb(pid)}")


def write_port(path, data):
    """One writer of a virtual serial port: opens it, writes, closes."""
    fd = os.open(path, os.O_WRONLY | os.O_NOCTTY)
    try:
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view):]
    finally:
        os.close(fd)


def vport(path, cset, total, count, seed, pid):
    rng = random.Random(seed)
    base_fd, base = fd_count(pid), rss_kb(pid)
    peak = base
    started = time.monotonic()
    fd = os.open(path, os.O_WRONLY | os.O_NOCTTY)
    sent = 0
    while sent < total and time.monotonic() - started < 600:
        n = min(64 * 1024, total - sent)
        data = memoryview(rng.randbytes(n))
        while data:
            data = data[os.write(fd, data):]
        sent += n
        peak = max(peak, rss_kb(pid))
    os.close(fd)
    elapsed = time.monotonic() - started
    for _ in range(count):
        write_port(path, rng.randbytes(rng.randrange(1, 1024)))
    # The program must have read the last writer's bytes and seen it go
    # before the next one comes, or the two would count as one. Nothing on
    # this side of a pseudo-terminal shows when it has, so wait a margin far
    # beyond the milliseconds that takes.
    time.sleep(2.0)
    write_port(path, RECOVER[cset])
    time.sleep(0.5)
    settle = time.monotonic() + 10
    while fd_count(pid) > base_fd and time.monotonic() < settle:
        time.sleep(0.1)
    peak = max(peak, rss_kb(pid))
    print(f"sent {sent}")
    print(f"seconds {elapsed:.2f}")
    print(f"mb_per_s {sent / 1e6 / max(elapsed, 1e-9):.2f}")
    print(f"writers {count + 2}")
    print(f"fd_base {base_fd}")
    print(f"fd_after {fd_count(pid)}")
    print(f"rss_base_kb {base}")
    print(f"rss_growth_kb {peak - base}")


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    if argv[1] == "vport" and len(argv) == 8:
        vport(argv[2], int(argv[3]), int(argv[4]), int(argv[5]), int(argv[6]), int(argv[7]))
        return 0
    if argv[1] == "vsend" and len(argv) == 5:
        write_port(argv[2], SEQUENCES[argv[4]][int(argv[3])])
        return 0
    command, port = argv[1], int(argv[2])
    if command == "wait":
        return 0 if wait_port(port, pid=int(argv[3]) if len(argv) > 3 else None) else 1
    cset = int(argv[3])
    if command == "send":
        send(port, SEQUENCES[argv[4]][cset])
        return 0
    if command == "flood":
        checker = flood(port, cset, int(argv[4]), int(argv[5]), int(argv[6]))
        sys.stdout.flush()
        # Stays connected until standard input ends, so that a server that
        # ends with its client can be looked at first.
        if len(argv) > 7 and argv[7] == "--hold":
            sys.stdin.read()
        checker.close()
        return 0
    if command in ("cycles", "chain"):
        cycles(port, cset, int(argv[4]), int(argv[5]), command == "chain")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
