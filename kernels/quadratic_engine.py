#!/usr/bin/env python3
"""Fast angular reduction of two-body operators with nucleon spins.

Operators V(r12) O between product states of two nucleons, each a state
|(l 1/2) j m> with radial function u(r) = r f(r), O built from the relative
orbital angular momentum L = -i r x grad_r (r = r1 - r2,
grad_r = (grad1 - grad2)/2) and the Pauli spins sigma1, sigma2:

    'V'      1
    'SS'     sigma1.sigma2
    'L2'     L**2
    'SSL2'   sigma1.sigma2 L**2                      (combination Q3)
    'LS'     L.S = (sigma1 + sigma2).L / 2           (spin-orbit check)
    'Q2'     {sigma1.L, sigma2.L} / 2                (combination Q2)

For one multipole order J of the particle-hole transfer the direct matrix
element is a sum of radial structures

    int int v(r1) r1**A6 w^(d)(r1) g_nu(r1, r2) r2**A4 a(r2) b^(d')(r2)

(projectile bra v, ket w on nucleon 1; target bra a, ket b on nucleon 2;
g_nu the Yukawa multipole, V = sum_nu (2nu+1) g_nu P_nu(cos theta12)).
`raw(J, bra1, ket1, bra2, ket2, op)` returns the projected coefficient of
each structure (d', A4, nu, A6, d): the M = 0 projection of both nucleons on
the rank-J particle-hole coupling, sum over m of <j_ket m J 0|j_bra m> times
the matrix element. The parity-specific table builders divide it by their
reference (the plain order-J structure of V alone, or of another operator).

How it is computed. O is written exactly as a list of terms
coef * [sigma1_q1] F1 * [sigma2_q2] F2, F_i a normal-ordered string of
spherical components of r_i and grad_i (positions left of gradients): the
relative words of L_a L_b are normal ordered with [d_a, r_b] = (-1)**a
delta(a, -b), then r -> r1 - r2, grad_r -> (grad1 - grad2)/2 are
distributed over the nucleons. Each nucleon's projected side
<bra| C^nu_mu sigma_q F |ket> (m-scheme: components of r and grad act on
f Y_lm by r C^1_q and the gradient formula, written in powers of r times
u, u', u'') is computed once per (pair, string, sigma component, nu); mu is
fixed by the string. The target sides are first contracted with the term
coefficients into one radial function per projectile string and order, so
that a case costs one pass over the projectile strings.

Three number types share the code (argument `backend`): 'float' (doubles,
about 3 ms a case), 'mp' (40-digit mpmath numbers, some 30 times slower) and
'exact' (surds c*sqrt(n), class Surd; for verification). The normalised
coefficients are rationals; reconstructing them from doubles is reliable for
small orders and pairs (J <= 4 with l up to about 10): beyond, the
denominators outgrow what doubles resolve, and the 40-digit evaluation is
the one to reconstruct from. Every reconstruction must be verified (zero
residual of an exact fit, held-out cases, exact recomputation of some).
"""
from fractions import Fraction
from functools import lru_cache
import itertools
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quadratic_reduction as qr  # noqa: E402


# ---------------------------------------------------------------- numbers
class Surd:
    """Exact sum of c*sqrt(n), n squarefree: {n: Fraction}."""
    __slots__ = ('v',)

    def __init__(self, v=None):
        self.v = v or {}

    def __add__(self, o):
        if not isinstance(o, Surd):
            o = Surd.of(o)
        return Surd(qr.sadd(self.v, o.v))

    __radd__ = __add__

    def __mul__(self, o):
        if isinstance(o, Surd):
            return Surd(qr.smul(self.v, o.v))
        o = Fraction(o)
        if o == 0:
            return Surd()
        return Surd({k: c * o for k, c in self.v.items()})

    __rmul__ = __mul__

    def __neg__(self):
        return self * -1

    def __sub__(self, o):
        return self + (-o if isinstance(o, Surd) else Surd.of(-Fraction(o)))

    def __bool__(self):
        return bool(self.v)

    def __eq__(self, o):
        if not isinstance(o, Surd):
            o = Surd.of(o)
        return self.v == o.v

    def __float__(self):
        return sum(float(c) * math.sqrt(n) for n, c in self.v.items())

    def __repr__(self):
        return 'Surd(%r)' % self.v

    @staticmethod
    def of(x):
        x = Fraction(x)
        return Surd({1: x} if x else {})

    def rational(self):
        return qr.rational(self.v)


