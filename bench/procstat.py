#!/usr/bin/env python3
"""What a running program costs the machine, read from /proc.

    procstat.py load PID SECONDS   wake-ups and CPU over the next SECONDS:
                                   "wakeups_per_s W voluntary_per_s V cpu_percent C"
    procstat.py memory PID         "rss_kb R anon_kb A helpers N helper_rss_kb H"

Wake-ups are the context switches of all the program's threads
(voluntary_ctxt_switches + nonvoluntary_ctxt_switches of every
/proc/PID/task/*/status); the voluntary ones are the times a thread went to
sleep and had to be woken. CPU is the time on a CPU of all its threads
(/proc/PID/task/*/schedstat), in per cent of one core. Helpers are the
program's descendant processes (the web engine's), with their resident
memory summed.
"""
import os
import sys
import time


def tasks(pid):
    """Per thread: (voluntary, nonvoluntary, nanoseconds on a CPU)."""
    result = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                ns = int(f.read().split()[0])
        except OSError:
            continue  # a thread that ended meanwhile
        result[tid] = (int(fields["voluntary_ctxt_switches"]),
                       int(fields["nonvoluntary_ctxt_switches"]), ns)
    return result


def load(pid, seconds):
    before = tasks(pid)
    start = time.monotonic()
    time.sleep(seconds)
    after = tasks(pid)
    elapsed = time.monotonic() - start
    voluntary = nonvoluntary = ns = 0
    for tid, (v, n, t) in after.items():
        v0, n0, t0 = before.get(tid, (0, 0, 0))
        voluntary += v - v0
        nonvoluntary += n - n0
        ns += t - t0
    print(f"wakeups_per_s {(voluntary + nonvoluntary) / elapsed:.2f} "
          f"voluntary_per_s {voluntary / elapsed:.2f} "
          f"cpu_percent {ns / elapsed / 1e7:.3f}")


def descendants(pid):
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                # The name may hold spaces and brackets; the fields follow the last ')'.
                parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
    found, todo = [], [pid]
    while todo:
        parent = todo.pop()
        children = [p for p, pp in parents.items() if pp == parent]
        found += children
        todo += children
    return found


def status_kb(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def memory(pid):
    anon = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Anonymous:"):
                anon = int(line.split()[1])
    helpers = descendants(pid)
    print(f"rss_kb {status_kb(pid, 'VmRSS')} anon_kb {anon} helpers {len(helpers)} "
          f"helper_rss_kb {sum(status_kb(p, 'VmRSS') for p in helpers)}")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "load":
        load(int(sys.argv[2]), float(sys.argv[3]))
    elif len(sys.argv) == 3 and sys.argv[1] == "memory":
        memory(int(sys.argv[2]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
