#!/usr/bin/env python3
"""Generator of the quadratic-term coefficient table of the natural-parity
kernel for the spin-independent L**2 combination Q1 (WNAT(1, s)).

Two stages:

  derive J...   exact angular reduction (quadratic_reduction.py) of V(r12) L**2
                for the orders J, over a set of orbital momenta of both pairs;
                each radial structure's coefficient is fitted exactly by a
                polynomial of degree 2 in l(l+1) of the four states (zero
                residual required), rewritten in the pair factors A, D and
                split over the slots of the term group of that structure
                (projectile part on the eleven SPAD products); written to
                wnat_q1_data.txt (slow: minutes per order).
  (default)     reads wnat_q1_data.txt, finds the J dependence of every entry
                for J >= 2 as an exact rational function (interpolation with
                at least two further orders reproduced exactly), checks it on
                the orders not used, takes the J = 0 and J = 1 regimes from
                their own reductions, checks the closed-form entries that fix
                normalisation and phase, and writes wnat_q1_table.hpp.
  derive-check J...
                re-derives the orders given and compares with the data file.
  --check       as the default but compares with the committed header
                (exit status 1 when they differ, 77 without sympy).
"""
import os
import sys
import itertools
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, 'wnat_q1_data.txt')
HEADER = os.path.join(HERE, 'wnat_q1_table.hpp')

try:
    import sympy as sp
except ImportError:  # pragma: no cover
    print('sympy not available: generator check skipped')
    sys.exit(77)

At, Dt, Ap, Dp, x = sp.symbols('At Dt Ap Dp J')
Xv, Xw, Xa, Xb = sp.symbols('Xv Xw Xa Xb')

# Projectile products P_0..P_11 (1 and the eleven SPAD products, in order).
PM = [sp.Integer(1), Ap, Ap**2, Ap * Dp, Dp, Dp * (Ap**2 - 1), Dp**2, Ap**3, Ap * Dp**2,
      (Ap**2 - 1) * Dp**2, Dp**2 * Ap * (Ap**2 - 1), Dp * Ap * (Ap**2 - 1)]
# l(l+1) = kappa(kappa+1): bra kappa = (A-D)/2, ket kappa = -(A+D)/2.
SUB = {Xv: (Ap - Dp) * (Ap - Dp + 2) / 4, Xw: (Ap + Dp) * (Ap + Dp - 2) / 4,
       Xa: (At - Dt) * (At - Dt + 2) / 4, Xb: (At + Dt) * (At + Dt - 2) / 4}
MONS = [Xv**i * Xw**j * Xa**k * Xb**n for i in range(3) for j in range(3) for k in range(3)
        for n in range(3) if i + j + k + n <= 2]


def term_groups(table='tnat.hpp', count=42):
    """The rows A1..A8 of a kernel's term table (natural parity by default;
    'tunn.hpp', 59 for the unnatural-parity kernel), read from its header."""
    import re
    src = open(os.path.join(HERE, table)).read()
    rows = [tuple(map(int, m.groups())) for m in re.finditer(
        r'\{(-?\d+), (-?\d+), (-?\d+), (-?\d+), (-?\d+), (-?\d+), (-?\d+), (-?\d+)\},', src)]
    assert len(rows) == count
    return rows


def group_of(TN, J, key):
    """The term group of a radial structure (d', A4, nu, A6, d); an
    underived incoming wave also goes to the single slots of FF(2) (A7 = 3),
    which only the natural-parity table has."""
    dp, A4, nu, A6, d = key
    A7s = {0: (1, 3), 1: (25,), 2: (37,)}[d]
    g = [t for t in TN if t[2] == 2 * dp + 1 and t[3] == A4 and t[4] == nu - J + 4
         and t[5] == A6 and t[6] in A7s]
    assert len(g) == 1, ('no term group for structure', key)
    return g[0]


def p_offset(A7):
    return 1 if A7 == 3 else 0


