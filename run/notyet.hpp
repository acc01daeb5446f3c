// Stop of a calculation that reaches a stage this build cannot compute yet.
#pragma once

#include <string_view>

namespace korv {

// Prints " *** <what> CANNOT BE COMPUTED YET ***" and stops the job (the detected-failure status).
[[noreturn]] void not_yet(std::string_view what);

}  // namespace korv
