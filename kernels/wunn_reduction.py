#!/usr/bin/env python3
"""Exact angular reduction of spin-dependent two-nucleon operators for the
unnatural-parity kernel (orders J-3 .. J+3).

An operator is a list of terms (c, f1, s1, f2, s2): c an exact surd, f1 and
f2 the strings of spherical components of r and grad acting on nucleons 1
and 2 (positions left of gradients), s1 and s2 the spherical component of
sigma on each nucleon or None. V(r12) = sum_nu (2nu+1) g_nu C^nu(1).C^nu(2)
stands to the left of the operator.

The projection on the rank-J particle-hole coupling of each nucleon is made
in the m-scheme, as in quadratic_reduction.py, whose exact numbers and
one-nucleon actions are used; one nucleon at a time: the component mu of
C^nu is fixed by the projection M = 0 (mu = -(sum of the components of the
string) - (component of sigma)), and the bra is projected directly on the
state the operator produces.
"""
from fractions import Fraction
from functools import lru_cache
import itertools
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quadratic_reduction import (cg, cg2, smul, sadd, surd_from_square, radial_add, rational,  # noqa: E402
                                 _acted, operator_4L2)


def _gaunt(lb, mb, l, m, nu, mu):
    """<l_b m_b | C^nu_mu | l m> as a surd."""
    if m + mu != mb or (l + nu + lb) % 2:
        return {}
    return smul(smul(cg(l, 0, nu, 0, lb, 0), cg(l, m, nu, mu, lb, mb)),
                surd_from_square(1, Fraction(2 * l + 1, 2 * lb + 1)))


@lru_cache(maxsize=None)
def _sigma(ms2, q):
    """sigma_q |ms>: (new doubled projection, surd) or None."""
    c = smul(cg2(1, ms2, 2, 2 * q, 1, ms2 + 2 * q), {3: Fraction(1)})
    return (ms2 + 2 * q, c) if c else None


