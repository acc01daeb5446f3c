// korv91: nucleon-nucleus elastic and inelastic scattering. Reads a deck of
// card images (a file, or standard input) and writes the listing on standard
// output; korv91 --help lists the options.
#include "app/cli.hpp"

int main(int argc, char** argv) { return korv::app::korv91_main(argc, argv); }
