#!/usr/bin/env bash
# Prints the deck of p + 16O elastic scattering at 30 MeV with the optical
# potential folded from an M3Y-type force, knock-on exchange kernels included:
#   p16o_folded.sh INM H JMAX JMX KMY
# (INM grid points of H fm, JMAX values of j + 1/2, 2 JMAX partial waves per
# channel, JMX exchange multipoles: 20 lets the exchange go on up to l = 17,
# until it no longer changes the waves by more than EPSX = 10^-KMY; KMY = 0
# takes the default 6). The cost is dominated by the exchange solution of
# every partial wave, of order INM^3.
set -euo pipefail
INM=${1:-300} H=${2:-0.1} JMAX=${3:-15} JMX=${4:-20} KMY=${5:-0}
printf 'P + 16O AT 30 MEV: POTENTIAL FOLDED FROM AN M3Y-TYPE FORCE, WITH EXCHANGE\n\n'
printf '    1\n%5d    6    3\n%10s\n\n' "$INM" "$H"
for k in 1 2; do
  for o in "1    0    1" "1    1    1" "1    1   -1"; do
    printf '    %s    1\n   0.55000   1.00000\n' "$o"
  done
done
cat <<'CARDS'
    2
    2    2    1

      0.25
    1    1    1    1    0    0    0    0    0    0    0    0    0    0
       0.4
    1    1    1    1    0    0    0    0    0    0    0    0    0    0
    1    1    1
    -1418.0000000000        0.0000000000
    2    1    1
    11466.0000000000        0.0000000000
    3    1    1
    13967.0000000000        0.0000000000
    4    1    1
    11345.0000000000        0.0000000000
    1    2    1
      950.0000000000        0.0000000000
    2    2    1
    -3556.0000000000        0.0000000000
    3    2    1
    -4594.0000000000        0.0000000000
    4    2    1
    -3000.0000000000        0.0000000000
    3
CARDS
printf '    7%5d%5d    0    0\n' "$JMAX" "$JMX"
cat <<'CARDS'
      20.0     140.0
    0    0    0    0    2    3    2    1
T
    4
TTT T
      16.0   1.00728       8.0      30.0       0.0
      1.25
     TT
    6

       1.0       1.0       0.0
    1    1
-1.4142136   0.00000
    2    2
-2.0000000   0.00000
    3    3
-1.4142136   0.00000
    4    4
-1.4142136   0.00000
    5    5
-2.0000000   0.00000
    6    6
-1.4142136   0.00000
CARDS
printf '    0    0    0%5d\n' "$KMY"
cat <<'CARDS'
    5
T T
      6.13
    6
    0    1    0

       1.0       1.0
    7
FIN
CARDS
