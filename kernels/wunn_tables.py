#!/usr/bin/env python3
"""Generator of the quadratic-term coefficient table of the unnatural-parity
kernel: WUNN(1, s) for the (L.S)**2 combination Q2 (operator
V (1/2){sigma1.L, sigma2.L}) and WUNN(2, s) for the spin-dependent L**2
combination Q3 (V sigma1.sigma2 L**2).

  derive J...   exact reduction (wunn_reduction.py) over projectile and target
                pairs of unnatural parity, for each radial structure: the
                projectile dependence split over the products P_0 .. P_(n-1) of
                the structure's term group, each slot then fitted exactly as a
                polynomial in the target pair factors A, D; a slot of several
                groups must come out the same from each. Appends to
                wunn_q_data.txt.
  (default)     reads wunn_q_data.txt, finds the rational J dependence of every
                entry for J >= 3 (orders above 15 held out and reproduced),
                takes J = 0, 1, 2 from their own reductions, checks the
                closed-form entries that fix normalisation and phase, and writes
                wunn_q_table.hpp.
  check-q1 J... the pipeline applied to V L**2 without spin: the closed form
                R, R' of the kernel on its twelve slots and nothing else.
  derive-check J...
                re-derives the orders given and compares with the data file.
  --check       compares the header the generator writes with the committed
                one (exit status 1 when they differ, 77 without sympy).
"""
import os
import sys
from fractions import Fraction
from multiprocessing import Pool

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
DATA = os.path.join(HERE, 'wunn_q_data.txt')
HEADER = os.path.join(HERE, 'wunn_q_table.hpp')

import quadratic_tables as qt  # noqa: E402  (exits with 77 without sympy)
from quadratic_tables import sp, At, Dt, Ap, Dp, PM, x  # noqa: E402


COMPONENTS = {1: 'q2', 2: 'ssl2'}


def term_groups():
    return qt.term_groups('tunn.hpp', 59)


group_of = qt.group_of


def pairs(J, LM):
    """Unnatural-parity pairs (bra, ket) of states (l, 2j), l <= LM, by size."""
    out = []
    for l1 in range(LM + 1):
        for j1 in (2 * l1 - 1, 2 * l1 + 1):
            for l2 in range(LM + 1):
                for j2 in (2 * l2 - 1, 2 * l2 + 1):
                    if j1 > 0 and j2 > 0 and (l1 + l2 + J) % 2 == 1 and abs(j1 - j2) <= 2 * J <= j1 + j2:
                        out.append(((l1, j1), (l2, j2)))
    out.sort(key=lambda p: (max(p[0][0], p[1][0]), p))
    return out


NPROJ, NTARG = 18, 34


def pair_sets(J):
    LM = J + 2
    while len(pairs(J, LM)) < NTARG and LM < J + 12:
        LM += 1
    P = pairs(J, LM)
    return P[:NPROJ], P[:NTARG]


def _work(args):
    from wunn_reduction import entries
    name, J, tgt, projs = args
    return [entries(name, J, p[0], p[1], tgt[0], tgt[1]) for p in projs]


def reduce_all(name, J, procs=4):
    P, T = pair_sets(J)
    with Pool(procs) as pool:
        rows = pool.map(_work, [(name, J, t, P) for t in T], chunksize=1)
    return P, T, {(p, t): rows[i][k] for i, t in enumerate(T) for k, p in enumerate(P)}


def _Q(v):
    return sp.Rational(v.numerator, v.denominator)


def _independent(M):
    cols = []
    for i in range(M.shape[1]):
        if M[:, cols + [i]].rank() > len(cols):
            cols.append(i)
    return cols


TMONS = [At**a * Dt**d for n in range(8) for a in range(n + 1) for d in [n - a]]


