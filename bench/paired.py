#!/usr/bin/env python3
"""Paired process times of whole runs of korv91 on one deck, for comparing builds
on a machine whose speed drifts within seconds.

  paired.py [-r ROUNDS] DECK PROGRAM [PROGRAM ...]

A PROGRAM may carry its arguments in one quoted word ("korv91 --threads 8").
Each round runs every program once, back to back, in an order rotated from
round to round; the ratio of the first program's wall time to each other's is
taken within the round, where the machine's speed is nearly the same for all.
Prints, per program, the median wall time and the median and quartiles of its
per-round ratio (first / this).
"""
import argparse
import os
import shlex
import statistics
import time


def run_once(prog, deck):
    fin = os.open(deck, os.O_RDONLY)
    null = os.open(os.devnull, os.O_WRONLY)
    t0 = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        os.dup2(fin, 0)
        os.dup2(null, 1)
        os.dup2(null, 2)
        argv = shlex.split(prog)
        os.execv(argv[0], argv)
    os.waitpid(pid, 0)
    elapsed = time.perf_counter() - t0
    os.close(fin)
    os.close(null)
    return elapsed * 1e3


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-r", "--rounds", type=int, default=21)
    parser.add_argument("deck")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    progs = args.programs
    times = {p: [] for p in progs}
    ratios = {p: [] for p in progs}
    for r in range(args.rounds):
        k = r % len(progs)
        got = {p: run_once(p, args.deck) for p in progs[k:] + progs[:k]}
        for p in progs:
            times[p].append(got[p])
            ratios[p].append(got[progs[0]] / got[p])
    for p in progs:
        q = statistics.quantiles(ratios[p], n=4) if len(ratios[p]) > 1 else [ratios[p][0]] * 3
        print(f"{p}: wall {statistics.median(times[p]):8.2f} ms  first/this median {statistics.median(ratios[p]):.3f}"
              f"  quartiles {q[0]:.3f}-{q[2]:.3f}")


if __name__ == "__main__":
    main()
