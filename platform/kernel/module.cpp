// Modules: the program's own, whose entry table comes from its module
// definition, and the optional pen extensions, which are absent unless a
// test installs a stand-in for them.
#include "kernel/kernel_internal.h"

namespace kernel {
namespace {
constexpr HMODULE kPenModule = 0x2B16;
FARPROC g_register_pen_app = nullptr;

// Exported names are compared without regard to case, as the loader
// stores them upper-cased.
FARPROC find_export(const ModuleExport* table, std::size_t count, LPCSTR proc)
{
    for (std::size_t i = 0; i < count; ++i) {
        const ModuleExport& e = table[i];
        bool hit = IS_INTRESOURCE(proc) ? e.ordinal == static_cast<uint16_t>(reinterpret_cast<uintptr_t>(proc))
                                        : lstrcmpi(e.name, proc) == 0;
        if (hit)
            return e.proc;
    }
    return nullptr;
}
}  // namespace

HMODULE pen_module()
{
    return g_register_pen_app ? kPenModule : 0;
}

namespace {
Module g_module;
const ModuleDefinition kNoModule = {"", "", 0, 0, nullptr, 0};
}  // namespace

void load_module(const Module& m)
{
    g_module = m;
}

const Module& loaded_module()
{
    return g_module;
}

const ModuleDefinition& module_definition()
{
    return g_module.definition ? *g_module.definition : kNoModule;
}

void install_pen_standin(FARPROC registerPenApp)
{
    g_register_pen_app = registerPenApp;
}
}  // namespace kernel

HMODULE WINAPI GetModuleHandle(LPCSTR lpszModuleName)
{
    using namespace kernel;
    if (!lpszModuleName || IS_INTRESOURCE(lpszModuleName))
        return 0;
    if (lstrcmpi(lpszModuleName, module_definition().name) == 0)
        return task_module();
    return 0;
}

FARPROC WINAPI GetProcAddress(HINSTANCE hModule, LPCSTR lpszProcName)
{
    using namespace kernel;
    if (!hModule || !lpszProcName)
        return nullptr;
    // An instance handle stands for its module.
    if (hModule == task_instance() || hModule == task_module())
        return find_export(module_definition().exports, module_definition().export_count, lpszProcName);
    if (hModule == pen_module()) {
        // The stand-in is reached by name only: ordinal 0 matches no lookup.
        const ModuleExport pen[] = {{0, "RegisterPenApp", g_register_pen_app}};
        return find_export(pen, 1, lpszProcName);
    }
    return nullptr;
}
