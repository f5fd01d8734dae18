// gdi's working storage (see scratch.h).
#include "gdi/scratch.h"

namespace gdi {
namespace {
Scratch g_scratch;
}  // namespace

Scratch& scratch()
{
    return g_scratch;
}

void reset_scratch()
{
    g_scratch = Scratch{};
}

}  // namespace gdi
