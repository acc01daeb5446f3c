#!/usr/bin/env python3
"""Exact angular reduction of V(r12) L**2 between two-nucleon product states.

For one multipole order J of the particle-hole transfer, the direct matrix
element of an operator V(r12) O (O built from r1, r2, grad1, grad2, with the
positions left of the gradients) between a projectile pair (w -> v, nucleon 1)
and a target pair (b -> a, nucleon 2) is a sum of radial structures

    int int v(r1) r1**A6 w^(d)(r1) g_nu(r1, r2) r2**A4 a(r2) b^(d')(r2),

u = r R the radial functions, g_nu the Yukawa multipole of order nu
(V = sum_nu (2nu+1) g_nu P_nu(cos theta12)). This module computes the
angular coefficient of every structure exactly, in the normalisation of the
interaction kernels: the coefficient divided by that of the plain order-J
structure of V alone, times 2J+1 (a central force of strength G has the
coefficient (2J+1) G there).

The computation is done in the m-scheme: spherical components of r and grad
act on f(r) Y_lm by the gradient formula, V by its multipole expansion, and
the result is projected on the rank-J particle-hole coupling of each nucleon.
Square roots are carried exactly (numbers are sums c*sqrt(n), n squarefree).
Spins are spectators for the operators handled here (L**2 without spin), so
only orbital angular momenta enter.
"""
from fractions import Fraction
from functools import lru_cache
import itertools
import math



# ---- exact numbers with square roots: {squarefree n: Fraction} ----

def _squarefree(n):
    """n = k**2 * s with s squarefree; returns (k, s)."""
    k, s, p = 1, 1, 2
    m = n
    while p * p <= m:
        while m % (p * p) == 0:
            m //= p * p
            k *= p
        if m % p == 0:
            m //= p
            s *= p
        p += 1
    return k, s * m


def surd_from_square(sign, q):
    """sign * sqrt(q) for a Fraction q >= 0."""
    if q == 0:
        return {}
    num, den = q.numerator, q.denominator
    # sqrt(num/den) = sqrt(num*den)/den
    k, s = _squarefree(num * den)
    return {s: Fraction(sign * k, den)}