# ---------------------------------------------------------------- derive
def orbital_pairs(J):
    LM = max(J + 2, 4)
    P = [(l1, l2) for l1 in range(LM + 1) for l2 in range(LM + 1)
         if (l1 + l2 + J) % 2 == 0 and abs(l1 - l2) <= J <= l1 + l2]
    P.sort(key=lambda p: (max(p), p))
    return P[:9]


def derive(J):
    sys.path.insert(0, HERE)
    from quadratic_reduction import l2_entries, selfcheck
    selfcheck()
    P = orbital_pairs(J)
    res = {}
    for (lv, lw) in P:
        for (la, lb) in P:
            res[(lv, la, lw, lb)] = l2_entries(J, lv, la, lw, lb)
    TN = term_groups()
    slots = {}
    keys = sorted({k for r in res.values() for k in r})
    for key in keys:
        rows, rhs = [], []
        for (lv, la, lw, lb), r in res.items():
            X = {Xv: lv * (lv + 1), Xw: lw * (lw + 1), Xa: la * (la + 1), Xb: lb * (lb + 1)}
            rows.append([m.subs(X) for m in MONS])
            v = r.get(key, Fraction(0))
            rhs.append(sp.Rational(v.numerator, v.denominator))
        M, b = sp.Matrix(rows), sp.Matrix(rhs)
        # Physical points may lie on a curve of the l(l+1) (J = 0: l = l';
        # J = 1: |l - l'| = 1): keep independent columns only.
        cols = []
        for i in range(len(MONS)):
            if M[:, cols + [i]].rank() > len(cols):
                cols.append(i)
        if J >= 2:
            assert len(cols) == len(MONS), ('rank', J, key)
        Mc = M[:, cols]
        sol = (Mc.T * Mc).LUsolve(Mc.T * b)
        assert all(v == 0 for v in Mc * sol - b), ('fit', J, key)
        poly = sp.expand(sum(sol[i] * MONS[c] for i, c in enumerate(cols)).subs(SUB))
        A1, A2, A3, A4, A5, A6, A7, A8 = group_of(TN, J, key)
        n, off = A2 - A1 + 1, p_offset(A7)
        cs = sp.symbols('c0:%d' % n)
        eqs = sp.Poly(sp.expand(poly - sum(cs[i] * PM[off + i] for i in range(n))), Ap, Dp).coeffs()
        sol = sp.solve(eqs, cs, dict=True)
        assert sol, ('projectile dependence outside the products of the group', J, key)
        h = key[0] + key[4]
        for i in range(n):
            val = sp.expand(sol[0].get(cs[i], 0) / A8)
            s = A1 + i
            if s in slots:
                assert sp.expand(slots[s][1] - val) == 0 and slots[s][0] == h, ('shared slot', J, s)
            else:
                slots[s] = (h, val)
    return {s: v for s, v in slots.items() if v[1] != 0}


# ---------------------------------------------------------------- fit in J
DEN_FACTORS = [(1, 0), (1, 1), (2, -1), (2, 3), (2, 1), (1, -1)]  # J, J+1, 2J-1, 2J+3, 2J+1, J-1


def _den(combo, J):
    v = 1
    for a, b in combo:
        v *= a * J + b
    return v


def _newton(pts):
    xs = [p[0] for p in pts]
    c = [p[1] for p in pts]
    for k in range(1, len(pts)):
        for i in range(len(pts) - 1, k - 1, -1):
            c[i] = (c[i] - c[i - 1]) / (xs[i] - xs[i - k])
    return xs, c


def _neval(xs, c, t):
    v = c[-1]
    for i in range(len(c) - 2, -1, -1):
        v = v * (t - xs[i]) + c[i]
    return v


