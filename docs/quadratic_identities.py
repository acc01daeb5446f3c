#!/usr/bin/env python3
"""Exact checks of the operator algebra on which the quadratic spin-orbit and
L**2 coefficient tables rest (docs/quadratic_terms.md), with sympy:

1. (L.S)**2 = L**2/2 - L.S/2 + {sigma1.L, sigma2.L}/4 as a matrix identity on
   orbital spaces l = 1, 2, 3 times the two nucleon spins;
2. the combinations Q1, Q2, Q3 of the (L.S)**2, L**2 S=0 and L**2 S=1
   strengths G5, G6, G7, and the spin-orbit shift G3 -> G3 - G5/2;
3. L**2 = -r**2 grad_r**2 + (r.grad_r)**2 + r.grad_r with r = r1 - r2,
   grad_r = (grad1 - grad2)/2, and the normal-ordered form of its cross
   terms, on a generic function of the six coordinates;
4. the pair factors A, D of both parities as sums and differences of the
   Dirac quantum numbers kappa;
5. the closed-form L**2 entry of the natural-parity order-J fold written in
   the orbital momenta of the pair alone.

Exit status 0 when every check holds, 1 otherwise, 77 when sympy is missing.
"""
import sys

try:
    import sympy as sp
except ImportError:
    print("sympy cannot be imported: identities not checked")
    sys.exit(77)

failures = []


def check(name, ok):
    print(("ok   " if ok else "FAIL ") + name)
    if not ok:
        failures.append(name)


def angular_momentum(l):
    """Matrices Lx, Ly, Lz of orbital l in the basis m = l .. -l."""
    dim = 2 * l + 1
    ms = [l - k for k in range(dim)]
    Lz = sp.diag(*ms)
    Lp = sp.zeros(dim, dim)
    for k in range(1, dim):
        m = ms[k]
        Lp[k - 1, k] = sp.sqrt(l * (l + 1) - m * (m + 1))
    Lm = Lp.T
    Lx = (Lp + Lm) / 2
    Ly = (Lp - Lm) / (2 * sp.I)
    return [Lx, Ly, Lz]


pauli = [sp.Matrix([[0, 1], [1, 0]]), sp.Matrix([[0, -sp.I], [sp.I, 0]]), sp.Matrix([[1, 0], [0, -1]])]
one2 = sp.eye(2)


def kron(*ms):
    out = ms[0]
    for m in ms[1:]:
        out = sp.kronecker_product(out, m)
    return out


G3, G5, G6, G7 = sp.symbols("G3 G5 G6 G7")
for l in (1, 2, 3):
    L = angular_momentum(l)
    oneL = sp.eye(2 * l + 1)
    Lv = [kron(Li, one2, one2) for Li in L]
    s1 = [kron(oneL, p, one2) for p in pauli]
    s2 = [kron(oneL, one2, p) for p in pauli]
    S = [(a + b) / 2 for a, b in zip(s1, s2)]
    dot = lambda u, v: sum((a * b for a, b in zip(u, v)), sp.zeros(*u[0].shape))
    L2 = dot(Lv, Lv)
    LS = dot(Lv, S)
    s1L, s2L = dot(s1, Lv), dot(s2, Lv)
    anti = s1L * s2L + s2L * s1L
    check(f"(L.S)^2 = L^2/2 - L.S/2 + {{s1.L, s2.L}}/4 for l = {l}",
          sp.simplify(LS * LS - (L2 / 2 - LS / 2 + anti / 4)) == sp.zeros(*L2.shape))
    s1s2 = dot(s1, s2)
    one = sp.eye(L2.shape[0])
    P0 = (one - s1s2) / 4
    P1 = (3 * one + s1s2) / 4
    force = G3 * LS + G5 * LS * LS + G6 * L2 * P0 + G7 * L2 * P1
    Q1 = G5 / 2 + G6 / 4 + 3 * G7 / 4
    Q2 = G5 / 2
    Q3 = (G7 - G6) / 4
    reduced = (G3 - G5 / 2) * LS + Q1 * L2 + Q2 * anti / 2 + Q3 * s1s2 * L2
    check(f"G3 L.S + G5 (L.S)^2 + G6 L^2 P(S=0) + G7 L^2 P(S=1) = S3 L.S + Q1 L^2 + Q2 {{s1.L, s2.L}}/2"
          f" + Q3 s1.s2 L^2 for l = {l}",
          sp.expand(force - reduced) == sp.zeros(*L2.shape))
    # (L.S)**2 acts in S = 1 alone: LO(25) reads G5 as (L.S)**2 - L**2 P(S=1).
    check(f"(L.S)^2 P(S=0) = 0 for l = {l}", sp.simplify(LS * LS * P0) == sp.zeros(*L2.shape))

# 3. Relative orbital angular momentum in the coordinates of both nucleons.
x1 = sp.symbols("x1 y1 z1")
x2 = sp.symbols("x2 y2 z2")
f = sp.Function("f")(*x1, *x2)
r = [a - b for a, b in zip(x1, x2)]
grad_r = lambda g: [(sp.diff(g, a) - sp.diff(g, b)) / 2 for a, b in zip(x1, x2)]


def L_component(k, g):
    """(L_k g) with L = -i r x grad_r."""
    i, j = (k + 1) % 3, (k + 2) % 3
    gr = grad_r(g)
    return -sp.I * (r[i] * gr[j] - r[j] * gr[i])


