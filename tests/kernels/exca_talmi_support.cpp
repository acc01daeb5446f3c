// The two-body matrix elements by the Talmi-Moshinsky transformation that the
// direct-transition tests use, compiled into this test program too: the
// exchange amplitudes are checked against the same independent reference.
#include "tests/transition/talmi_support.cpp"  // NOLINT(bugprone-suspicious-include)
