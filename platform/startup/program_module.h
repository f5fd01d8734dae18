// The program's module as the build makes it: the entry table generated
// from the module definition and the compiled resources.  Startup hands it
// to the kernel, the loader's part, which links nothing of the program.
#pragma once
#include <cstddef>

#include "kernel/kernel_internal.h"

namespace program_module {
extern const kernel::ModuleDefinition definition;
extern const unsigned char resources[];
extern const std::size_t resources_size;

inline kernel::Module module()
{
    return kernel::Module{&definition, resources, resources_size};
}
}  // namespace program_module