L2f = sum(L_component(k, L_component(k, f)) for k in range(3))
r2 = sum(c * c for c in r)
lap_r = sum(d for d in (sp.diff(sp.diff(f, a) - sp.diff(f, b), a) / 4 - sp.diff(sp.diff(f, a) - sp.diff(f, b), b) / 4
                        for a, b in zip(x1, x2)))
rgrad = lambda g: sum(c * d for c, d in zip(r, grad_r(g)))
check("L^2 = -r^2 grad_r^2 + (r.grad_r)^2 + r.grad_r",
      sp.expand(L2f - (-r2 * lap_r + rgrad(rgrad(f)) + rgrad(f))) == 0)
# (r1.grad2)(r2.grad1) = r1.grad1 + sum_ij r1_i r2_j d2_i d1_j
r1g2 = lambda g: sum(a * sp.diff(g, b) for a, b in zip(x1, x2))
r2g1 = lambda g: sum(b * sp.diff(g, a) for a, b in zip(x1, x2))
E1 = lambda g: sum(a * sp.diff(g, a) for a in x1)
E2 = lambda g: sum(b * sp.diff(g, b) for b in x2)
N12 = sum(x1[i] * x2[j] * sp.diff(f, x2[i], x1[j]) for i in range(3) for j in range(3))
check("(r1.grad2)(r2.grad1) = r1.grad1 + r1_i r2_j d2_i d1_j", sp.expand(r1g2(r2g1(f)) - (E1(f) + N12)) == 0)
check("(r2.grad1)(r1.grad2) = r2.grad2 + r2_i r1_j d1_i d2_j", sp.expand(r2g1(r1g2(f)) - (E2(f) + N12)) == 0)
K = lambda g: r1g2(g) + r2g1(g)
check("[r1.grad1 + r2.grad2, r1.grad2 + r2.grad1] = 0", sp.expand(E1(K(f)) + E2(K(f)) - K(E1(f) + E2(f))) == 0)

# 4. Pair factors: A = sigma_b ((jb + 1/2) + s (ja + 1/2)), D = sigma_b ((jb + 1/2) - s (ja + 1/2)),
# s = sigma_a sigma_b (negated for natural parity), kappa = -sigma (j + 1/2).
ok_nat = ok_unn = True
for la in range(0, 6):
    for sa in (1, -1):
        if la == 0 and sa == -1:
            continue
        for lb in range(0, 6):
            for sb in (1, -1):
                if lb == 0 and sb == -1:
                    continue
                ja2, jb2 = 2 * la + sa, 2 * lb + sb  # 2j
                ka, kb = -sa * sp.Rational(ja2 + 1, 2), -sb * sp.Rational(jb2 + 1, 2)
                for natural in (True, False):
                    s = sa * sb * (-1 if natural else 1)
                    A = sb * (sp.Rational(jb2 + 1, 2) + s * sp.Rational(ja2 + 1, 2))
                    D = sb * (sp.Rational(jb2 + 1, 2) - s * sp.Rational(ja2 + 1, 2))
                    if natural:
                        ok_nat &= A == ka - kb and D == -ka - kb
                    else:
                        ok_unn &= A == -ka - kb and D == ka - kb
                    ok_nat &= ka * (ka + 1) == la * (la + 1) and kb * (kb + 1) == lb * (lb + 1)
check("natural parity: A = kappa_a - kappa_b, D = -kappa_a - kappa_b; l(l+1) = kappa(kappa+1)", ok_nat)
check("unnatural parity: A = -kappa_a - kappa_b, D = kappa_a - kappa_b", ok_unn)

# 5. A spin-independent operator sees the natural-parity pair only through the
# orbital momenta: la(la+1) + lb(lb+1) = (A^2 + D^2)/2 - D and
# la(la+1) - lb(lb+1) = A - A D, so that the closed-form L**2 entry of the
# order-J fold, (2J+1)/16 [A^2 + A - A D - 2D + D^2 - 3J(J+1)
# + (A D + 32 - 43 J(J+1) - A)/((2J-1)(2J+3))], reads
# (2J+1)/16 [3 la(la+1) + lb(lb+1) - 3J(J+1) + (32 - 43 J(J+1) - la(la+1) + lb(lb+1))/((2J-1)(2J+3))].
A, D, Jsym = sp.symbols("A D J")
ka, kb = (A - D) / 2, -(A + D) / 2
la2, lb2 = ka * (ka + 1), kb * (kb + 1)
LJ = Jsym * (Jsym + 1)
check("la(la+1) + lb(lb+1) = (A^2 + D^2)/2 - D", sp.expand(la2 + lb2 - ((A**2 + D**2) / 2 - D)) == 0)
check("la(la+1) - lb(lb+1) = A - A D", sp.expand(la2 - lb2 - (A - A * D)) == 0)
w113 = (2 * Jsym + 1) / 16 * (A**2 + A - A * D - 2 * D + D**2 - 3 * LJ
                              + (A * D + 32 - 43 * LJ - A) / ((2 * Jsym - 1) * (2 * Jsym + 3)))
orbital = (2 * Jsym + 1) / 16 * (3 * la2 + lb2 - 3 * LJ
                                 + (32 - 43 * LJ - la2 + lb2) / ((2 * Jsym - 1) * (2 * Jsym + 3)))
check("the L**2 entry of the order-J fold in orbital momenta", sp.simplify(w113 - orbital) == 0)

sys.exit(1 if failures else 0)