class _Exact:
    name = 'exact'

    @staticmethod
    def num(s):
        return Surd(dict(s))

    @staticmethod
    def const(q):
        return Surd.of(q)


class _Float:
    name = 'float'

    @staticmethod
    def num(s):
        return sum(float(c) * math.sqrt(n) for n, c in s.items())

    @staticmethod
    def const(q):
        return float(q)


class _Mp:
    """mpmath numbers of 40 digits (orders whose denominators are too large
    for a reconstruction from doubles)."""
    name = 'mp'

    @staticmethod
    def num(s):
        import mpmath
        mpmath.mp.dps = 40
        return sum((mpmath.mpf(c.numerator) / c.denominator * mpmath.sqrt(n) for n, c in s.items()),
                   mpmath.mpf(0))

    @staticmethod
    def const(q):
        import mpmath
        mpmath.mp.dps = 40
        q = Fraction(q)
        return mpmath.mpf(q.numerator) / q.denominator


BACKENDS = {'exact': _Exact, 'float': _Float, 'mp': _Mp}


@lru_cache(maxsize=None)
def _cg(bk, j1, m1, j2, m2, j, m):
    """<j1 m1 j2 m2|j m>, integer arguments."""
    return BACKENDS[bk].num(qr.cg(j1, m1, j2, m2, j, m))


@lru_cache(maxsize=None)
def _cg2(bk, j1, m1, j2, m2, j, m):
    """<j1/2 m1/2 j2/2 m2/2|j/2 m/2>, doubled arguments."""
    return BACKENDS[bk].num(qr.cg2(j1, m1, j2, m2, j, m))


@lru_cache(maxsize=None)
def _sqrt(bk, q):
    return BACKENDS[bk].num(qr.surd_from_square(1, Fraction(q)))


# ---------------------------------------------------------------- one nucleon
# Orbital state: {(l, m): {(p, d): x}} = sum x r**p u^(d) Y_lm (ket f Y_lm,
# f = u/r: {(-1, 0): 1}).

def _radd(out, rad, c):
    for k, v in rad.items():
        w = out.get(k)
        out[k] = v * c if w is None else w + v * c


def _clean(st):
    return {k: {kk: v for kk, v in rad.items() if v} for k, rad in st.items()}


def _apply_C(bk, st, k, q):
    out = {}
    for (l, m), rad in st.items():
        for L in range(abs(l - k), l + k + 1):
            if (l + k + L) % 2 or abs(m + q) > L:
                continue
            c = _cg(bk, l, 0, k, 0, L, 0) * _cg(bk, l, m, k, q, L, m + q) * _sqrt(bk, Fraction(2 * l + 1, 2 * L + 1))
            if c:
                _radd(out.setdefault((L, m + q), {}), rad, c)
    return out


def _apply_r(bk, st, q):
    return {key: {(p + 1, d): c for (p, d), c in rad.items()} for key, rad in _apply_C(bk, st, 1, q).items()}


