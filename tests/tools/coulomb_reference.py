#!/usr/bin/env python3
"""Reference table of Coulomb wave functions for the FCOU tests.

Values come from mpmath's coulombf/coulombg (hypergeometric representation,
evaluated with mpmath's own precision control) at 30 significant digits. The
derivatives follow from the exact ladder relation

    u'_L = (eta/(L+1) + (L+1)/rho) u_L - sqrt((L+1)^2 + eta^2)/(L+1) u_{L+1},

so each point costs four function values (L and L+1, F and G). sigma_0 is the
continuous branch Im ln Gamma(1 + i eta).

Output lines (tests/fixtures/coulomb/reference.txt):
    S  eta  sigma0
    P  region  eta  rho  lmax  L  mF eF  mFP eFP  mG eG  mGP eGP
where each value is m * 10^e with 1 <= |m| < 10 (m = 0, e = 0 for zero). Every
P line with the same (eta, rho, lmax) belongs to one FCOU call.

Usage: python3 tests/tools/coulomb_reference.py > tests/fixtures/coulomb/reference.txt
       python3 tests/tools/coulomb_reference.py --barrier > tests/fixtures/coulomb/wkb_barrier.txt
The second form writes the small table of points deep under the barrier
(eta > 28, eta rho just above 12), where the WKB decaying form is at the edge
of its range and its higher phase corrections matter (about a minute).
"""
import multiprocessing
import signal
import sys

import mpmath as mp

DPS = 30
TIMEOUT = 2400  # seconds per point; a point that takes longer is left out

# (region, eta, rho, lmax, [L values]). Regions follow the L = 0 methods and
# the recursion cases of FCOU.
CALLS = [
    # eta = 0: Riccati-Bessel functions.
    ("eta0", 0.0, 0.01, 60, [0, 1, 10, 30, 55]),
    ("eta0", 0.0, 3.0, 100, [0, 1, 2, 25, 50, 96]),
    ("eta0", 0.0, 50.0, 80, [0, 1, 40, 50, 76]),
    # power series for F0 (0 < eta < 10, rho < 2; eta >= 10 at small rho).
    ("power", 0.5, 0.3, 20, [0, 1, 5, 16]),
    ("power", 5.0, 1.0, 30, [0, 1, 10, 26]),
    ("power", 3.0, 1.9, 20, [0, 1, 8, 16]),
    ("power", 20.0, 1.0, 30, [0, 1, 15, 26]),
    ("power", 25.0, 2.0, 10, [0, 1, 5, 10]),
    # Chebyshev solution for F0 (rho < R0), G from COUG.
    ("chebyshev", 0.5, 5.0, 20, [0, 1, 4, 10, 16]),
    ("chebyshev", 3.0, 5.0, 20, [0, 1, 4, 10, 16]),
    ("chebyshev", 2.4, 6.0, 20, [0, 1, 10]),
    ("chebyshev", 15.0, 10.0, 30, [0, 1, 15, 26]),
    ("chebyshev", -5.0, 3.0, 20, [0, 1, 5, 16]),
    ("chebyshev", -0.5, 0.3, 20, [0, 1, 5, 16]),
    ("chebyshev", 9.0, 15.0, 30, [0, 1, 10, 26]),
    ("chebyshev", -3.0, 12.0, 20, [0, 1, 10, 16]),
    ("chebyshev", 27.0, 40.0, 30, [0, 1, 15, 26]),
    ("chebyshev", 27.0, 10.0, 30, [0, 1, 15, 26]),
    ("chebyshev", 1.5, 10.0, 20, [0, 1, 10]),
    ("chebyshev", -7.99, 7.0, 20, [0, 1, 10]),
    ("chebyshev", -7.99, 14.0, 20, [0, 1, 10]),
    # asymptotic expansion (rho >= R0).
    ("asymptotic", 0.5, 15.0, 63, [0, 1, 14, 30, 59]),
    ("asymptotic", 3.0, 15.0, 30, [0, 1, 15, 26]),
    ("asymptotic", -5.0, 20.0, 50, [0, 1, 12, 25, 46]),
    ("asymptotic", 10.0, 300.0, 200, [0, 1, 100, 196]),
    ("asymptotic", 1.5, 50.0, 100, [0, 1, 50, 96]),
    ("asymptotic", 27.0, 60.0, 40, [0, 1, 20, 36]),
    ("asymptotic", 27.99, 55.0, 30, [0, 1, 15]),
    # rho near the turning points of the recursion.
    ("turning", 10.0, 20.0, 30, [0, 1, 5, 10, 26]),
    ("turning", 0.5, 11.0, 30, [0, 9, 10, 11, 26]),
    ("turning", -2.0, 30.0, 60, [0, 29, 30, 31, 56]),
    # large |eta|, attractive (eta < -8).
    ("coue_neg", -10.0, 1.0, 20, [0, 1, 10, 16]),
    ("coue_neg", -10.0, 3.0, 30, [0, 1, 15, 26]),
    ("coue_neg", -20.0, 0.5, 20, [0, 1, 10, 16]),
    ("coue_neg", -20.0, 100.0, 150, [0, 1, 75, 146]),
    ("coue_neg", -15.0, 5.0, 30, [0, 1, 15, 26]),
    # large eta, repulsive (eta > 28): series, WKB under the barrier,
    # transported, turning point, Chebyshev outside, WKB outside.
    ("coue_series", 30.0, 0.3, 40, [0, 1, 20, 36]),
    ("coue_wkb_in", 30.0, 20.0, 60, [0, 1, 30, 56]),
    ("coue_wkb_in", 100.0, 150.0, 50, [0, 1, 25, 46]),
    ("coue_wkb_in", 200.0, 10.0, 100, [0, 1, 50, 96]),
    ("coue_transport", 30.0, 50.0, 60, [0, 1, 30, 56]),
    ("coue_transport", 100.0, 199.0, 20, [0, 1, 10, 16]),
    ("coue_turning", 30.0, 60.0, 40, [0, 1, 20, 36]),
    ("coue_turning", 100.0, 200.0, 20, [0, 1, 10, 16]),
    ("coue_cheb_out", 30.0, 61.0, 40, [0, 1, 20, 36]),
    ("coue_cheb_out", 30.0, 100.0, 60, [0, 1, 30, 56]),
    ("coue_cheb_out", 100.0, 250.0, 20, [0, 1, 10, 16]),
    ("coue_wkb_out", 30.0, 200.0, 100, [0, 1, 50, 96]),
    ("coue_wkb_out", 100.0, 350.0, 100, [0, 1, 50, 96]),
    ("coue_wkb_in", 60.0, 0.3, 20, [0, 1, 10]),
    # eta = 500 at large rho (the slow points, about ten minutes each).
    ("coue_wkb_in", 500.0, 800.0, 10, [0]),
    ("coue_transport", 500.0, 950.0, 10, [0]),
    ("coue_turning", 500.0, 1000.0, 10, [0]),
    ("coue_cheb_out", 500.0, 1050.0, 10, [0]),
    ("coue_wkb_out", 500.0, 1300.0, 10, [0]),
    # small rho with large L: exponents IEXP = 15, 30, ...
    ("small_rho", 0.5, 0.01, 200, [0, 1, 50, 100, 150, 196]),
    ("small_rho", 5.0, 0.05, 200, [0, 1, 100, 196]),
    ("small_rho", -5.0, 0.02, 150, [0, 1, 75, 146]),
    ("small_rho", -20.0, 0.01, 200, [0, 1, 100, 196]),
    ("small_rho", 30.0, 0.1, 200, [0, 1, 100, 196]),
    ("small_rho", 500.0, 0.01, 200, [0, 100, 196]),
    ("small_rho", 500.0, 1.0, 50, [0, 25, 46]),
    # top L of calls whose LMAX lies above the start of the downward recursion.
    ("top_l", 0.5, 1.5, 40, [36, 39, 40]),
    ("top_l", 0.5, 15.0, 63, [60, 62, 63]),
]


