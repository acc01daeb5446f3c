// The built-in input description, printed for a "DESCRIPTION " title card.
#pragma once

namespace korv {

void print_input_description();

}  // namespace korv