def fit_target(T, vals, J, what):
    """Exact polynomial in the target A, D through the values over the target
    pairs, of the lowest degree with at least four pairs to spare; monomials
    that the physical pairs do not separate from lower ones are left out."""
    from wunn_reduction import pair_factors
    pts = [pair_factors(*t) for t in T]
    b = sp.Matrix([_Q(v) for v in vals])
    for deg in range(0, 8):
        mons = [m for m in TMONS if sp.Poly(m, At, Dt).total_degree() <= deg]
        M = sp.Matrix([[m.subs({At: a, Dt: d}) for m in mons] for a, d in pts])
        cols = _independent(M)
        if len(T) - len(cols) < 4:
            break
        Mc = M[:, cols]
        sol = (Mc.T * Mc).LUsolve(Mc.T * b)
        if all(v == 0 for v in Mc * sol - b):
            return sp.expand(sum(sol[i] * mons[c] for i, c in enumerate(cols)))
    raise AssertionError(('no polynomial in the target pair factors', J, what))


def split_projectile(P, col, n, J, what, fixed=None):
    """Coefficients c_0..c_(n-1) with sum c_m P_m(A', D') = col over the
    projectile pairs. Where the products are dependent on the physical pairs
    the free directions are fixed: first by the entries given in `fixed`
    (index -> value), then by giving zero to the last dependent products."""
    from wunn_reduction import pair_factors
    pts = [pair_factors(*p) for p in P]
    M = sp.Matrix([[PM[m].subs({Ap: a, Dp: d}) for m in range(n)] for a, d in pts])
    b = sp.Matrix([_Q(v) for v in col])
    fixed = dict(fixed or {})
    free = [m for m in range(n) if m not in fixed]
    rhs = b - sum((M[:, m] * fixed[m] for m in fixed), sp.zeros(len(P), 1))
    cols = [free[i] for i in _independent(M[:, free])]
    Mc = M[:, cols]
    sol = (Mc.T * Mc).LUsolve(Mc.T * rhs)
    assert all(v == 0 for v in Mc * sol - rhs), ('projectile dependence outside the products', J, what)
    c = [sp.Integer(0)] * n
    for m, v in fixed.items():
        c[m] = v
    for i, m in enumerate(cols):
        c[m] = sol[i]
    return c


def fit_order(P, T, E, J, fixed_slots=None):
    """Slots {s: (h, expr in At, Dt)} of one order from the entries E."""
    TN = term_groups()
    keys = sorted({k for e in E.values() for k in e})
    slots = {}
    for key in keys:
        A1, A2, A3, A4, A5, A6, A7, A8 = group_of(TN, J, key)
        n = A2 - A1 + 1
        h = key[0] + key[4]
        per_t = []
        for t in T:
            col = [E[(p, t)].get(key, Fraction(0)) for p in P]
            fixed = None
            if fixed_slots:
                from wunn_reduction import pair_factors
                a, d = pair_factors(*t)
                fixed = {s - A1: fixed_slots[s].subs({At: a, Dt: d}) * A8
                         for s in fixed_slots if A1 <= s <= A2}
            per_t.append(split_projectile(P, col, n, J, key, fixed))
        for i in range(n):
            vals = [Fraction(int(sp.Rational(c[i]).p), int(sp.Rational(c[i]).q)) for c in per_t]
            s = A1 + i
            val = sp.expand(fit_target(T, vals, J, (key, s)) / A8)
            if s in slots:
                assert slots[s][0] == h and sp.expand(slots[s][1] - val) == 0, ('shared slot', J, s, slots[s], val)
            else:
                slots[s] = (h, val)
    return {s: v for s, v in slots.items() if v[1] != 0}


def q1_closed_form(J):
    """R, R' of the kernel's Q1 slots for a unit Q1."""
    L = J * (J + 1)
    R = sp.Rational(2 * J + 1, 8) * (L + At - At**2)
    Rp = R / L
    out = {}
    for s in (12, 23):
        out[s] = R
    for s in (56, 133):
        out[s] = -R
    for s in (13, 24, 58, 135):
        out[s] = Rp
    for s in (14, 25, 57, 134):
        out[s] = -Rp
    return out


def check_q1(Js):
    for J in Js:
        P, T, E = reduce_all('l2', J)
        got = fit_order(P, T, E, J)
        want = q1_closed_form(J)
        assert set(got) == set(want), ('Q1 slots', J, sorted(got))
        for s in want:
            assert got[s][0] == 0 and sp.expand(got[s][1] - want[s]) == 0, ('Q1 slot', J, s, got[s])
        print('order %d: V L**2 gives the closed form R, R\' on its twelve slots (%d x %d pairs)'
              % (J, len(P), len(T)))