# Deep under the barrier: x = rho/(2 eta) small, eta rho from 12 upward.
BARRIER_CALLS = [
    ("coue_wkb_small_x", 28.5, 0.43, 6, [0, 1, 6]),
    ("coue_wkb_small_x", 30.0, 0.41, 6, [0, 1, 6]),
    ("coue_wkb_small_x", 30.0, 0.6, 6, [0, 6]),
    ("coue_wkb_small_x", 30.0, 1.5, 6, [0, 6]),
    ("coue_wkb_small_x", 60.0, 0.21, 6, [0, 6]),
    ("coue_wkb_small_x", 100.0, 0.125, 6, [0, 6]),
    ("coue_wkb_small_x", 200.0, 0.065, 6, [0, 6]),
    ("coue_wkb_small_x", 500.0, 0.025, 6, [0, 6]),
]


def mantissa_exponent(v):
    if v == 0:
        return "0", "0"
    e = int(mp.floor(mp.log10(abs(v))))
    m = v / mp.mpf(10) ** e
    if abs(m) >= 10:
        m /= 10
        e += 1
    return mp.nstr(m, 20, strip_zeros=False), str(e)


def point(args):
    region, eta, rho, lmax, L = args

    def alarm(signum, frame):
        raise TimeoutError()

    signal.signal(signal.SIGALRM, alarm)
    signal.alarm(TIMEOUT)
    try:
        mp.mp.dps = DPS
        e = mp.mpf(eta)
        r = mp.mpf(rho)
        # Large eta and rho: the hypergeometric sums cancel over hundreds of
        # digits, so mpmath needs a higher working-precision ceiling.
        kw = dict(maxprec=60000, maxterms=10**6) if abs(eta) >= 300 and rho >= 100 else {}
        f0 = mp.coulombf(L, e, r, **kw)
        f1 = mp.coulombf(L + 1, e, r, **kw)
        g0 = mp.coulombg(L, e, r, **kw)
        g1 = mp.coulombg(L + 1, e, r, **kw)
        S = mp.sqrt((L + 1) ** 2 + e**2) / (L + 1)
        T = e / (L + 1) + (L + 1) / r
        vals = [f0, T * f0 - S * f1, g0, T * g0 - S * g1]
    except TimeoutError:
        return None
    finally:
        signal.alarm(0)
    fields = ["P", region, repr(eta), repr(rho), str(lmax), str(L)]
    for v in vals:
        fields.extend(mantissa_exponent(v))
    return " ".join(fields)


def main():
    mp.mp.dps = DPS
    calls = BARRIER_CALLS if "--barrier" in sys.argv[1:] else CALLS
    etas = sorted({c[1] for c in calls})
    print("# Coulomb wave functions F_L, F'_L, G_L, G'_L from mpmath coulombf/coulombg")
    print("# (%d digits); made by tests/tools/coulomb_reference.py" % DPS)
    for eta in etas:
        print("S %r %s" % (eta, mp.nstr(mp.im(mp.loggamma(1 + 1j * mp.mpf(eta))), 20)))
    jobs = [(c[0], c[1], c[2], c[3], L) for c in calls for L in c[4]]
    with multiprocessing.Pool(8) as pool:
        for line, job in zip(pool.imap(point, jobs), jobs):
            if line is None:
                print("missing point (timeout):", job, file=sys.stderr)
            else:
                print(line, flush=True)


if __name__ == "__main__":
    main()
