#!/usr/bin/env python3
"""Reference values of 3-j and 6-j symbols for tests/kernels/angmom_test.cpp.

Exact values from sympy.physics.wigner (exact rational arithmetic under a square
root), printed with 17 significant digits. Angular momenta are written doubled,
as the program passes them.

  three_j.txt: "P Q R value" with value = DJ3J(P, Q, R):
      all even  P=2a, Q=2b, R=2c:       (-1)^(b+1) (a b c; 0 0 0)
      Q, R odd  P=2L, Q=2j1, R=2j2:     (-1)^(j1+1/2) sqrt((2j1+1)(2j2+1)) (j1 j2 L; 1/2 -1/2 0)
    for every triangle-allowed combination with doubled values up to 40.
  six_j.txt: "J1 J2 J3 J4 J5 J6 value" = {j1 j2 j3; j4 j5 j6} for every
    allowed symbol with doubled values up to 6 and 2500 random allowed symbols
    with doubled values up to 40 (seed 1991).

Run from the repository root: python3 tests/tools/angmom_reference.py
"""
import random
from sympy import Rational, N, sqrt
from sympy.physics.wigner import wigner_3j, wigner_6j

OUT = "tests/fixtures/angmom/"
MAXD = 40


def fmt(x):
    return "%.17g" % float(N(x, 30))


def tri(a, b, c):
    return abs(a - b) <= c <= a + b and (a + b + c) % 2 == 0


def three_j_lines():
    lines = []
    for P in range(0, MAXD + 1, 2):
        for Q in range(0, MAXD + 1, 2):
            for R in range(0, MAXD + 1, 2):
                if not tri(P, Q, R):
                    continue
                a, b, c = P // 2, Q // 2, R // 2
                v = (-1) ** (b + 1) * wigner_3j(a, b, c, 0, 0, 0)
                lines.append("%d %d %d %s" % (P, Q, R, fmt(v)))
    for P in range(0, MAXD + 1, 2):
        for Q in range(1, MAXD + 1, 2):
            for R in range(1, MAXD + 1, 2):
                if not tri(P, Q, R):
                    continue
                L, j1, j2 = P // 2, Rational(Q, 2), Rational(R, 2)
                sign = (-1) ** int(j1 + Rational(1, 2))
                v = sign * sqrt((2 * j1 + 1) * (2 * j2 + 1)) * wigner_3j(
                    j1, j2, L, Rational(1, 2), Rational(-1, 2), 0)
                lines.append("%d %d %d %s" % (P, Q, R, fmt(v)))
    return lines


def allowed6(j):
    j1, j2, j3, j4, j5, j6 = j
    return tri(j1, j2, j3) and tri(j1, j5, j6) and tri(j4, j2, j6) and tri(j4, j5, j3)


def six_j_value(j):
    return wigner_6j(*[Rational(x, 2) for x in j])


def six_j_lines():
    seen = set()
    lines = []
    small = range(0, 7)
    for j1 in small:
        for j2 in small:
            for j3 in small:
                for j4 in small:
                    for j5 in small:
                        for j6 in small:
                            j = (j1, j2, j3, j4, j5, j6)
                            if allowed6(j):
                                seen.add(j)
    rng = random.Random(1991)
    while len(seen) < 2500 + sum(1 for s in seen if max(s) <= 6):
        j1, j2, j4, j5 = (rng.randint(0, MAXD) for _ in range(4))
        j3 = rng.randint(abs(j1 - j2), min(j1 + j2, MAXD))
        j6 = rng.randint(abs(j1 - j5), min(j1 + j5, MAXD))
        j = (j1, j2, j3, j4, j5, j6)
        if allowed6(j):
            seen.add(j)
    for j in sorted(seen):
        lines.append("%d %d %d %d %d %d %s" % (j + (fmt(six_j_value(j)),)))
    return lines


if __name__ == "__main__":
    with open(OUT + "three_j.txt", "w") as f:
        f.write("\n".join(three_j_lines()) + "\n")
    with open(OUT + "six_j.txt", "w") as f:
        f.write("\n".join(six_j_lines()) + "\n")