def physical(J):
    """Pair factors (A, D) of the unnatural-parity pairs with l <= J + 8."""
    from wunn_reduction import pair_factors
    return sorted({pair_factors(*p) for p in pairs(J, J + 8)})


def fit_J(Js, vals):
    """The rational function N(J)/Q(J) (Q monic) of lowest total degree through
    every point, with at least two points to spare beyond those that fix it;
    Q must not vanish at any order J >= 3."""
    pts = [(sp.Integer(J), sp.Rational(v.numerator, v.denominator)) for J, v in zip(Js, vals)]
    for tot in range(0, len(pts) - 2):
        for m in range(0, tot + 1):
            n = tot - m
            k = n + m + 1
            if k > len(pts) - 2:
                continue
            rows = [[J**i for i in range(n + 1)] + [-v * J**i for i in range(m)] for J, v in pts[:k]]
            rhs = [v * J**m for J, v in pts[:k]]
            M = sp.Matrix(rows)
            if M.rank() < k:
                continue
            c = M.LUsolve(sp.Matrix(rhs))
            N = sum(c[i] * x**i for i in range(n + 1))
            Q = sum(c[n + 1 + i] * x**i for i in range(m)) + x**m
            if any(Q.subs(x, J) == 0 or N.subs(x, J) != v * Q.subs(x, J) for J, v in pts):
                continue
            roots = [r for r in sp.Poly(Q, x).ground_roots() if r.is_integer and r >= 3]
            assert not roots, ('denominator vanishes at an order', Q)
            return sp.factor(N / Q)
    raise AssertionError(('no rational function of J', vals))


def general(data, Js):
    """{s: (h, expr)} for J >= 3: every coefficient of A**a D**d of every slot
    as a rational function of J through the orders Js."""
    slots = sorted({s for J in Js for s in data[J]})
    out = {}
    for s in slots:
        hs = {data[J][s][0] for J in Js if s in data[J]}
        assert len(hs) == 1
        h = hs.pop()
        polys = {J: sp.Poly(data[J][s][1], At, Dt) if s in data[J] else None for J in Js}
        mons = sorted({mo for p in polys.values() if p is not None for mo in p.monoms()})
        expr = 0
        for mo in mons:
            vals = []
            for J in Js:
                v = sp.Rational(polys[J].coeff_monomial(mo)) if polys[J] is not None else sp.Integer(0)
                vals.append(Fraction(int(v.p), int(v.q)))
            expr += fit_J(Js, vals) * At**mo[0] * Dt**mo[1]
        out[s] = (h, expr)
    return out


def listed(J):
    """The closed-form entries that fix normalisation and phase, by component
    (J symbolic for the general regime, else the order given)."""
    out = {1: {23: -((4 * x + 4 - (x + 2) * At) * (x + 1) - 3 * At**2 + At**3) / 16}, 2: {}}
    if J is x or J >= 3:
        out[1][12] = (x * (4 * x - (x - 1) * At) - 3 * At**2 + At**3) / 16
        out[1][14] = -3 * (x + At) / (16 * x)
        out[2][14] = (x - 2) * (x + At) / (16 * x)
        out[2][18] = (x + At) / 16
        out[2][313] = (x - 1) * (x - 2) * (x + At) / ((8 * x - 4) * (2 * x - 3))
        out[2][314] = out[2][313] / x
    if J is not x:
        out = {k: {s: sp.expand(v.subs(x, J)) for s, v in d.items()} for k, d in out.items()}
    return out


def derive(J, procs=4):
    """{k: {s: (h, expr)}} of one order."""
    out = {}
    for k, name in COMPONENTS.items():
        P, T, E = reduce_all(name, J, procs)
        fixed = listed(J)[k] if J <= 2 else None
        out[k] = fit_order(P, T, E, J, fixed)
    return out


def write_order(f, J, res):
    for k in sorted(res):
        for s, (h, v) in sorted(res[k].items()):
            f.write('%d %d %d %d %s\n' % (J, k, s, h, sp.sstr(v)))