def _apply_grad(bk, st, q):
    B = BACKENDS[bk]
    out = {}
    for (l, m), rad in st.items():
        # f' and f/r of the radial part
        der, over = {}, {}
        for (p, d), c in rad.items():
            if p != 0:
                _radd(der, {(p - 1, d): c}, B.const(p))
            _radd(der, {(p, d + 1): c}, B.const(1))
            over[(p - 1, d)] = c
        c = _cg(bk, l, m, 1, q, l + 1, m + q) * _sqrt(bk, Fraction(l + 1, 2 * l + 3)) if abs(m + q) <= l + 1 else 0
        if c:
            f = dict(der)
            _radd(f, over, B.const(-l))
            _radd(out.setdefault((l + 1, m + q), {}), f, c)
        if l >= 1 and abs(m + q) <= l - 1:
            c = _cg(bk, l, m, 1, q, l - 1, m + q) * _sqrt(bk, Fraction(l, 2 * l - 1)) * B.const(-1)
            if c:
                f = dict(der)
                _radd(f, over, B.const(l + 1))
                _radd(out.setdefault((l - 1, m + q), {}), f, c)
    return out


@lru_cache(maxsize=None)
def _acted_right(bk, l, m, F):
    """The string F (factors ('r', q) / ('g', q); F[-1] acts first) on f Y_lm."""
    if not F:
        return {(l, m): {(-1, 0): BACKENDS[bk].const(1)}}
    inner = _acted_right(bk, l, m, F[1:])
    kind, q = F[0]
    st = _apply_r(bk, inner, q) if kind == 'r' else _apply_grad(bk, inner, q)
    return _clean(st)


@lru_cache(maxsize=None)
def _vF(bk, l, m, F, nu, mu):
    return _apply_C(bk, _acted_right(bk, l, m, F), nu, mu)


def _comp(F):
    return sum(q for _, q in F)