def fit_in_J(Js, vals):
    """Rational function of J through every point, the one with most points
    to spare among the candidate denominators (at least two)."""
    best = None
    for r in range(0, 5):
        for combo in itertools.combinations(DEN_FACTORS, r):
            if any(_den(combo, J) == 0 for J in Js):
                continue
            pts = [(Fraction(J), Fraction(v) * _den(combo, J)) for J, v in zip(Js, vals)]
            for n in range(0, len(Js) - 2):
                xs, c = _newton(pts[:n + 1])
                if all(_neval(xs, c, t) == y for t, y in pts):
                    spare = len(Js) - n - 1
                    if best is None or spare > best[0]:
                        poly = sp.expand(sp.interpolate([(int(t), sp.Rational(y.numerator, y.denominator))
                                                         for t, y in pts[:n + 1]], x)) if n > 0 else \
                            sp.Rational(pts[0][1].numerator, pts[0][1].denominator)
                        den = sp.Mul(*[a * x + b for a, b in combo])
                        best = (spare, sp.factor(poly / den))
                    break
    assert best is not None and best[0] >= 2, ('no rational function of J', vals)
    return best[1]


def read_data():
    data = {}
    for line in open(DATA):
        if line.startswith('#') or not line.strip():
            continue
        J, s, h, expr = line.split(None, 3)
        data.setdefault(int(J), {})[int(s)] = (int(h), sp.sympify(expr, locals={'At': At, 'Dt': Dt}))
    return data


def general(data, Js):
    slots = sorted({s for J in Js for s in data[J]})
    out = {}
    for s in slots:
        hs = {data[J][s][0] for J in Js if s in data[J]}
        assert len(hs) == 1
        h = hs.pop()
        mons = set()
        for J in Js:
            if s in data[J]:
                mons |= set(sp.Poly(data[J][s][1], At, Dt).monoms())
        expr = 0
        for mo in sorted(mons):
            vals = []
            for J in Js:
                v = sp.Poly(data[J][s][1], At, Dt).coeff_monomial(mo) if s in data[J] else 0
                vals.append(Fraction(int(sp.Rational(v).p), int(sp.Rational(v).q)))
            expr += fit_in_J(Js, vals) * At**mo[0] * Dt**mo[1]
        out[s] = (h, expr)
    return out


# ---------------------------------------------------------------- C++ output
def terms_of(expr):
    """expr (polynomial in At, Dt with coefficients rational in J) as a list
    of (a, d, numerator coefficients in J (ascending), denominator ...)."""
    out = []
    p = sp.Poly(sp.expand(expr), At, Dt) if expr != 0 else None
    if p is None:
        return out
    for (a, d), c in sorted(p.terms()):
        num, den = sp.fraction(sp.factor(sp.together(c)))
        nc = [int(v) for v in reversed(sp.Poly(num, x).all_coeffs())]
        dc = [int(v) for v in reversed(sp.Poly(den, x).all_coeffs())]
        out.append((a, d, nc, dc))
    return out


def cpp_table(name, table):
    lines = ['inline constexpr QuadTerm %s[] = {' % name]
    for s in sorted(table):
        h, expr = table[s]
        for a, d, nc, dc in terms_of(expr):
            assert len(nc) <= 8 and len(dc) <= 8
            lines.append('    {%d, %d, %d, %d, %d, {%s}, %d, {%s}},' % (
                s, a, d, h, len(nc), ', '.join(map(str, nc)), len(dc), ', '.join(map(str, dc))))
    lines.append('};')
    return lines


def header(regimes):
    out = ['// Generated by kernels/quadratic_tables.py from kernels/wnat_q1_data.txt; do not edit.',
           '//',
           '// Coefficients WNAT(1, s) of the spin-independent L**2 combination Q1 in the',
           '// natural-parity kernel: each term adds A**a D**d N(J)/Q(J) / H**h to slot s',
           '// (N, Q polynomials in J, coefficients in ascending powers; h the number of',
           '// radial derivatives taken per grid step in the slot\'s radial structures).']
    prologue = ['struct QuadTerm {',
                '  int s, a, d, h;',
                '  int nnum;',
                '  double num[8];',
                '  int nden;',
                '  double den[8];',
                '};',
                '']
    return cpp_header(out, regimes, prologue=prologue)


def cpp_header(comment, regimes, include=None, prologue=()):
    """The text of a generated table header: the `comment` lines, the guard,
    the `include` (if any), the opening of the namespace with the `prologue`
    lines, then each regime's table."""
    out = list(comment) + ['#pragma once', '']
    if include:
        out += ['#include "%s"' % include, '']
    out += ['namespace korv {', ''] + list(prologue)
    for name, table in regimes:
        out += cpp_table(name, table)
        out.append('')
    out.append('}  // namespace korv')
    return '\n'.join(out) + '\n'