def smul(x, y):
    out = {}
    for s, a in x.items():
        for t, b in y.items():
            g = math.gcd(s, t)
            key = (s // g) * (t // g)
            out[key] = out.get(key, Fraction(0)) + a * b * g
    return {k: v for k, v in out.items() if v != 0}


def sadd(x, y, c=Fraction(1)):
    out = dict(x)
    for k, v in y.items():
        out[k] = out.get(k, Fraction(0)) + c * v
    return {k: v for k, v in out.items() if v != 0}


def rational(x):
    if not x:
        return Fraction(0)
    assert set(x) == {1}, x
    return x[1]


@lru_cache(maxsize=None)
def cg(j1, m1, j2, m2, j, m):
    """<j1 m1 j2 m2 | j m> (integer arguments) as an exact surd (Racah's formula)."""
    if abs(m1) > j1 or abs(m2) > j2 or abs(m) > j or m1 + m2 != m:
        return {}
    if j < abs(j1 - j2) or j > j1 + j2:
        return {}
    f = math.factorial
    pre = Fraction((2 * j + 1) * f(j1 + j2 - j) * f(j1 - j2 + j) * f(-j1 + j2 + j), f(j1 + j2 + j + 1))
    pre *= f(j + m) * f(j - m) * f(j1 - m1) * f(j1 + m1) * f(j2 - m2) * f(j2 + m2)
    s = Fraction(0)
    for k in range(0, j1 + j2 - j + 1):
        a = [k, j1 + j2 - j - k, j1 - m1 - k, j2 + m2 - k, j - j2 + m1 + k, j - j1 - m2 + k]
        if min(a) < 0:
            continue
        den = 1
        for x in a:
            den *= f(x)
        s += Fraction((-1) ** k, den)
    if s == 0:
        return {}
    return surd_from_square(1 if s > 0 else -1, pre * s * s)


# ---- one-nucleon states: {(l, m): {(p, d): surd}} meaning sum r**p u^(d) Y_lm ----
# The ket f(r) Y_lm starts with f = u/r: {(-1, 0): 1}.

def radial_mul_r(rad, k=1):
    return {(p + k, d): c for (p, d), c in rad.items()}


def radial_deriv(rad):
    out = {}
    for (p, d), c in rad.items():
        if p != 0:
            out[(p - 1, d)] = sadd(out.get((p - 1, d), {}), c, Fraction(p))
        out[(p, d + 1)] = sadd(out.get((p, d + 1), {}), c)
    return {k: v for k, v in out.items() if v}


def radial_add(x, y, c):
    """x + c*y, c a surd."""
    out = dict(x)
    for k, v in y.items():
        out[k] = sadd(out.get(k, {}), smul(c, v))
    return {k: v for k, v in out.items() if v}


def state_add(st, key, rad, c):
    st[key] = radial_add(st.get(key, {}), rad, c)
    if not st[key]:
        del st[key]


def apply_C(st, k, q):
    """C^k_q (unnormalised spherical harmonic sqrt(4pi/(2k+1)) Y_kq)."""
    out = {}
    for (l, m), rad in st.items():
        for L in range(abs(l - k), l + k + 1):
            if (l + k + L) % 2:
                continue
            c = smul(smul(cg(l, 0, k, 0, L, 0), cg(l, m, k, q, L, m + q)),
                     surd_from_square(1, Fraction(2 * l + 1, 2 * L + 1)))
            if c:
                state_add(out, (L, m + q), rad, c)
    return out


def apply_r(st, q):
    """Spherical component q of the position vector, r C^1_q."""
    return {key: radial_mul_r(rad) for key, rad in apply_C(st, 1, q).items()}


def apply_grad(st, q):
    """Spherical component q of the gradient (gradient formula)."""
    out = {}
    for (l, m), rad in st.items():
        d = radial_deriv(rad)
        # L = l + 1: sqrt(l+1)/sqrt(2l+3) (f' - l f/r)
        c = smul(cg(l, m, 1, q, l + 1, m + q), surd_from_square(1, Fraction(l + 1, 2 * l + 3)))
        if c:
            f = radial_add(d, radial_mul_r(rad, -1), {1: Fraction(-l)})
            state_add(out, (l + 1, m + q), f, c)
        if l >= 1:
            # L = l - 1: -sqrt(l)/sqrt(2l-1) (f' + (l+1) f/r)
            c = smul(cg(l, m, 1, q, l - 1, m + q), surd_from_square(-1, Fraction(l, 2 * l - 1)))
            if c:
                f = radial_add(d, radial_mul_r(rad, -1), {1: Fraction(l + 1)})
                state_add(out, (l - 1, m + q), f, c)
    return out


def ket(l, m):
    return {(l, m): {(-1, 0): {1: Fraction(1)}}}


def apply_string(st, factors):
    """factors: list of ('r', q) / ('g', q) applied right to left."""
    for kind, q in reversed(factors):
        st = apply_r(st, q) if kind == 'r' else apply_grad(st, q)
    return st


# ---- two-nucleon operators ----
# An operator is a list of terms (coef, f1, f2): f1, f2 factor strings of
# nucleons 1 and 2 (positions left of gradients), coef a Fraction including
# the (-1)**q of the spherical scalar products.

def _vec(kind_sign):
    """The vector r1 - r2 (kind 'r') or grad1 - grad2 (kind 'g') as a list
    of (sign, nucleon, kind)."""
    kind = kind_sign
    return [(1, 1, kind), (-1, 2, kind)]


def operator_4L2():
    """4 L**2 = -r**2 grad**2 + r_i r_j grad_i grad_j + 4 r.grad, with
    r = r1 - r2, grad = grad1 - grad2 (normal ordered)."""
    terms = []

    def add(coef, vecs, pairs):
        # vecs: list of kinds in operator order; pairs: index pairs contracted
        nq = len(pairs)
        for qs in itertools.product((-1, 0, 1), repeat=nq):
            comps = [None] * len(vecs)
            phase = 1
            for (i, j), q in zip(pairs, qs):
                comps[i] = q
                comps[j] = -q
                phase *= (-1) ** (q % 2)
            for choice in itertools.product((0, 1), repeat=len(vecs)):
                sign = 1
                f = {1: [], 2: []}
                for n, kind in enumerate(vecs):
                    s, nuc, _ = _vec(kind)[choice[n]]
                    sign *= s
                    f[nuc].append((kind, comps[n]))
                # normal order inside one nucleon: positions left of gradients
                # (they are already, every operator string is r... g...)
                terms.append((Fraction(coef * sign * phase), tuple(f[1]), tuple(f[2])))

    # -(r.r)(g.g): factors r r g g, pairs (0,1), (2,3)
    add(-1, ['r', 'r', 'g', 'g'], [(0, 1), (2, 3)])
    # r_i r_j g_i g_j: pairs (0,2), (1,3)
    add(1, ['r', 'r', 'g', 'g'], [(0, 2), (1, 3)])
    # 4 r.g
    add(4, ['r', 'g'], [(0, 1)])
    return terms


@lru_cache(maxsize=None)
def _acted(l, m, factors):
    return apply_string(ket(l, m), factors)


@lru_cache(maxsize=None)
def side(l_bra, l_ket, J, M, factors, nu, mu):
    """One nucleon projected on the rank-J coupling: sum over m_ket of
    <l_ket m_ket J M | l_bra m_ket+M> times the Y_(l_bra, m_ket+M) component of
    C^nu_mu (factors) f Y_(l_ket m_ket); a radial dict {(p, d): surd}."""
    out = {}
    for mk in range(-l_ket, l_ket + 1):
        w = cg(l_ket, mk, J, M, l_bra, mk + M)
        if not w:
            continue
        st = apply_C(_acted(l_ket, mk, factors), nu, mu)
        rad = st.get((l_bra, mk + M))
        if rad:
            out = radial_add(out, rad, w)
    return out


def reduce(op, J, lv, la, lw, lb):
    """Projected coefficients {(dp, A4, nu, A6, d): surd} of V O for the order
    J (one projection M = 0 of the coupling: by rotational invariance every M
    gives the same), for the orbital momenta lv (projectile bra), lw
    (projectile ket), la (target bra), lb (target ket). Each nucleon's factor
    string has rank 2 at most, so only the multipoles J-2 .. J+2 enter."""
    acc = {}
    for coef, f1, f2 in op:
        for nu in range(max(0, J - 2), J + 3):
            for mu in range(-nu, nu + 1):
                s1 = side(lv, lw, J, 0, f1, nu, mu)
                if not s1:
                    continue
                s2 = side(la, lb, J, 0, f2, nu, -mu)
                if not s2:
                    continue
                c = {1: coef * (2 * nu + 1) * (-1) ** (mu % 2)}
                for (p1, d1), c1 in s1.items():
                    for (p2, d2), c2 in s2.items():
                        key = (d2, p2 + 1, nu, p1 + 1, d1)
                        acc[key] = sadd(acc.get(key, {}), smul(c, smul(c1, c2)))
    return {k: v for k, v in acc.items() if v}


def reference(J, lv, la, lw, lb):
    """Projection of V alone on the plain order-J structure."""
    r = reduce([(Fraction(1), (), ())], J, lv, la, lw, lb)
    return r.get((0, 0, J, 0, 0), {})


def l2_entries(J, lv, la, lw, lb):
    """Coefficients of V L**2 in the kernel normalisation."""
    ref = reference(J, lv, la, lw, lb)
    assert len(ref) == 1
    (s, c), = ref.items()
    inv = {s: 1 / (c * s)}  # 1 / (c sqrt(s)) = sqrt(s) / (c s)
    red = reduce(operator_4L2(), J, lv, la, lw, lb)
    out = {k: Fraction(2 * J + 1, 4) * rational(smul(v, inv)) for k, v in red.items()}
    return {k: v for k, v in out.items() if v != 0}


def selfcheck():
    """Single-nucleon identities of the representation: r.grad (f Y) = r f' Y,
    grad.grad (f Y) = (f'' + 2f'/r - l(l+1) f/r**2) Y, r.r (f Y) = r**2 f Y,
    with f = u/r written in u, u', u''."""
    def dot(st, a, b):
        out = {}
        for q in (-1, 0, 1):
            for key, rad in apply_string(st, [(a, q), (b, -q)]).items():
                out[key] = radial_add(out.get(key, {}), rad, {1: Fraction((-1) ** (q % 2))})
        return {k: {kk: rational(c) for kk, c in v.items()} for k, v in out.items() if v}
    one = Fraction(1)
    for l in range(0, 5):
        for m in range(-l, l + 1):
            st = ket(l, m)
            assert dot(st, 'r', 'g') == {(l, m): {(0, 1): one, (-1, 0): -one}}
            # f'' + 2f'/r - l(l+1)f/r**2 = u''/r - l(l+1) u/r**3
            want = {(-1, 2): one}
            if l:
                want[(-3, 0)] = Fraction(-l * (l + 1))
            assert dot(st, 'g', 'g') == {(l, m): want}
            assert dot(st, 'r', 'r') == {(l, m): {(1, 0): one}}


if __name__ == '__main__':
    import sys
    J, lv, la, lw, lb = map(int, sys.argv[1:6])
    e = l2_entries(J, lv, la, lw, lb)
    for k in sorted(e):
        print(k, e[k])


# ---- nucleons with spin: |(l 1/2) j m>, for the spin-dependent combinations ----
# (doubled projections and j; a state is {ms2: orbital state}).

@lru_cache(maxsize=None)
def cg2(j1, m1, j2, m2, j, m):
    """<j1/2 m1/2 j2/2 m2/2 | j/2 m/2> with doubled arguments, an exact surd."""
    if m1 + m2 != m or abs(m1) > j1 or abs(m2) > j2 or abs(m) > j:
        return {}
    if (j1 + m1) % 2 or (j2 + m2) % 2 or (j + m) % 2 or (j1 + j2 + j) % 2:
        return {}
    if j < abs(j1 - j2) or j > j1 + j2:
        return {}
    f = lambda n2: math.factorial(n2 // 2)
    pre = Fraction((j + 1) * f(j1 + j2 - j) * f(j1 - j2 + j) * f(-j1 + j2 + j), f(j1 + j2 + j + 2))
    pre *= f(j + m) * f(j - m) * f(j1 - m1) * f(j1 + m1) * f(j2 - m2) * f(j2 + m2)
    s = Fraction(0)
    for k in range(0, (j1 + j2 - j) // 2 + 1):
        a = [2 * k, j1 + j2 - j - 2 * k, j1 - m1 - 2 * k, j2 + m2 - 2 * k, j - j2 + m1 + 2 * k,
             j - j1 - m2 + 2 * k]
        if min(a) < 0:
            continue
        den = 1
        for v in a:
            den *= f(v)
        s += Fraction((-1) ** k, den)
    if s == 0:
        return {}
    return surd_from_square(1 if s > 0 else -1, pre * s * s)


def _spin_apply(st, q):
    """sigma_q on the spin: sqrt(3) <1/2 ms 1 q | 1/2 ms+q>."""
    out = {}
    for ms2, orb in st.items():
        c = smul(cg2(1, ms2, 2, 2 * q, 1, ms2 + 2 * q), {3: Fraction(1)})
        if c:
            tgt = out.setdefault(ms2 + 2 * q, {})
            for key, rad in orb.items():
                state_add(tgt, key, rad, c)
    return out


@lru_cache(maxsize=None)
def side_spin(l_bra, j2_bra, l_ket, j2_ket, J, factors, nu, mu, qs):
    """As side(), for |(l 1/2) j m> states, with sigma_qs after the orbital
    operator when qs is not None; M = 0 projection."""
    out = {}
    for mk2 in range(-j2_ket, j2_ket + 1, 2):
        w = cg2(j2_ket, mk2, 2 * J, 0, j2_bra, mk2)
        if not w:
            continue
        st = {}
        for ms2 in (-1, 1):
            c = cg2(2 * l_ket, mk2 - ms2, 1, ms2, j2_ket, mk2)
            if c and abs(mk2 - ms2) <= 2 * l_ket:
                orb = apply_C(_acted(l_ket, (mk2 - ms2) // 2, factors), nu, mu)
                tgt = st.setdefault(ms2, {})
                for key, rad in orb.items():
                    state_add(tgt, key, rad, c)
        if qs is not None:
            st = _spin_apply(st, qs)
        for ms2, orb in st.items():
            ml2 = mk2 - ms2
            c = cg2(2 * l_bra, ml2, 1, ms2, j2_bra, mk2)
            if not c or ml2 % 2:
                continue
            rad = orb.get((l_bra, ml2 // 2))
            if rad:
                out = radial_add(out, rad, smul(w, c))
    return out


def reduce_spin(op, J, bra1, ket1, bra2, ket2, spin):
    """reduce() for (l, 2j) states; spin: the operator is sigma1.sigma2 times op."""
    acc = {}
    qss = (-1, 0, 1) if spin else (None,)
    for coef, f1, f2 in op:
        for nu in range(max(0, J - 2), J + 3):
            for mu in range(-nu, nu + 1):
                for qs in qss:
                    s1 = side_spin(bra1[0], bra1[1], ket1[0], ket1[1], J, f1, nu, mu, qs)
                    if not s1:
                        continue
                    s2 = side_spin(bra2[0], bra2[1], ket2[0], ket2[1], J, f2, nu, -mu,
                                   None if qs is None else -qs)
                    if not s2:
                        continue
                    ph = (-1) ** (mu % 2) * ((-1) ** (qs % 2) if qs is not None else 1)
                    c = {1: coef * (2 * nu + 1) * ph}
                    for (p1, d1), c1 in s1.items():
                        for (p2, d2), c2 in s2.items():
                            key = (d2, p2 + 1, nu, p1 + 1, d1)
                            acc[key] = sadd(acc.get(key, {}), smul(c, smul(c1, c2)))
    return {k: v for k, v in acc.items() if v}


def spin_entries(op, J, bra1, ket1, bra2, ket2, spin, scale=Fraction(1)):
    """Coefficients of V (sigma1.sigma2) op in the kernel normalisation."""
    ref = reduce_spin([(Fraction(1), (), ())], J, bra1, ket1, bra2, ket2, False).get((0, 0, J, 0, 0), {})
    assert len(ref) == 1
    (s, c), = ref.items()
    inv = {s: 1 / (c * s)}
    red = reduce_spin(op, J, bra1, ket1, bra2, ket2, spin)
    out = {k: Fraction(2 * J + 1) * scale * rational(smul(v, inv)) for k, v in red.items()}
    return {k: v for k, v in out.items() if v != 0}


def spin_selfcheck():
    """The nucleons with spin against two known results: V sigma1.sigma2 has,
    in the plain order-J structure, the coefficient -(2J+1) A A'/(J(J+1))
    (target and projectile pair factors; the central slot 14 of the
    kernel with the spin-dependent strength), and L**2 without sigma gives
    what the orbital reduction gives."""
    def kappa(l, j2):
        return l if j2 == 2 * l - 1 else -(l + 1)

    def pair_A(bra, ket):
        return kappa(*bra) - kappa(*ket)

    for J, b1, k1, b2, k2 in [(2, (2, 5), (0, 1), (1, 1), (1, 3)), (2, (3, 5), (1, 3), (2, 3), (2, 5)),
                              (1, (1, 3), (0, 1), (2, 5), (1, 3))]:
        e = spin_entries([(Fraction(1), (), ())], J, b1, k1, b2, k2, True)
        want = Fraction(-(2 * J + 1) * pair_A(b1, k1) * pair_A(b2, k2), J * (J + 1))
        assert e.get((0, 0, J, 0, 0), Fraction(0)) == want, (J, b1, k1, b2, k2)
        assert spin_entries(operator_4L2(), J, b1, k1, b2, k2, False, Fraction(1, 4)) == \
            l2_entries(J, b1[0], b2[0], k1[0], k2[0])
