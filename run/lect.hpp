// The deck reader: title card, control words, option card 2, section cards,
// and the end of input of one calculation.
//
// Logical run options LO(1..39), by index:
//   1-7   section k must still be read before any later section
//   8     sum over several J transfers            (card 2, column 1)
//   9     relativistic kinematics                 (card 2, column 2)
//   10    Coulomb corrections                     (card 2, column 3)
//   11    non-locality corrections                (card 2, column 4)
//   12    recoil corrections for the bound states (card 2, column 5)
//   13    print storage allocation                (card 2, column 6)
//   14    do not print the direct form factors    (card 2, column 7)
//   15    BCS occupation amplitudes               (section 1)
//   16    Coulomb interaction between nucleons    (section 2)
//   17    direct term only                        (section 3)
//   18    last J of a summation over J            (section 6 with LO(8))
//   19    a storage check failed
//   20    natural-parity excitation               (section 6)
//   21    not (LO(10) and J <= 4 and natural parity)
//   22    the exchange term is being computed
//   23    a zero-range slot is present            (section 2)
//   24    LO(29) and LO(30)                       (end of input)
//   25    (L.S)**2-L**2 instead of (L.S)**2       (section 2)
//   26    macroscopic form factors                (section 6)
//   27    set by the excited-state reader
//   28    independent spin-orbit form factors     (section 6)
//   29    all interaction components real and density independent (section 2)
//   30    set by the excited-state reader
//   31    natural parity in use by the kernels
//   32    section 5 reads only the excitation energy
//   33    print elastic phase shifts              (sections 4, 5)
//   34    print potentials                        (sections 4, 5)
//   35    print results of elastic scattering     (sections 4, 5)
//   36    potential given by points or by a sum of form factors
//   37    potential computed from the two-body interaction
//   38,39 LO(36), LO(37) as read with section 4
#pragma once

#include "run/state.hpp"

namespace korv {

// Reads the input of one calculation and returns after its end of input
// (section 7). Stops the job at a "FIN " title card.
void LECT(Job& job);

// The sections as the deck reader processes them after their section card.
void read_section1(Job& job);
void read_section2(Job& job);
void read_section3(Job& job);
void read_section45(Job& job, int ICH);
void read_section6(Job& job);
void end_of_input(Job& job);

// The two work regions of the potential folded from the interaction (IPW, 68
// words per point, and IPW2, the multipoles), placed above everything in use
// after the wave regions of the channel have been laid out.
void place_folded_work(Job& job);

}  // namespace korv