@lru_cache(maxsize=None)
def side(bk, bra, ket, J, F, qs, nu):
    """Projected side of one nucleon: sum over m of <j_ket m J 0|j_bra m>
    <(l_bra 1/2) j_bra m| C^nu_mu sigma_qs F |(l_ket 1/2) j_ket m>, mu fixed
    by the string (mu = -(components of F and sigma)); qs None: no sigma.
    A radial dict {(p, d): x}; None when zero."""
    (lb, jb2), (lk, jk2) = bra, ket
    q = 0 if qs is None else qs
    mu = -(_comp(F) + q)
    if abs(mu) > nu:
        return None
    out = {}
    for m2 in range(-min(jb2, jk2), min(jb2, jk2) + 1, 2):
        w = _cg2(bk, jk2, m2, 2 * J, 0, jb2, m2)
        if not w:
            continue
        for ms2 in (-1, 1):
            ml2 = m2 - ms2
            if abs(ml2) > 2 * lk:
                continue
            ck = _cg2(bk, 2 * lk, ml2, 1, ms2, jk2, m2)
            if not ck:
                continue
            ms2b = ms2 + 2 * q
            if abs(ms2b) != 1:
                continue
            mlb2 = m2 - ms2b
            if abs(mlb2) > 2 * lb:
                continue
            cb = _cg2(bk, 2 * lb, mlb2, 1, ms2b, jb2, m2)
            if not cb:
                continue
            c = w * ck * cb
            if qs is not None:
                c = c * _cg2(bk, 1, ms2, 2, 2 * q, 1, ms2b) * _sqrt(bk, 3)
                if not c:
                    continue
            rad = _vF(bk, lk, ml2 // 2, F, nu, mu).get((lb, mlb2 // 2))
            if rad:
                _radd(out, rad, c)
    out = {k: v for k, v in out.items() if v}
    return out or None


# ---------------------------------------------------------------- operators
# A relative word: tuple of ('r', q) / ('d', q) in operator order.

def _L_comp(q):
    """L_q = -sqrt(2) sum <1 q1 1 q2|1 q> r_q1 d_q2 as [(coef, word)] with
    coefficients exact surds (sqrt(2) times a CG: rational or sqrt of a
    rational; kept as Surd)."""
    out = []
    for q1 in (-1, 0, 1):
        q2 = q - q1
        if abs(q2) > 1:
            continue
        c = Surd(qr.cg(1, q1, 1, q2, 1, q)) * Surd({2: Fraction(-1)})
        if c:
            out.append((c, (('r', q1), ('d', q2))))
    return out


def _word_mul(x, y):
    return [(a * b, wa + wb) for a, wa in x for b, wb in y]


def _normal_order(word):
    """Normal-ordered form (all r left of all d) of a relative word:
    [(coef, word)] with integer coefficients."""
    for i in range(len(word) - 1):
        if word[i][0] == 'd' and word[i + 1][0] == 'r':
            a, b = word[i][1], word[i + 1][1]
            swapped = word[:i] + (word[i + 1], word[i]) + word[i + 2:]
            out = _normal_order(swapped)
            if a == -b:
                out += [(c * (-1) ** (a % 2), w) for c, w in _normal_order(word[:i] + word[i + 2:])]
            return out
    return [(1, word)]


def _sigma_dot_sigma():
    return [((-1) ** (c % 2), c, -c) for c in (-1, 0, 1)]


def _orbital(name):
    """Relative-coordinate part as [(Surd coef, q1, q2, word)]: sigma
    components on nucleons 1, 2 (None: none) and a relative word."""
    one = Surd.of(1)
    if name == 'V':
        return [(one, None, None, ())]
    if name == 'SS':
        return [(Surd.of(s), a, b, ()) for s, a, b in _sigma_dot_sigma()]
    L2 = []
    for q in (-1, 0, 1):
        for c, w in _word_mul(_L_comp(q), _L_comp(-q)):
            L2.append((c * (-1) ** (q % 2), w))
    if name == 'L2':
        return [(c, None, None, w) for c, w in L2]
    if name == 'SSL2':
        return [(c * s, a, b, w) for c, w in L2 for s, a, b in _sigma_dot_sigma()]
    if name == 'LS':
        out = []
        for q in (-1, 0, 1):
            for c, w in _L_comp(-q):
                c = c * Fraction((-1) ** (q % 2), 2)
                out.append((c, q, None, w))
                out.append((c, None, q, w))
        return out
    if name == 'Q2':
        out = []
        for a in (-1, 0, 1):
            for b in (-1, 0, 1):
                ph = Fraction((-1) ** ((a + b) % 2), 2)
                for c, w in _word_mul(_L_comp(-a), _L_comp(-b)) + _word_mul(_L_comp(-b), _L_comp(-a)):
                    out.append((c * ph, a, b, w))
        return out
    raise ValueError(name)


@lru_cache(maxsize=None)
def operator(name):
    """Terms (coef Fraction, F1, q1, F2, q2) of V O, F_i canonical strings
    (r components sorted, then gradient components sorted)."""
    acc = {}
    for c, q1, q2, word in _orbital(name):
        for n, w in _normal_order(word):
            cw = c * n
            for choice in itertools.product((1, 2), repeat=len(w)):
                coef = cw
                f = {1: [], 2: []}
                for (kind, q), nuc in zip(w, choice):
                    if kind == 'r':
                        coef = coef * (1 if nuc == 1 else -1)
                        f[nuc].append(('r', q))
                    else:
                        coef = coef * Fraction(1 if nuc == 1 else -1, 2)
                        f[nuc].append(('g', q))
                F1 = tuple(sorted(x for x in f[1] if x[0] == 'r')) + tuple(sorted(x for x in f[1] if x[0] == 'g'))
                F2 = tuple(sorted(x for x in f[2] if x[0] == 'r')) + tuple(sorted(x for x in f[2] if x[0] == 'g'))
                key = (F1, q1, F2, q2)
                acc[key] = acc.get(key, Surd()) + coef
    out = []
    for (F1, q1, F2, q2), c in sorted(acc.items(), key=lambda kv: repr(kv[0])):
        if c:
            out.append((c.rational(), F1, q1, F2, q2))
    return tuple(out)


def _rank(F, q):
    return len(F) + (0 if q is None else 1)


# ---------------------------------------------------------------- contraction
@lru_cache(maxsize=None)
def target_side(bk, J, bra2, ket2, name):
    """Target sides contracted with the term coefficients: {(F1, q1, nu):
    radial dict of nucleon 2 (p2, d2)} including (2nu+1)(-1)**mu; mu is the
    projectile string's."""
    B = BACKENDS[bk]
    out = {}
    for coef, F1, q1, F2, q2 in operator(name):
        k = min(_rank(F1, q1), _rank(F2, q2))
        for nu in range(max(0, J - k), J + k + 1):
            s2 = side(bk, bra2, ket2, J, F2, q2, nu)
            if s2 is None:
                continue
            mu = -(_comp(F1) + (0 if q1 is None else q1))
            c = B.const(coef * (2 * nu + 1) * (-1) ** (mu % 2))
            _radd(out.setdefault((F1, q1, nu), {}), s2, c)
    return {k: v for k, v in out.items() if any(v.values())}


def raw(J, bra1, ket1, bra2, ket2, op, exact=False, backend=None):
    """Projected coefficients {(d', A4, nu, A6, d): x} of V(r12) O for order J.

    J: the multipole order of the particle-hole transfer (integer >= 0);
    bra1, ket1: projectile states (v, w) as (l, 2j); bra2, ket2: target states
    (a, b) as (l, 2j); op: 'V', 'SS', 'L2', 'SSL2', 'LS' or 'Q2' (module
    docstring); exact: Surd values instead of floats; backend: 'float',
    'mp' or 'exact' (overrides exact).
    Keys: d' = derivatives on u_b, A4 = power of r2 (with the r2**2 of the
    volume element absorbed: r2**A4 a b^(d')), nu = multipole order, A6 = power
    of r1, d = derivatives on w. The value is the M = 0 projection of both
    nucleons on the rank-J coupling (unnormalised)."""
    bk = backend or ('exact' if exact else 'float')
    T = target_side(bk, J, tuple(bra2), tuple(ket2), op)
    acc = {}
    for (F1, q1, nu), t2 in T.items():
        s1 = side(bk, tuple(bra1), tuple(ket1), J, F1, q1, nu)
        if s1 is None:
            continue
        for (p1, d1), c1 in s1.items():
            for (p2, d2), c2 in t2.items():
                key = (d2, p2 + 1, nu, p1 + 1, d1)
                v = c1 * c2
                w = acc.get(key)
                acc[key] = v if w is None else w + v
    if exact:
        return {k: v for k, v in acc.items() if v}
    return acc


def normalised(J, bra1, ket1, bra2, ket2, op, exact=False, ref_op='V', ref_key=None, backend=None):
    """(2J+1) raw / reference, the reference the plain order-J structure of
    V (or of ref_op). Exact: Fractions; float: floats."""
    r = raw(J, bra1, ket1, bra2, ket2, ref_op, exact, backend).get(ref_key or (0, 0, J, 0, 0))
    out = raw(J, bra1, ket1, bra2, ket2, op, exact, backend)
    if exact:
        inv = Surd({s: 1 / (c * s) for s, c in r.v.items()})
        assert len(r.v) == 1
        res = {k: ((v * inv) * (2 * J + 1)).rational() for k, v in out.items()}
        return {k: v for k, v in res.items() if v != 0}
    return {k: (2 * J + 1) * v / r for k, v in out.items()}


def to_fraction(x, scale=1.0, maxden=10 ** 7, tol=1e-9):
    """Rational reconstruction of a float or mpf (relative to the case's scale)."""
    if not isinstance(x, float):
        import mpmath
        m, e = mpmath.frexp(x)
        f = Fraction(int(mpmath.ldexp(m, 130)), 2 ** 130) * (Fraction(2) ** int(e))
        f = f.limit_denominator(maxden)
        if abs(mpmath.mpf(f.numerator) / f.denominator - x) > tol * max(1.0, abs(scale)):
            raise ValueError('no rational close to %r' % x)
        return f
    f = Fraction(x).limit_denominator(maxden)
    if abs(float(f) - x) > tol * max(1.0, abs(scale)):
        raise ValueError('no rational close to %r' % x)
    return f


def normalised_fractions(J, bra1, ket1, bra2, ket2, op, ref_op='V', ref_key=None, backend='float'):
    """Floating evaluation ('float' or 'mp') followed by rational
    reconstruction (to be verified by the caller)."""
    e = normalised(J, bra1, ket1, bra2, ket2, op, False, ref_op, ref_key, backend)
    scale = max([abs(v) for v in e.values()] + [1.0])
    tol, maxden = (1e-9, 10 ** 7) if backend == 'float' else (1e-25, 10 ** 12)
    out = {}
    for k, v in e.items():
        if abs(v) <= tol * scale:
            continue
        out[k] = to_fraction(v, scale, maxden, tol)
    return out


# ---------------------------------------------------------------- checks
def selfcheck(verbose=False):
    """The engine against the m-scheme reduction of quadratic_reduction.py
    and known results: L**2 (orbital reduction l2_entries), sigma1.sigma2 (its
    plain order-J coefficient -(2J+1) A A'/(J(J+1))), float against exact
    arithmetic, sigma1.sigma2 L**2 on a state pair against the product of
    its two separately known factors where one side is a scalar."""
    def kappa(l, j2):
        return l if j2 == 2 * l - 1 else -(l + 1)

    cases = [(2, (2, 5), (0, 1), (1, 1), (1, 3)), (2, (3, 5), (1, 3), (2, 3), (2, 5)),
             (1, (1, 3), (0, 1), (2, 5), (1, 3)), (3, (2, 5), (1, 1), (3, 7), (0, 1)),
             (0, (1, 1), (1, 1), (2, 5), (2, 5))]
    for J, b1, k1, b2, k2 in cases:
        # L**2 without spin: the orbital reduction.
        e = normalised(J, b1, k1, b2, k2, 'L2', exact=True)
        assert e == qr.l2_entries(J, b1[0], b2[0], k1[0], k2[0]), ('L2', J)
        # float evaluation and reconstruction agree with exact arithmetic.
        assert normalised_fractions(J, b1, k1, b2, k2, 'L2') == e, ('L2 float', J)
        if J >= 1:
            ss = normalised(J, b1, k1, b2, k2, 'SS', exact=True)
            A1 = kappa(*b1) - kappa(*k1)
            A2 = kappa(*b2) - kappa(*k2)
            assert ss.get((0, 0, J, 0, 0), 0) == Fraction(-(2 * J + 1) * A1 * A2, J * (J + 1)), ('SS', J)
        for op in ('SSL2', 'Q2', 'LS'):
            ex = normalised(J, b1, k1, b2, k2, op, exact=True)
            fl = normalised_fractions(J, b1, k1, b2, k2, op)
            assert ex == fl, (op, J, 'float against exact')
            if op == 'Q2':
                assert normalised_fractions(J, b1, k1, b2, k2, op, backend='mp') == ex, (op, J, 'mp')
        if verbose:
            print('engine selfcheck: J = %d cases agree' % J)
    # L**2 through the old operator form, with spin (quadratic_reduction's
    # own spin reduction), once.
    J, b1, k1, b2, k2 = cases[0]
    old = qr.spin_entries(qr.operator_4L2(), J, b1, k1, b2, k2, False, Fraction(1, 4))
    assert old == normalised(J, b1, k1, b2, k2, 'L2', exact=True)
    old = qr.spin_entries(qr.operator_4L2(), J, b1, k1, b2, k2, True, Fraction(1, 4))
    assert old == normalised(J, b1, k1, b2, k2, 'SSL2', exact=True)
    return True


if __name__ == '__main__':
    import time
    t = time.time()
    selfcheck(verbose=True)
    print('selfcheck %.1f s' % (time.time() - t))
