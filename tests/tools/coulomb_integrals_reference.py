#!/usr/bin/env python3
"""Reference integrals of products of Coulomb functions of two channels.

For x = r sqrt(k1 k2), rho1 = k1 r = x/E and rho2 = k2 r = x E with
E = sqrt(k2/k1), and u (channel 1, eta1 at rho1), v (channel 2, eta2 at rho2):

  FF, GF, FG, GG = integral from xM to infinity of u_L v_L / x^2 dx
                   (u, v = F or G; first letter channel 1)
  R              = integral from 0 to infinity of F_L F_L / x^2 dx

and, for two cases, the same four products of different L1, L2 with the
weight x^-(J+1), J = 1 .. 4, with the whole-line integral of F F.

Method (independent of the program's asymptotic series and recursions):
  * from 0 to xM and from xM to X = xM + 20 along the real axis, Gauss-Legendre
    panels of mpmath.coulombf / mpmath.coulombg values (G carried upward in L
    from L = 0, 1 by the three-term recurrence, which is stable for G);
  * from X to infinity, the products are split into the outgoing-outgoing
    product H1+ H2+ and the outgoing-incoming product H1+ H2- (H+- = G +- iF),
    each of which is analytic in Re x > 0 and decays exponentially along a ray
    x = X +- i t; H+- come from the Whittaker function W (DLMF 33.2.7).
    When the second product does not oscillate (E = 1) it is integrated along
    the real axis with x = X/s.

Usage (from tests/tools):
  python3 coulomb_integrals_reference.py ../fixtures/coulomb_integrals/base_integrals.txt \\
      ../fixtures/coulomb_integrals/tail_integrals.txt ../fixtures/coulomb_integrals/matching_values.txt
(the third file: exact F_L, G_L at the matching radius, so that the tests can
separate the accuracy of the integrals from that of the Coulomb functions).
"""
import sys
from multiprocessing import Pool

import mpmath as mp

DPS = 30

# eta1, eta2, k1, k2 (fm^-1), xM, number of rows (L = 0 .. rows-1)
CASES = [
    ("proton_elastic", 0.8, 0.8, 1.0, 1.0, 12.0, 12),
    ("proton_inelastic_quadrature", 0.6, 0.75, 1.25, 1.0, 6.0, 12),
    ("proton_small_frequency", 0.8, 0.85, 1.0625, 1.0, 10.0, 12),
    ("heavy_inelastic", 3.0, 3.6, 1.2, 1.0, 20.0, 12),
    ("neutron_inelastic", 0.0, 0.0, 1.0, 0.9, 10.0, 12),
    ("neutron_elastic", 0.0, 0.0, 1.0, 1.0, 9.0, 12),
    ("attractive_elastic", -0.5, -0.5, 1.0, 1.0, 10.0, 12),
]


def sigma(L, eta):
    return mp.arg(mp.gamma(L + 1 + 1j * eta)) if eta != 0 else mp.mpf(0)


def h_pm(L, eta, z, sign):
    """Outgoing (sign=+1) or incoming (sign=-1) Coulomb function at complex z."""
    s = sigma(L, eta)
    return ((-sign * 1j) ** L * mp.exp(mp.pi * eta / 2 + sign * 1j * s)
            * mp.whitw(-sign * 1j * eta, L + mp.mpf(1) / 2, -sign * 2j * z))


def up(u0, u1, eta, rho, n):
    """u_0 .. u_{n-1} by the upward recurrence in L."""
    u = [u0, u1]
    for L in range(1, n - 1):
        a = mp.sqrt(L * L + eta * eta)
        b = mp.sqrt((L + 1) ** 2 + eta * eta)
        u.append(((2 * L + 1) * (eta + L * (L + 1) / rho) * u[L] - (L + 1) * a * u[L - 1]) / (L * b))
    return u


_GL = {}


def gl(n):
    if n not in _GL:
        _GL[n] = mp.gauss_quadrature(n, "legendre")
    return _GL[n]


