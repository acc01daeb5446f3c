#!/usr/bin/env python3
"""Generator of the quadratic-term coefficients WNAT(2, s) and WNAT(3, s) of
the natural-parity kernel: the (L.S)**2 combination Q2, operator
V(r12) {sigma1.L, sigma2.L}/2, and the spin-dependent L**2 combination Q3,
operator V(r12) sigma1.sigma2 L**2.

Stages:

  derive J...   angular reduction (quadratic_engine.py) for the orders J over
                sets of natural-parity projectile and target pairs (l, j);
                the coefficient of each radial structure, divided by that of
                the plain order-J structure of V alone, times 2J+1, is split
                exactly over the SPAD products of the projectile pair (the
                slots of the structure's term group) and fitted by a
                polynomial in the target pair factors A, D; appended to
                wnat_q2q3_data.txt.
  (default)     reads the data, finds the J dependence for J >= 2 as exact
                rational functions (orders 3 .. 15 fitted, 16 and 17 held
                out, and J = 2 reproduced on every sampled pair), takes J = 0
                and J = 1 from their own reductions, checks the closed-form
                entries of slots 13 and 17, writes wnat_q2q3_table.hpp.
  derive-check J...
                re-derives the orders given, compares with the data file.
  --check       as the default, but compares with the committed header
                (exit 1 when they differ, 77 without sympy).
"""
import math
import os
import sys
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, 'wnat_q2q3_data.txt')
HEADER = os.path.join(HERE, 'wnat_q2q3_table.hpp')
sys.path.insert(0, HERE)

try:
    import sympy as sp
except ImportError:  # pragma: no cover
    print('sympy not available: generator check skipped')
    sys.exit(77)

import quadratic_tables as qt  # noqa: E402  (term groups, fit in J, C++ output)

At, Dt, x = qt.At, qt.Dt, qt.x
# The common denominator in J of the entries: the factors of the L**2 table
# (J, J + 1, J - 1, 2J - 1, 2J + 1, 2J + 3) and J + 2, 2J - 3, 2J + 5, which the
# spin brings in with the orders J - 3 and J + 3.
UDEN = [(1, 0), (1, 1), (1, -1), (1, 2), (2, -1), (2, 1), (2, 3), (2, -3), (2, 5)]


def fit_in_J(Js, vals, spare=2):
    """Rational function P/Q of J through every point (Fractions), of the
    lowest total degree deg P + deg Q that reproduces at least `spare` points
    beyond the deg P + deg Q + 1 it is determined by (Q monic; exact
    elimination). Q must not vanish at any order J >= 2."""
    for t in range(0, len(Js) - spare):
        for m in range(0, t + 1):
            n = t - m
            # P(J) - v (Q(J) - J**m) = v J**m, unknowns p_0..p_n, q_0..q_(m-1)
            rows = [[Fraction(J) ** i for i in range(n + 1)] + [-v * Fraction(J) ** k for k in range(m)]
                    for J, v in zip(Js, vals)]
            rhs = [v * Fraction(J) ** m for J, v in zip(Js, vals)]
            got = solve(rows, rhs)
            if got is None:
                continue
            c = got[0]
            P = sum(sp.Rational(c[i].numerator, c[i].denominator) * x**i for i in range(n + 1))
            Q = x**m + sum(sp.Rational(c[n + 1 + k].numerator, c[n + 1 + k].denominator) * x**k for k in range(m))
            if any(Q.subs(x, J) == 0 for J in range(2, 60)):
                continue
            return sp.factor(sp.cancel(P / Q))
    raise AssertionError(('no rational function of J', vals))