@lru_cache(maxsize=None)
def side(bra, ket, J, factors, nu, qs):
    """sum over m of <j_ket m J 0 | j_bra m> <bra m| C^nu_mu sigma_qs (factors) |ket m>,
    mu fixed by M = 0: a radial dict {(p, d): surd} ({} when nothing survives)."""
    lb, jb2 = bra
    lk, jk2 = ket
    mu = -sum(q for _, q in factors) - (qs or 0)
    if abs(mu) > nu:
        return {}
    out = {}
    for mk2 in range(-jk2, jk2 + 1, 2):
        if abs(mk2) > jb2:
            continue
        w = cg2(jk2, mk2, 2 * J, 0, jb2, mk2)
        if not w:
            continue
        for ms2 in (-1, 1):
            ml2 = mk2 - ms2
            if abs(ml2) > 2 * lk:
                continue
            ck = cg2(2 * lk, ml2, 1, ms2, jk2, mk2)
            if not ck:
                continue
            if qs is None:
                ms_out, cs = ms2, {1: Fraction(1)}
            else:
                r = _sigma(ms2, qs)
                if r is None:
                    continue
                ms_out, cs = r
            mlb2 = mk2 - ms_out
            if abs(mlb2) > 2 * lb:
                continue
            cb = cg2(2 * lb, mlb2, 1, ms_out, jb2, mk2)
            if not cb:
                continue
            pre = smul(smul(w, ck), smul(cs, cb))
            for (l, ml), rad in _acted(lk, ml2 // 2, factors).items():
                gnt = _gaunt(lb, mlb2 // 2, l, ml, nu, mu)
                if gnt:
                    out = radial_add(out, rad, smul(pre, gnt))
    return out


def reduce(op, J, bra1, ket1, bra2, ket2):
    """{(d', A4, nu, A6, d): surd} of V op for the order J (M = 0 projection)."""
    acc = {}
    for c, f1, s1, f2, s2 in op:
        for nu in range(max(0, J - 3), J + 4):
            a = side(bra1, ket1, J, f1, nu, s1)
            if not a:
                continue
            b = side(bra2, ket2, J, f2, nu, s2)
            if not b:
                continue
            mu = -sum(q for _, q in f1) - (s1 or 0)
            cc = smul(c, {1: Fraction((2 * nu + 1) * (-1) ** (mu % 2))})
            for (p1, d1), c1 in a.items():
                for (p2, d2), c2 in b.items():
                    key = (d2, p2 + 1, nu, p1 + 1, d1)
                    acc[key] = sadd(acc.get(key, {}), smul(cc, smul(c1, c2)))
    return {k: v for k, v in acc.items() if v}


# ---- operators ----

def _merge(terms):
    out = {}
    for c, f1, s1, f2, s2 in terms:
        k = (f1, s1, f2, s2)
        out[k] = sadd(out.get(k, {}), c)
    return [(c, *k) for k, c in out.items() if c]


def _sigma_dot():
    """sigma1.sigma2 = sum_q (-1)**q sigma1_q sigma2_-q."""
    return [((-1) ** (q % 2), q, -q) for q in (-1, 0, 1)]


def op_central_ss():
    return [({1: Fraction(s)}, (), q1, (), q2) for s, q1, q2 in _sigma_dot()]


def op_l2():
    """V L**2 (no spin)."""
    return _merge([({1: c / 4}, f1, None, f2, None) for c, f1, f2 in operator_4L2()])


def op_ss_l2():
    """V sigma1.sigma2 L**2."""
    return _merge([({1: c * s / 4}, f1, q1, f2, q2) for c, f1, f2 in operator_4L2()
                   for s, q1, q2 in _sigma_dot()])


def _split(vec_terms):
    """A product of components of r = r1 - r2 and g = grad1 - grad2 (kinds in
    operator order, positions already left of gradients) as nucleon strings."""
    out = []
    for choice in itertools.product((1, 2), repeat=len(vec_terms)):
        sign = 1
        f = {1: [], 2: []}
        for (kind, q), n in zip(vec_terms, choice):
            if n == 2:
                sign = -sign
            f[n].append((kind, q))
        out.append((sign, tuple(f[1]), tuple(f[2])))
    return out


def _LL(a, b):
    """L_a L_b, L_q = -(1/sqrt 2) [r x g]^1_q (g = grad1 - grad2, [g_i, r_k] =
    2 (-1)**i delta_(i,-k)), normal ordered: a list of (surd, kinds)."""
    out = []
    for a1 in (-1, 0, 1):
        a2 = a - a1
        ca = cg(1, a1, 1, a2, 1, a) if abs(a2) <= 1 else {}
        if not ca:
            continue
        for b1 in (-1, 0, 1):
            b2 = b - b1
            cb = cg(1, b1, 1, b2, 1, b) if abs(b2) <= 1 else {}
            if not cb:
                continue
            c = smul(smul(ca, cb), {1: Fraction(1, 2)})
            # r_a1 g_a2 r_b1 g_b2 = r_a1 r_b1 g_a2 g_b2 + [g_a2, r_b1] r_a1 g_b2
            out.append((c, (('r', a1), ('r', b1), ('g', a2), ('g', b2))))
            if a2 == -b1:
                out.append((smul(c, {1: Fraction(2 * (-1) ** (a2 % 2))}), (('r', a1), ('g', b2))))
    return out


def op_l2_from_L():
    """V L**2 = sum_q (-1)**q L_q L_-q from the components of L (a check of _LL)."""
    terms = []
    for q in (-1, 0, 1):
        for c, kinds in _LL(q, -q):
            for sign, f1, f2 in _split(kinds):
                terms.append((smul(c, {1: Fraction(sign * (-1) ** (q % 2))}), f1, None, f2, None))
    return _merge(terms)


def op_q2():
    """V (1/2){sigma1.L, sigma2.L}, sigma.L = sum_q (-1)**q sigma_q L_-q."""
    terms = []
    for q1 in (-1, 0, 1):
        for q2 in (-1, 0, 1):
            ph = Fraction((-1) ** ((q1 + q2) % 2), 2)
            for c, kinds in _LL(-q1, -q2) + _LL(-q2, -q1):
                for sign, f1, f2 in _split(kinds):
                    terms.append((smul(c, {1: ph * sign}), f1, q1, f2, q2))
    return _merge(terms)


OPERATORS = {'ss': op_central_ss, 'l2': op_l2, 'ssl2': op_ss_l2, 'q2': op_q2}


@lru_cache(maxsize=None)
def operator(name):
    return tuple(OPERATORS[name]())


def kappa(l, j2):
    return l if j2 == 2 * l - 1 else -(l + 1)


def pair_factors(bra, ket):
    """Unnatural-parity pair factors A = -(kappa_bra + kappa_ket), D = kappa_bra - kappa_ket."""
    ka, kb = kappa(*bra), kappa(*ket)
    return -(ka + kb), ka - kb


def _direct_normalisation(J, bra1, ket1, bra2, ket2):
    red = reduce(operator('ss'), J, bra1, ket1, bra2, ket2)
    A, _ = pair_factors(bra2, ket2)
    Ap, _ = pair_factors(bra1, ket1)
    cands = []
    if J >= 1 and (J + A) * (J + Ap) != 0:
        cands.append(smul(red.get((0, 0, J - 1, 0, 0), {}), {1: Fraction(J, (J + A) * (J + Ap))}))
    if (J + 1 - A) * (J + 1 - Ap) != 0:
        cands.append(smul(red.get((0, 0, J + 1, 0, 0), {}), {1: Fraction(J + 1, (J + 1 - A) * (J + 1 - Ap))}))
    for k in red:
        assert k in ((0, 0, J - 1, 0, 0), (0, 0, J + 1, 0, 0)), ('central spin-spin structure', k)
    if not cands:
        return None
    assert all(c == cands[0] for c in cands) and cands[0], ('normalisation', J, bra1, ket1, bra2, ket2)
    return cands[0]


def _inverse(s):
    (n, c), = s.items()
    return {n: 1 / (c * n)}


@lru_cache(maxsize=None)
def _generic_pair(J):
    """A pair with J + A and J + 1 - A both non-zero."""
    for l1 in range(0, J + 4):
        for l2 in range(0, J + 4):
            for j1 in (2 * l1 - 1, 2 * l1 + 1):
                for j2 in (2 * l2 - 1, 2 * l2 + 1):
                    if j1 > 0 and j2 > 0 and (l1 + l2 + J) % 2 and abs(j1 - j2) <= 2 * J <= j1 + j2:
                        A, _ = pair_factors((l1, j1), (l2, j2))
                        if (J + A) * (J + 1 - A) != 0:
                            return (l1, j1), (l2, j2)
    raise AssertionError(J)


def normalisation(J, bra1, ket1, bra2, ket2):
    """The factor N of the kernel normalisation: V sigma1.sigma2 has, in the
    plain structures of orders J-1 and J+1, the coefficients
    N (J+A)(J+A')/J and N (J+1-A)(J+1-A')/(J+1) (the central slots 12, 13 and
    23, 24 of the kernel for a unit spin-dependent strength), A the target and
    A' the projectile pair factor; both are checked where both are non-zero.
    N is a product of one factor per pair: where neither order fixes it
    (J + A and J + 1 - A' zero, or the reverse) it is formed from the pairs
    with a generic pair (A0 with J + A0 and J + 1 - A0 non-zero) on the
    other side, N(p, t) = N(p, t0) N(p0, t) / N(p0, t0)."""
    N = _direct_normalisation(J, bra1, ket1, bra2, ket2)
    if N is not None:
        return N
    p0 = t0 = _generic_pair(J)
    return smul(smul(_direct_normalisation(J, bra1, ket1, *t0), _direct_normalisation(J, *p0, bra2, ket2)),
                _inverse(_direct_normalisation(J, *p0, *t0)))


def entries(name, J, bra1, ket1, bra2, ket2):
    """Coefficients {(d', A4, nu, A6, d): Fraction} of the operator in the
    kernel normalisation (unit strength of Q1 for 'l2', of Q3 for 'ssl2',
    of Q2 for 'q2')."""
    inv = _inverse(normalisation(J, bra1, ket1, bra2, ket2))
    red = reduce(operator(name), J, bra1, ket1, bra2, ket2)
    out = {k: rational(smul(v, inv)) for k, v in red.items()}
    return {k: v for k, v in out.items() if v != 0}


def selfcheck():
    """L**2 from the components of L equals the normal-ordered 4 L**2 / 4 of
    quadratic_reduction.py (same structures, both parities)."""
    for J, b1, k1, b2, k2 in [(2, (2, 5), (1, 3), (1, 3), (0, 1)), (1, (1, 3), (2, 3), (2, 5), (1, 1)),
                              (2, (3, 7), (1, 3), (2, 5), (1, 1))]:
        a = reduce(operator('l2'), J, b1, k1, b2, k2)
        b = reduce(op_l2_from_L(), J, b1, k1, b2, k2)
        assert a == b, (J, b1, k1, b2, k2)
    # The same operators from the independent construction of
    # quadratic_engine.py (L from its own normal ordering, other contraction
    # order), exactly, for unnatural-parity cases with orders down to J - 3.
    import quadratic_engine as qe
    for J, b1, k1, b2, k2 in [(3, (2, 5), (2, 3), (3, 5), (1, 3)), (2, (1, 3), (2, 5), (3, 7), (2, 5)),
                              (0, (1, 1), (0, 1), (2, 3), (1, 3))]:
        for mine, theirs in (('q2', 'Q2'), ('ssl2', 'SSL2'), ('ss', 'SS'), ('l2', 'L2')):
            other = {k: v.v for k, v in qe.raw(J, b1, k1, b2, k2, theirs, exact=True).items() if v.v}
            assert other == reduce(operator(mine), J, b1, k1, b2, k2), (mine, J, b1, k1, b2, k2)
    # The normalisation is a product of one factor per pair.
    J = 3
    p0 = _generic_pair(J)
    for p, t in [(((2, 5), (2, 3)), ((3, 5), (1, 3))), (((1, 3), (3, 5)), ((4, 9), (2, 5)))]:
        direct = _direct_normalisation(J, *p, *t)
        assert direct == smul(smul(_direct_normalisation(J, *p, *p0), _direct_normalisation(J, *p0, *t)),
                              _inverse(_direct_normalisation(J, *p0, *p0))), (p, t)


if __name__ == '__main__':
    import time
    selfcheck()
    t = time.time()
    print(entries(sys.argv[1], *[eval(a) for a in sys.argv[2:]]), time.time() - t)