def panels(a, b, width, n=24):
    """Gauss-Legendre nodes and weights on [a, b] in panels of about `width`."""
    k = max(1, int(mp.ceil((b - a) / width)))
    xs, ws = gl(n)
    h = (b - a) / k
    for j in range(k):
        lo = a + j * h
        for x, w in zip(xs, ws):
            yield lo + (x + 1) * h / 2, w * h / 2


# Off-diagonal products with the Coulomb-multipole weight x^-(J+1), for the
# tail of the direct radial integrals: (J, L1, L2), L1 in channel 1.
TAIL_PRODUCTS = [(1, 2, 3), (1, 3, 2), (2, 2, 2), (2, 1, 3), (2, 3, 1), (3, 2, 3), (3, 1, 4),
                 (3, 4, 1), (4, 3, 3), (4, 2, 4), (4, 1, 5), (4, 5, 1)]
TAIL_CASES = ("proton_inelastic_quadrature", "heavy_inelastic")


def case(c):
    name, eta1, eta2, k1, k2, xM, rows = c
    mp.mp.dps = DPS
    eta1, eta2, xM = mp.mpf(eta1), mp.mpf(eta2), mp.mpf(xM)
    E = mp.sqrt(mp.mpf(k2) / mp.mpf(k1))
    # Targets: (power p of 1/x, L1, L2); the diagonal family first.
    targets = [(2, L, L) for L in range(rows)]
    if name in TAIL_CASES:
        targets += [(J + 1, L1, L2) for J, L1, L2 in TAIL_PRODUCTS]
    n = len(targets)
    FF, GF, FG, GG = ([mp.mpf(0)] * n for _ in range(4))
    R0 = [mp.mpf(0)] * n

    # 0 .. xM: regular functions only.
    for x, w in panels(mp.mpf(0), xM, 1.5):
        f1 = [mp.coulombf(L, eta1, x / E) for L in range(rows)]
        f2 = [mp.coulombf(L, eta2, x * E) for L in range(rows)]
        for i, (p, L1, L2) in enumerate(targets):
            R0[i] += w * f1[L1] * f2[L2] / x**p

    # xM .. X along the real axis.
    X = xM + 20
    for x, w in panels(xM, X, 1.5):
        r1, r2 = x / E, x * E
        g1 = up(mp.coulombg(0, eta1, r1), mp.coulombg(1, eta1, r1), eta1, r1, rows)
        g2 = up(mp.coulombg(0, eta2, r2), mp.coulombg(1, eta2, r2), eta2, r2, rows)
        f1 = [mp.coulombf(L, eta1, r1) for L in range(rows)]
        f2 = [mp.coulombf(L, eta2, r2) for L in range(rows)]
        for i, (p, L1, L2) in enumerate(targets):
            q = w / x**p
            FF[i] += q * f1[L1] * f2[L2]
            GF[i] += q * g1[L1] * f2[L2]
            FG[i] += q * f1[L1] * g2[L2]
            GG[i] += q * g1[L1] * g2[L2]

    # X .. infinity: P = int H1+ H2+ / x^p, M = int H1+ H2- / x^p.
    def hs(z, sign2):
        a = up(h_pm(0, eta1, z / E, 1), h_pm(1, eta1, z / E, 1), eta1, z / E, rows)
        b = up(h_pm(0, eta2, z * E, sign2), h_pm(1, eta2, z * E, sign2), eta2, z * E, rows)
        return a, b

    def ray(direction, lam, sign2):
        acc = [mp.mpc(0)] * n
        cuts = [0, 1, 2, 4, 8, 16, 32, 48, 72]
        for t0, t1 in zip(cuts[:-1], cuts[1:]):
            for t, w in panels(mp.mpf(t0) / lam, mp.mpf(t1) / lam, mp.inf, 20):
                z = X + direction * 1j * t
                a, b = hs(z, sign2)
                for i, (p, L1, L2) in enumerate(targets):
                    acc[i] += direction * 1j * w * a[L1] * b[L2] / z**p
        return acc

    P = ray(1, 1 / E + E, 1)
    lam = 1 / E - E
    if abs(lam) > mp.mpf("1e-20"):
        M = ray(1 if lam > 0 else -1, abs(lam), -1)
    else:
        # x = X/s: dx / x^p = s^(p-2) ds / X^(p-1).
        M = [mp.mpc(0)] * n
        for s, w in panels(mp.mpf(0), mp.mpf(1), 0.25, 20):
            a, b = hs(X / s, -1)
            for i, (p, L1, L2) in enumerate(targets):
                M[i] += w * a[L1] * b[L2] * s ** (p - 2) / X ** (p - 1)
    out = []
    for i, (p, L1, L2) in enumerate(targets):
        ff = FF[i] + mp.re(M[i] - P[i]) / 2
        gf = GF[i] + mp.im(P[i] - M[i]) / 2
        fg = FG[i] + mp.im(P[i] + M[i]) / 2
        gg = GG[i] + mp.re(M[i] + P[i]) / 2
        out.append((p, L1, L2, ff, gf, fg, gg, R0[i] + ff))
    return name, c, out