# ---------------------------------------------------------------- checks
def check_listed(gen):
    """The closed-form entries that fix normalisation and phase (J >= 2)."""
    L = x * (x + 1)
    w113 = (2 * x + 1) / 16 * (At**2 + At - At * Dt - 2 * Dt + Dt**2 - 3 * L
                               + (At * Dt + 32 - 43 * L - At) / ((2 * x - 1) * (2 * x + 3)))
    assert sp.simplify(gen[13][1] - w113) == 0 and gen[13][0] == 0, 'WNAT(1,13)'
    assert sp.simplify(gen[17][1] + (2 * x + 1) / 8) == 0, 'WNAT(1,17)'
    assert sp.simplify(gen[241][1] - (x - 1) * x / (8 * x - 4)) == 0 and gen[241][0] == 2, 'WNAT(1,241)'
    return w113



def write_or_check(path, text, check, detail=''):
    """Writes the generated header `path`, or with `check` compares it with
    what is committed (status 1 when they differ)."""
    name = os.path.relpath(path, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    if not check:
        open(path, 'w').write(text)
        return 0
    old = open(path).read() if os.path.exists(path) else ''
    if old != text:
        print('%s differs from what the generator writes' % name)
        return 1
    print('%s is what the generator writes%s' % (name, ' (%s)' % detail if detail else ''))
    return 0

def main():
    args = sys.argv[1:]
    if args and args[0] == 'derive':
        Js = [int(a) for a in args[1:]]
        with open(DATA, 'a') as f:
            for J in Js:
                for s, (h, v) in sorted(derive(J).items()):
                    f.write('%d %d %d %s\n' % (J, s, h, sp.sstr(v)))
                f.flush()
        return 0
    if args and args[0] == 'derive-check':
        # The reduction of the orders given reproduces the committed data;
        # first the identities of the representation, with and without spin.
        sys.path.insert(0, HERE)
        from quadratic_reduction import spin_selfcheck
        spin_selfcheck()
        import quadratic_engine
        quadratic_engine.selfcheck()
        data = read_data()
        for J in [int(a) for a in args[1:]]:
            new = derive(J)
            if set(new) != set(data[J]) or any(new[s][0] != data[J][s][0] or
                                              sp.expand(new[s][1] - data[J][s][1]) != 0 for s in new):
                print('the reduction of order %d differs from kernels/wnat_q1_data.txt' % J)
                return 1
            print('order %d: %d entries reproduced' % (J, len(new)))
        return 0
    data = read_data()
    Jg = sorted(J for J in data if J >= 2)
    fit = [J for J in Jg if J <= 9]   # the orders above 9 are held out
    gen = general(data, fit)
    for J in Jg:           # every order reproduced, held-out ones included
        slots = set(gen) | set(data[J])
        for s in slots:
            want = data[J].get(s, (None, 0))[1]
            got = gen.get(s, (None, 0))[1].subs(x, J)
            assert sp.expand(got - want) == 0, ('general formula', J, s)
    w113 = check_listed(gen)
    # J = 0: every physical pair has A = 0 (j = j', l = l' on both sides), so
    # the reduction fixes the entries only up to multiples of A. The slot-13
    # entry is written as the closed form at J = 0, which must agree at A = 0.
    assert sp.expand((data[0][13][1] - w113.subs(x, 0)).subs(At, 0)) == 0, 'WNAT(1,13) at J = 0'
    data[0][13] = (0, sp.expand(w113.subs(x, 0)))
    assert Jg[len(fit):], 'no held-out order'
    regimes = [('kWnatQ1J0', data[0]), ('kWnatQ1J1', data[1]), ('kWnatQ1General', gen)]
    text = header(regimes)
    return write_or_check(HEADER, text, bool(args) and args[0] == '--check',
                          'orders %s fitted, %s held out' % (fit, Jg[len(fit):]))


if __name__ == '__main__':
    sys.exit(main())
