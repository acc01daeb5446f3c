// Fixed coefficient tables of the Coulomb-function family: the power series of
// 1/Gamma(z), the odd zeta values, the Stirling coefficients of ln Gamma and
// psi, and the stored coefficients of the higher WKB corrections.
#pragma once

#include <array>

namespace korv::fcou_tables {

// 1/Gamma(z) = sum_{k=1}^{26} kRecGamma[k-1] * z^k (16-decimal table values;
// the last two are the rounded tail of the tabulated fit).
inline constexpr std::array<double, 26> kRecGamma = {
    1.0,
    0.5772156649015329,
    -0.6558780715202538,
    -0.0420026350340952,
    0.1665386113822915,
    -0.0421977345555443,
    -0.0096219715278770,
    0.0072189432466630,
    -0.0011651675918591,
    -0.0002152416741149,
    0.0001280502823882,
    -0.0000201348547807,
    -0.0000012504934821,
    0.0000011330272320,
    -0.0000002056338417,
    0.0000000061160950,
    0.0000000050020075,
    -0.0000000011812746,
    0.0000000001043427,
    0.0000000000077823,
    -0.0000000000036968,
    0.0000000000005100,
    -0.0000000000000206,
    -0.0000000000000054,
    0.0000000000000014,
    0.0000000000000001,
};

// zeta(2k+1) - 1 for k = 1 .. 13 (element k-1), to double precision
// (zeta(3) = 1.2020569031595942854).
inline constexpr std::array<double, 13> kZetaOddMinusOne = {
    0.2020569031595943,   0.03692775514336993,  0.008349277381922827,
    0.002008392826082214, 0.0004941886041194645, 0.0001227133475784891,
    3.058823630702049e-05, 7.637197637899763e-06, 1.908212716553939e-06,
    4.769329867878064e-07, 1.192199259653111e-07, 2.980350351465228e-08,
    7.450711789835428e-09,
};

// Stirling coefficients B_2k / (2k(2k-1)), k = 1 .. 7: imaginary part of ln Gamma.
inline constexpr std::array<double, 7> kStirlingLnGamma = {
    1.0 / 12.0, -1.0 / 360.0, 1.0 / 1260.0, -1.0 / 1680.0, 1.0 / 1188.0, -691.0 / 360360.0, 1.0 / 156.0,
};

// B_2k / (2k), k = 1 .. 7: asymptotic series of the digamma function.
inline constexpr std::array<double, 7> kStirlingPsi = {
    1.0 / 12.0, -1.0 / 120.0, 1.0 / 252.0, -1.0 / 240.0, 1.0 / 132.0, -691.0 / 32760.0, 1.0 / 12.0,
};

// Stored coefficients of the fourth- and higher-order WKB corrections:
// kP (P_0..P_10) and kX (X_0..X_14) build the phase polynomials PQ and PX,
// kD (D_0..D_5) and kE (E_0..E_7) the derivative polynomials PD, PE, PD', PE'.
// All are rationals with small denominators (tests/tools/wkb_coefficients.py
// derives them); P_10 = 82825/98304.
inline constexpr std::array<double, 11> kP = {
    0.011590576171875, 0.03863525390625, 0.046600341796875, 0.048583984375,
    1.15651448567708,  5.6874755859375,  13.23888288225445, 17.13083224826384,
    12.69003295898436, 5.05523681640625, 0.8425394694010417,
};

inline constexpr std::array<double, 15> kX = {
    0.01851092066083633, 0.0863842964172363, 0.1564757823944092, 0.1430139541625977,
    0.1924622058868408,  8.50080315272013,   72.65429720878595,  305.7942376817972,
    769.9689544836672,   1254.157054424285,  1361.719536066055,  983.1831171035763,
    454.7869927883148,   122.2640538215636,  14.55524450256709,
};

inline constexpr std::array<double, 6> kD = {
    0.0289764404296875, 0.2318115234375, 0.8056640625, 1.6015625, 0.3046875, 5.625,
};

inline constexpr std::array<double, 8> kE = {
    0.0647882223129272, 0.6910743713378906, 3.322952270507811, 9.4830322265625,
    17.696533203125,    34.787109375,       50.203125,         78.75,
};

// Turning-point expansions at rho = 2 eta: kTurnA (a1..a5) and kTurnB (b1..b5).
inline constexpr std::array<double, 5> kTurnA = {
    0.04959570165, 0.008888888889, 0.002455199181, 0.0009108958061, 0.0002534684115,
};
inline constexpr std::array<double, 5> kTurnB = {
    0.1728260369, 0.0003174603174, 0.00358121485, 0.000311782468, 0.0009073966427,
};

}  // namespace korv::fcou_tables