def main():
    with Pool(len(CASES)) as pool:
        results = pool.map(case, CASES)
    with open(sys.argv[1], "w") as f:
        print("# Integrals of products of Coulomb functions with weight x^-2 (coulomb_integrals_reference.py)", file=f)
        print("# case NAME eta1 eta2 k1 k2 xM rows, then rows: L  FF GF FG GG (xM..inf)  R (0..inf, F F)", file=f)
        for name, c, out in results:
            _, eta1, eta2, k1, k2, xM, rows = c
            print(f"case {name} {eta1!r} {eta2!r} {k1!r} {k2!r} {xM!r} {rows}", file=f)
            for p, L1, L2, *vals in out:
                if p == 2 and L1 == L2:
                    print(f"{L1:3d} " + " ".join(mp.nstr(v, 17, min_fixed=1, max_fixed=0) for v in vals), file=f)
    with open(sys.argv[2], "w") as f:
        print("# Integrals from xM to infinity of x^-(J+1) X_L1(rho1) Y_L2(rho2) (coulomb_integrals_reference.py)", file=f)
        print("# case NAME eta1 eta2 k1 k2 xM count, then rows: J L1 L2  FF GF FG GG (xM..inf)  FF (0..inf)", file=f)
        for name, c, out in results:
            if name not in TAIL_CASES:
                continue
            _, eta1, eta2, k1, k2, xM, rows = c
            tail = [o for o in out if not (o[0] == 2 and o[1] == o[2])]
            print(f"case {name} {eta1!r} {eta2!r} {k1!r} {k2!r} {xM!r} {len(tail)}", file=f)
            for p, L1, L2, *vals in tail:
                print(f"{p - 1} {L1} {L2} " + " ".join(mp.nstr(v, 17, min_fixed=1, max_fixed=0) for v in vals),
                      file=f)


def matching_values(path):
    """F_L and G_L of both channels at the matching radius, to full precision."""
    mp.mp.dps = DPS
    with open(path, "w") as f:
        print("# F_L, G_L of channel 1 at rho1M = xM sqrt(k1/k2), then of channel 2 at rho2M = xM sqrt(k2/k1)", file=f)
        print("# case NAME eta1 eta2 k1 k2 xM rows, then rows: L F1 G1 F2 G2 (coulomb_integrals_reference.py)", file=f)
        for name, eta1, eta2, k1, k2, xM, rows in CASES:
            print(f"case {name} {eta1!r} {eta2!r} {k1!r} {k2!r} {xM!r} {rows}", file=f)
            E = mp.sqrt(mp.mpf(k2) / mp.mpf(k1))
            r1, r2 = mp.mpf(xM) / E, mp.mpf(xM) * E
            for L in range(rows):
                vals = (mp.coulombf(L, eta1, r1), mp.coulombg(L, eta1, r1), mp.coulombf(L, eta2, r2),
                        mp.coulombg(L, eta2, r2))
                print(f"{L:3d} " + " ".join(mp.nstr(v, 17, min_fixed=1, max_fixed=0) for v in vals), file=f)


if __name__ == "__main__":
    if len(sys.argv) == 4:
        matching_values(sys.argv[3])
    main()
