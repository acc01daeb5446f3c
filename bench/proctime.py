#!/usr/bin/env python3
"""Process time of whole runs of korv91 on one deck, for comparing builds.

  proctime.py [-r RUNS] [-e VAR=VALUE ...] DECK PROGRAM [PROGRAM ...]

A PROGRAM may carry its arguments in one quoted word ("korv91 --threads 8").
Each program reads the deck on standard input (listing discarded); the runs
of the programs are interleaved so that the load of the machine falls on all
of them alike. Prints, per program, the median of the wall time, of the
process CPU time (user + system) and the largest resident set seen.
"""
import argparse
import os
import shlex
import statistics
import time


def run_once(prog, deck, env):
    fin = os.open(deck, os.O_RDONLY)
    null = os.open(os.devnull, os.O_WRONLY)
    t0 = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        os.dup2(fin, 0)
        os.dup2(null, 1)
        os.dup2(null, 2)
        argv = shlex.split(prog)
        os.execve(argv[0], argv, env)
    _, status, ru = os.wait4(pid, 0)
    wall = time.perf_counter() - t0
    os.close(fin)
    os.close(null)
    return wall, ru.ru_utime + ru.ru_stime, ru.ru_maxrss, os.waitstatus_to_exitcode(status)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-r", "--runs", type=int, default=41)
    ap.add_argument("-e", "--env", action="append", default=[])
    ap.add_argument("deck")
    ap.add_argument("programs", nargs="+")
    a = ap.parse_args()
    env = dict(os.environ)
    for kv in a.env:
        k, v = kv.split("=", 1)
        env[k] = v
    res = {p: [] for p in a.programs}
    for p in a.programs:  # warm-up
        run_once(p, a.deck, env)
    for _ in range(a.runs):
        for p in a.programs:
            res[p].append(run_once(p, a.deck, env))
    base = None
    for p in a.programs:
        wall = statistics.median(r[0] for r in res[p])
        cpu = statistics.median(r[1] for r in res[p])
        rss = max(r[2] for r in res[p])
        codes = sorted({r[3] for r in res[p]})
        if base is None:
            base = (wall, cpu)
        print(f"{p}: wall {wall*1e3:9.2f} ms  cpu {cpu*1e3:9.2f} ms  maxrss {rss} kB  exit {codes}"
              f"  ratio first/this wall {base[0]/wall:6.2f} cpu {base[1]/cpu:6.2f}")


if __name__ == "__main__":
    main()