def read_data(path=DATA):
    data = {}
    for line in open(path):
        if line.startswith('#') or not line.strip():
            continue
        J, k, s, h, expr = line.split(None, 4)
        data.setdefault(int(J), {1: {}, 2: {}})[int(k)][int(s)] = (int(h), sp.sympify(expr, locals={'At': At, 'Dt': Dt}))
    return data


def header(regimes):
    out = ['// Generated by kernels/wunn_tables.py from kernels/wunn_q_data.txt; do not edit.',
           '//',
           '// Coefficients WUNN(k, s) of the unnatural-parity kernel: k = 1 the (L.S)**2',
           '// combination Q2, k = 2 the spin-dependent L**2 combination Q3; regimes',
           '// J = 0, 1, 2 and J >= 3. Each term adds A**a D**d N(J)/Q(J) / H**h to slot s',
           '// (QuadTerm of kernels/wnat_q1_table.hpp).']
    return qt.cpp_header(out, regimes, include='kernels/wnat_q1_table.hpp')


def main():
    args = sys.argv[1:]
    if args and args[0] == 'check-q1':
        check_q1([int(a) for a in args[1:]])
        return 0
    if args and args[0] == 'derive':
        # derive [--out FILE] J...
        out = DATA
        if len(args) > 2 and args[1] == '--out':
            out, args = args[2], args[2:]
        with open(out, 'a') as f:
            for J in [int(a) for a in args[1:]]:
                write_order(f, J, derive(J))
                f.flush()
        return 0
    if args and args[0] == 'derive-check':
        # The reduction of the orders given reproduces the committed data;
        # first the identities of the representation.
        from wunn_reduction import selfcheck
        selfcheck()
        data = read_data()
        for J in [int(a) for a in args[1:]]:
            new = derive(J)
            for k in (1, 2):
                old = data[J][k]
                if set(new[k]) != set(old) or any(new[k][s][0] != old[s][0] or
                                                  sp.expand(new[k][s][1] - old[s][1]) != 0 for s in old):
                    print('the reduction of order %d differs from kernels/wunn_q_data.txt' % J)
                    return 1
            print('order %d: %d + %d entries reproduced' % (J, len(new[1]), len(new[2])))
        return 0
    data = read_data()
    Jg = sorted(J for J in data if J >= 3)
    fit = [J for J in Jg if J <= 15]   # the orders above 15 are held out
    assert Jg[len(fit):], 'no held-out order'
    regimes = []
    for k in (1, 2):
        gen = general({J: data[J][k] for J in Jg}, fit)
        for J in Jg:       # every order reproduced, held-out ones included
            for s in set(gen) | set(data[J][k]):
                want = data[J][k].get(s, (None, 0))[1]
                got = gen.get(s, (None, 0))[1].subs(x, J)
                assert sp.expand(got - want) == 0, ('general formula', k, J, s)
        for s, v in listed(x)[k].items():
            h = 2 if s >= 313 else 0
            assert gen[s][0] == h and sp.simplify(gen[s][1] - v) == 0, ('listed entry', k, s, gen[s])
        low = {J: dict(data[J][k]) for J in (0, 1, 2)}
        for J in (0, 1, 2):
            for s, v in listed(J)[k].items():
                # The physical pairs of these orders do not separate every
                # polynomial in A, D (at J = 0 all have A = 0): the entry must
                # agree with the closed form on them, and is written in it.
                assert low[J][s][0] == 0 and all(
                    sp.expand(low[J][s][1] - v).subs({At: a, Dt: d}) == 0 for a, d in physical(J)), \
                    ('listed entry', k, J, s)
                low[J][s] = (0, v)
        name = {1: 'Q2', 2: 'Q3'}[k]
        regimes += [('kWunn%sJ0' % name, low[0]), ('kWunn%sJ1' % name, low[1]),
                    ('kWunn%sJ2' % name, low[2]), ('kWunn%sGeneral' % name, gen)]
    text = header(regimes)
    return qt.write_or_check(HEADER, text, bool(args) and args[0] == '--check',
                             'orders %s fitted, %s held out' % (fit, Jg[len(fit):]))


if __name__ == '__main__':
    sys.exit(main())