def general(data, Js):
    """Every slot entry of the orders Js as a polynomial in At, Dt whose
    coefficients are rational functions of J."""
    slots = sorted({s for J in Js for s in data[J]})
    out = {}
    for s in slots:
        hs = {data[J][s][0] for J in Js if s in data[J]}
        assert len(hs) == 1
        polys = {J: sp.Poly(data[J][s][1], At, Dt) if s in data[J] else None for J in Js}
        mons = set()
        for p in polys.values():
            if p is not None:
                mons |= set(p.monoms())
        expr = 0
        for mo in sorted(mons):
            vals = [Fraction(str(polys[J].coeff_monomial(mo))) if polys[J] is not None else Fraction(0) for J in Js]
            expr += fit_in_J(Js, vals) * At**mo[0] * Dt**mo[1]
        out[s] = (hs.pop(), expr)
    return out
OPS = {2: 'Q2', 3: 'SSL2'}


# ---------------------------------------------------------------- pairs
def kappa(l, j2):
    return l if j2 == 2 * l - 1 else -(l + 1)


def pair_factors(bra, ket):
    """Natural parity: A = kappa_bra - kappa_ket, D = -(kappa_bra + kappa_ket)."""
    return kappa(*bra) - kappa(*ket), -(kappa(*bra) + kappa(*ket))


def natural_pairs(J, count, skip=0):
    """The first natural-parity pairs (bra, ket) of states (l, 2j), by the
    largest l, then the smallest; `skip` of them left out (held-out sets)."""
    lmax = J // 2 + 20
    st = [(l, j2) for l in range(lmax + 1) for j2 in (2 * l - 1, 2 * l + 1) if j2 > 0]
    P = [(a, b) for a in st for b in st
         if (a[0] + b[0] + J) % 2 == 0 and abs(a[1] - b[1]) <= 2 * J <= a[1] + b[1]]
    P.sort(key=lambda p: (max(p[0][0], p[1][0]), min(p[0][0], p[1][0]), p))
    return P[skip:skip + count]


PROD = [lambda A, D: 1, lambda A, D: A, lambda A, D: A * A, lambda A, D: A * D, lambda A, D: D,
        lambda A, D: D * (A * A - 1), lambda A, D: D * D, lambda A, D: A ** 3, lambda A, D: A * D * D,
        lambda A, D: (A * A - 1) * D * D, lambda A, D: D * D * A * (A * A - 1),
        lambda A, D: D * A * (A * A - 1)]
# Target monomials A**a D**d, lower degrees first.
TMONS = sorted([(a, d) for a in range(4) for d in range(3)], key=lambda m: (m[0] + m[1], m))


# ---------------------------------------------------------------- exact algebra
def solve(rows, rhs):
    """Exact solution of rows * x = rhs (Fractions) by elimination; columns
    that depend on earlier ones get x = 0. Returns (x, independent columns)
    or None when the system has no solution."""
    n = len(rows[0])
    M = [list(r) + [b] for r, b in zip(rows, rhs)]
    piv, r = [], 0
    for c in range(n):
        p = next((i for i in range(r, len(M)) if M[i][c] != 0), None)
        if p is None:
            continue
        M[r], M[p] = M[p], M[r]
        inv = 1 / M[r][c]
        M[r] = [v * inv for v in M[r]]
        for i in range(len(M)):
            if i != r and M[i][c] != 0:
                f = M[i][c]
                M[i] = [a - f * b for a, b in zip(M[i], M[r])]
        piv.append(c)
        r += 1
    if any(M[i][n] != 0 for i in range(r, len(M))):
        return None
    sol = [Fraction(0)] * n
    for i, c in enumerate(piv):
        sol[c] = M[i][n]
    return sol, piv


HIGH = 5   # orders from which the evaluation uses 40-digit numbers


