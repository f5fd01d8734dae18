// The tests run the program's code as startup does: with its module loaded
// before anything else.
#include "startup/program_module.h"

namespace {
const bool g_loaded = (kernel::load_module(program_module::module()), true);
}  // namespace
