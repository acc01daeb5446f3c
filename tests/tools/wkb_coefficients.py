#!/usr/bin/env python3
"""Exact coefficients of the higher WKB corrections of the Coulomb functions
under the barrier (eta > 0, x = rho/(2 eta) < 1, y = (1 - x)/x).

With lambda = 2 eta the L = 0 equation reads u'' = lambda^2 y(x) u in x. The
logarithmic derivative w = u'/u = sum_n lambda^(1-n) W_n obeys
    W_0 = sqrt(y),  2 W_0 W_n = -W_(n-1)' - sum_(j=1)^(n-1) W_j W_(n-j).
The even orders make the phase T, the odd orders the log-amplitude Lambda.
With m = 1/(lambda y^(3/2)) and r = m^2 the phase corrections are
    integral W_2 / lambda   = m B1(y)
    integral W_4 / lambda^3 = m r B2(y)
    integral W_6 / lambda^5 = -m r^2 PQ(y),   PQ(y) = sum P_k y^(10-k)
    integral W_8 / lambda^7 = -m r^3 PX(y),   PX(y) = sum X_k y^(14-k)
(no integration constant fits the half-integer powers), and the derivative
dT/dx = lambda sqrt(y) + (m/(y x^4)) (AL + AN D + PD(x) D^2 + PE(x) D^3) with
D = r/x^4, PD(x) = D_0 - D_1 x + D_2 x^2 - D_3 x^3 + D_4 x^4 - D_5 x^5 and
PE(x) = E_0 - E_1 x + E_2 x^2 - E_3 x^3 + E_4 x^4 - E_5 x^5 - E_6 x^6 - E_7 x^7.

Prints the P_k, X_k, D_k, E_k as exact rationals and decimals; the FCOU test
compares the stored tables with these rationals.

Usage: python3 tests/tools/wkb_coefficients.py   (about a minute)
"""
import sympy as sp

Y = sp.symbols("y", positive=True)
X = 1 / (1 + Y)  # x as a function of y


def ddx(f):
    # d/dx = (dy/dx) d/dy with dy/dx = -1/x^2 = -(1 + y)^2
    return sp.diff(f, Y) * (-(1 + Y) ** 2)


def wkb_orders(nmax):
    W = [sp.sqrt(Y)]
    for n in range(1, nmax + 1):
        s = -ddx(W[n - 1]) - sum(W[j] * W[n - j] for j in range(1, n))
        W.append(sp.simplify(s / (2 * W[0])))
    return W


def phase_polynomial(W_n, power, degree):
    """Coefficients c_k (leading first) with d/dx[-y^power sum c_k y^(deg-k)] = W_n."""
    c = sp.symbols("c0:%d" % (degree + 1))
    poly = sum(c[k] * Y ** (degree - k) for k in range(degree + 1))
    residual = sp.together(sp.simplify(ddx(-(Y**power) * poly) - W_n))
    z = sp.symbols("z", positive=True)
    numerator = sp.expand(sp.numer(residual).subs(Y, z**2))
    sol = sp.solve(sp.Poly(numerator, z).coeffs(), c, dict=True)[0]
    return [sol[ck] for ck in c]


def derivative_polynomial(W_n, order, signs):
    """Coefficients of the x-polynomial in dT/dx at lambda^-order, with the
    stored sign pattern (coefficient k multiplies signs[k] * x^k)."""
    xs = sp.symbols("x", positive=True)
    yx = (1 - xs) / xs
    # term = y^(-5/2) x^(-4) * poly(x) * (y^(-3) x^(-4))^((order-1)/2)
    p = (order - 1) // 2
    poly = sp.simplify(W_n.subs(Y, yx) * yx ** sp.Rational(5, 2) * xs**4 * (yx**3 * xs**4) ** p)
    poly = sp.Poly(sp.expand(sp.simplify(poly)), xs)
    return [poly.coeff_monomial(xs**k) * signs[k] for k in range(len(signs))]


def main():
    W = wkb_orders(8)
    tables = {
        "P": phase_polynomial(W[6], sp.Rational(-15, 2), 10),
        "X": phase_polynomial(W[8], sp.Rational(-21, 2), 14),
        "D": derivative_polynomial(W[6], 5, [1, -1, 1, -1, 1, -1]),
        "E": derivative_polynomial(W[8], 7, [1, -1, 1, -1, 1, -1, -1, -1]),
    }
    for name, coef in tables.items():
        for k, v in enumerate(coef):
            print("%s %2d %s %s" % (name, k, sp.nsimplify(v), sp.N(v, 20)))


if __name__ == "__main__":
    main()