def cases(J, op, Pp, Pt):
    """Normalised coefficients of every (projectile, target) pair, exact
    rationals reconstructed from a floating evaluation (doubles, or 40-digit
    numbers for J >= HIGH, where the denominators grow beyond what doubles
    resolve): the closest fraction of bounded denominator, then every value
    checked to be an integer multiple of the inverse of the common
    denominator of the order, and the first and last case compared with
    exact arithmetic. (A wrong reconstruction would also break the zero
    residual of the fits and the held-out pairs.)"""
    import quadratic_engine as qe
    bk = 'mp' if J >= HIGH else 'float'
    maxden, tol = (10 ** 12, 1e-25) if bk == 'mp' else (10 ** 5, 1e-9)
    fl = {(p, t): qe.normalised(J, p[0], p[1], t[0], t[1], op, backend=bk) for p in Pp for t in Pt}
    den = 1
    for e in fl.values():
        for v in e.values():
            if abs(v) > tol:
                d = qe.to_fraction(v, max(1.0, abs(v)), maxden=maxden, tol=tol).denominator
                den = den * d // math.gcd(den, d)
    res = {}
    for pt, e in fl.items():
        out = {}
        for k, v in e.items():
            n = v * den
            m = int(round(n))
            assert abs(n - m) < 1e-5, ('denominator', J, op, pt, k, v)
            if m:
                out[k] = Fraction(m, den)
        res[pt] = out
    for pt in (next(iter(fl)), list(fl)[-1]):
        (p, t) = pt
        assert qe.normalised(J, p[0], p[1], t[0], t[1], op, exact=True) == res[pt], ('exact', J, op, pt)
    return res


def split(J, res, Pp, Pt):
    """Slot entries {s: (h, {(a, d): Fraction})} of the target polynomial,
    every structure of `res` split over its group's products."""
    TN = qt.term_groups()
    keys = sorted({k for r in res.values() for k in r})
    slots = {}
    for key in keys:
        A1, A2, A3, A4, A5, A6, A7, A8 = qt.group_of(TN, J, key)
        n, off = A2 - A1 + 1, qt.p_offset(A7)
        prow = [[Fraction(PROD[off + i](*pair_factors(*p))) for i in range(n)] for p in Pp]
        # projectile dependence over the products, one target pair at a time
        per_t = []
        for t in Pt:
            got = solve(prow, [res[(p, t)].get(key, Fraction(0)) for p in Pp])
            assert got is not None, ('projectile dependence outside the products', J, key, t)
            assert J < 3 or len(got[1]) == n, ('products dependent on the sample', J, key)
            per_t.append(got[0])
        trow = [[Fraction(pair_factors(*t)[0] ** a * pair_factors(*t)[1] ** d) for a, d in TMONS] for t in Pt]
        h = key[0] + key[4]
        for i in range(n):
            got = solve(trow, [v[i] for v in per_t])
            assert got is not None, ('target dependence not polynomial', J, key, i)
            assert J < 3 or len(got[1]) == len(TMONS), ('target monomials dependent', J, key)
            poly = {m: c / A8 for m, c in zip(TMONS, got[0]) if c != 0}
            s = A1 + i
            if s in slots:
                assert slots[s] == (h, poly), ('shared slot', J, s)
            elif poly:
                slots[s] = (h, poly)
    return slots


def predict(J, slots_at, key, p, t):
    """The kernel's coefficient of structure `key` for the pair (p, t) from
    slot entries {s: (h, poly)} (poly a function of At, Dt)."""
    TN = qt.term_groups()
    A1, A2, A3, A4, A5, A6, A7, A8 = qt.group_of(TN, J, key)
    off = qt.p_offset(A7)
    Ap, Dp = pair_factors(*p)
    At_, Dt_ = pair_factors(*t)
    tot = Fraction(0)
    for s in range(A1, A2 + 1):
        if s in slots_at:
            tot += A8 * Fraction(slots_at[s](At_, Dt_)) * PROD[off + s - A1](Ap, Dp)
    return tot


