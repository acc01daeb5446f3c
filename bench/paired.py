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
import statistics

from proctime import run_once


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-r", "--rounds", type=int, default=21)
    parser.add_argument("deck")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    progs = args.programs
    times = {p: [] for p in progs}
    ratios = {p: [] for p in progs}
    env = dict(os.environ)
    for r in range(args.rounds):
        k = r % len(progs)
        got = {p: run_once(p, args.deck, env)[0] * 1e3 for p in progs[k:] + progs[:k]}
        for p in progs:
            times[p].append(got[p])
            ratios[p].append(got[progs[0]] / got[p])
    for p in progs:
        q = statistics.quantiles(ratios[p], n=4) if len(ratios[p]) > 1 else [ratios[p][0]] * 3
        print(f"{p}: wall {statistics.median(times[p]):8.2f} ms  first/this median {statistics.median(ratios[p]):.3f}"
              f"  quartiles {q[0]:.3f}-{q[2]:.3f}")


if __name__ == "__main__":
    main()