def group_key(J, g):
    """The radial structure (d', A4, nu, A6, d) of a term group."""
    A1, A2, A3, A4, A5, A6, A7, A8 = g
    return ((A3 - 1) // 2, A4, J + A5 - 4, A6, {1: 0, 3: 0, 25: 1, 37: 2}[A7])


def reproduces(J, res, slots_at):
    """Every sampled case reproduced by the slot entries: the coefficient of
    every structure produced by the reduction or reached by a slot."""
    TN = qt.term_groups()
    keys = {k for r in res.values() for k in r}
    for g in TN:
        if J + g[4] - 4 >= 0 and any(s in slots_at for s in range(g[0], g[1] + 1)):
            keys.add(group_key(J, g))
    for (p, t), r in res.items():
        for key in keys:
            if predict(J, slots_at, key, p, t) != r.get(key, Fraction(0)):
                return False, (p, t, key)
    return True, None


def as_expr(poly):
    return sp.expand(sum(sp.Rational(c.numerator, c.denominator) * At**a * Dt**d for (a, d), c in poly.items()))


def derive(J, k, count=30):
    op = OPS[k]
    Pp = natural_pairs(J, count)
    Pt = natural_pairs(J, count)
    res = cases(J, op, Pp, Pt)
    slots = split(J, res, Pp, Pt)
    # held-out pairs of larger l, projectile and target
    Ph = natural_pairs(J, 8, skip=count)
    hold = cases(J, op, Ph, Ph)
    ok, where = reproduces(J, hold, {s: (lambda A, D, e=poly: sum(c * A**a * D**d for (a, d), c in e.items()))
                                     for s, (h, poly) in slots.items()})
    assert ok, ('held-out pairs', J, k, where)
    return {s: (h, as_expr(poly)) for s, (h, poly) in slots.items()}


# ---------------------------------------------------------------- spin-orbit check
def spin_orbit_table(J):
    """The spin-orbit entries of the natural-parity kernel for S3 = 1 (J >= 1)."""
    L = J * (J + 1)
    F = Fraction
    return {13: lambda A, D: (2 * J + 1) * (F(D, 8) - F(1, 2)),
            14: lambda A, D: F((2 * J + 1) * (2 * A - A * D), 8 * L),
            16: lambda A, D: -F((2 * J + 1) * A, 8 * L),
            17: lambda A, D: F(2 * J + 1, 8),
            37: lambda A, D: -F((J - 1) * (J + A) - A * A + J * D, 8),
            38: lambda A, D: (J - 1 - F(A - A * D, J)) / 8,
            49: lambda A, D: F((J + 2) * (J + 1 - A) - A * A - (J + 1) * D, 8),
            50: lambda A, D: (J + 2 - F(A - A * D, J + 1)) / 8,
            97: lambda A, D: -F((J - 1) * (J - A), 8),
            98: lambda A, D: -(F(A, J) + J - 1) / 8,
            99: lambda A, D: F(1, 8),
            100: lambda A, D: F(A, J) / 8,
            101: lambda A, D: -F(J, 8),
            109: lambda A, D: F((J + 2) * (J + 1 + A), 8),
            110: lambda A, D: -(J + 2 + F(A, J + 1)) / 8,
            111: lambda A, D: -F(1, 8),
            112: lambda A, D: F(A, 8 * (J + 1)),
            113: lambda A, D: -F(J + 1, 8),
            193: lambda A, D: F(A, 4),
            194: lambda A, D: -F(1, 4),
            199: lambda A, D: -F(A, 4),
            200: lambda A, D: F(1, 4)}


def spin_orbit_check(J, count=16):
    """The engine and the slot split reproduce the kernel's spin-orbit entries
    (V L.S): normalisation, phase and spin convention of the reduction."""
    Pp = natural_pairs(J, count)
    res = cases(J, 'LS', Pp, Pp)
    ok, where = reproduces(J, res, spin_orbit_table(J))
    assert ok, ('spin-orbit entries', J, where)


# ---------------------------------------------------------------- data
def read_data():
    data = {}
    if not os.path.exists(DATA):
        return data
    for line in open(DATA):
        if line.startswith('#') or not line.strip():
            continue
        k, J, s, h, expr = line.split(None, 4)
        data.setdefault((int(k), int(J)), {})[int(s)] = (int(h), sp.sympify(expr, locals={'At': At, 'Dt': Dt}))
    return data


def closed_forms():
    L = x * (x + 1)
    w213 = -(2 * x + 1) * (4 * L**2 - 36 * L + 24 + (7 * L - 6) * At - (4 * L - 3) * At**2
                           + (18 * L - 15) * Dt - 3 * Dt * (At**2 - 1)) / ((2 * x + 3) * (32 * x - 16))
    w313 = (2 * x + 1) / 8 * (L + 2 - At**2 - Dt)
    return {2: w213, 3: w313}


def physical_equal(J, e1, e2, count=40):
    """Two target polynomials agree on every sampled natural-parity pair."""
    for t in natural_pairs(J, count):
        A, D = pair_factors(*t)
        if sp.expand((e1 - e2).subs({At: A, Dt: D})) != 0:
            return False
    return True


def build(data):
    """The regimes of k = 2, 3: {k: (J0, J1, general)}."""
    out = {}
    cf = closed_forms()
    for k in (2, 3):
        Js = sorted(J for (kk, J) in data if kk == k and J >= 2)
        fit = [J for J in Js if 3 <= J <= 15]
        held = [J for J in Js if J > 15]
        assert len(held) >= 2, ('held-out orders', k)
        gen = general({J: data[(k, J)] for J in fit}, fit)
        # every order reproduced, held-out ones included; J = 2 where the
        # products are not independent: on every sampled pair
        for J in Js:
            slots = set(gen) | set(data[(k, J)])
            for s in slots:
                want = data[(k, J)].get(s, (None, 0))[1]
                got = gen.get(s, (None, 0))[1].subs(x, J)
                if J >= 3:
                    assert sp.expand(got - want) == 0, ('general formula', k, J, s)
        check_order_two(k, gen, data[(k, 2)])
        w13 = cf[k]
        assert sp.simplify(gen[13][1] - w13) == 0 and gen[13][0] == 0, ('closed form of slot 13', k)
        # J = 0: the closed forms of slots 13 and 17
        j0 = dict(data[(k, 0)])
        c13 = sp.expand(w13.subs(x, 0))
        j0 = fix_order_zero(k, j0, c13)
        assert same_on_pairs(0, j0, data[(k, 0)]), ('J = 0 closed forms', k)
        out[k] = (j0, data[(k, 1)], gen)
    return out


def _evaluator(table, J):
    """Slot entries of order J as exact functions of the target A, D."""
    out = {}
    for s, (h, v) in table.items():
        e = sp.expand(v.subs(x, J))
        terms = {m: Fraction(str(c)) for m, c in sp.Poly(e, At, Dt).terms()} if e != 0 else {}
        out[s] = (lambda A, D, T=terms: sum((c * A**a * D**d for (a, d), c in T.items()), Fraction(0)))
    return out


def same_on_pairs(J, t1, t2, count=24):
    """Two slot tables of order J give the same coefficient of every radial
    structure for every sampled physical (projectile, target) pair."""
    TN = qt.term_groups()
    e1, e2 = _evaluator(t1, J), _evaluator(t2, J)
    P = natural_pairs(J, count)
    for g in TN:
        if J + g[4] - 4 < 0 or not any(s in t1 or s in t2 for s in range(g[0], g[1] + 1)):
            continue
        key = group_key(J, g)
        for p in P:
            for t in P:
                if predict(J, e1, key, p, t) != predict(J, e2, key, p, t):
                    return False
    return True


def check_order_two(k, gen, data2):
    """At J = 2 the SPAD products are not independent on the physical pairs
    (A(A**2 - 4)(D**2 - 1) = P_10 - 3 P_8 - P_7 + 4 P_1 vanishes on all of
    them), so the order-2 reduction fixes the split only up to that
    relation; the general formula at J = 2 must give the same coefficient of
    every structure for every sampled pair as the order-2 reduction."""
    assert same_on_pairs(2, gen, data2), ('order 2 from the general formula', k)


def fix_order_zero(k, j0, c13):
    """J = 0: A = 0 on every pair and D(A**2 - 1) = -D, so slots 17 and 18
    (group 3, products D and D(A**2 - 1)) share one coefficient; the entries
    are written as the closed forms WNAT(k, 13) and WNAT(k, 17) =
    -WNAT(k, 13)/2, slot 18 taking the rest at A = 0 (none: the reduction
    gives slot 17 that value on every pair)."""
    assert physical_equal(0, j0.get(13, (0, 0))[1], c13), ('slot 13 at J = 0', k)
    comb = j0.get(17, (0, 0))[1] - j0.get(18, (0, 0))[1]
    j0[13] = (0, c13)
    j0[17] = (0, sp.expand(-c13 / 2))
    r18 = sp.expand((j0[17][1] - comb).subs(At, 0))
    if r18 != 0:
        j0[18] = (0, r18)
    else:
        j0.pop(18, None)
    return j0


def check_terms(table, Js):
    """The integer polynomial coefficients written for each entry give the
    entry back exactly (at a few J, A, D)."""
    for s, (h, expr) in table.items():
        for J in Js:
            for A, D in ((3, -2), (-5, 7), (2, 1)):
                got = Fraction(0)
                for a, d, nc, dc in qt.terms_of(expr):
                    num = sum(Fraction(c) * J**i for i, c in enumerate(nc))
                    den = sum(Fraction(c) * J**i for i, c in enumerate(dc))
                    got += num / den * A**a * D**d
                want = Fraction(str(sp.Rational(expr.subs({x: J, At: A, Dt: D}))))
                assert got == want, ('terms of slot', s, J)


def header(tables):
    out = ['// Generated by kernels/wnat_spin_tables.py from kernels/wnat_q2q3_data.txt; do not edit.',
           '//',
           '// Coefficients WNAT(2, s) of the (L.S)**2 combination Q2 (operator',
           '// V {sigma1.L, sigma2.L}/2) and WNAT(3, s) of the spin-dependent L**2',
           '// combination Q3 (operator V sigma1.sigma2 L**2) in the natural-parity',
           '// kernel: each term adds A**a D**d N(J)/Q(J) / H**h to slot s (as for Q1).']
    regimes = []
    for k in (2, 3):
        j0, j1, gen = tables[k]
        for name, t, Js in (('kWnatQ%dJ0' % k, j0, [0]), ('kWnatQ%dJ1' % k, j1, [1]),
                            ('kWnatQ%dGeneral' % k, gen, [2, 3, 7, 20])):
            check_terms(t, Js)
            regimes.append((name, t))
    return qt.cpp_header(out, regimes, include='kernels/wnat_q1_table.hpp')


def main():
    args = sys.argv[1:]
    if args and args[0] == 'derive':
        Js = [int(a) for a in args[1:]]
        for J in Js:
            if J >= 1:
                spin_orbit_check(J)
            with open(DATA, 'a') as f:
                for k in (2, 3):
                    for s, (h, v) in sorted(derive(J, k).items()):
                        f.write('%d %d %d %d %s\n' % (k, J, s, h, sp.sstr(v)))
                f.flush()
            print('order %d derived' % J, flush=True)
        return 0
    if args and args[0] == 'derive-check':
        data = read_data()
        for J in [int(a) for a in args[1:]]:
            if J >= 1:
                spin_orbit_check(J)
            for k in (2, 3):
                new = derive(J, k)
                old = data.get((k, J), {})
                if set(new) != set(old) or any(new[s][0] != old[s][0] or
                                              sp.expand(new[s][1] - old[s][1]) != 0 for s in new):
                    print('the reduction of order %d (k = %d) differs from kernels/wnat_q2q3_data.txt' % (J, k))
                    return 1
                print('order %d, k = %d: %d entries reproduced' % (J, k, len(new)))
        return 0
    text = header(build(read_data()))
    return qt.write_or_check(HEADER, text, bool(args) and args[0] == '--check')


if __name__ == '__main__':
    sys.exit(main())
