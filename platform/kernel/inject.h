// Failure injection: a test arms a fault, and the next call of that operation
// (or the one after `skip` successful calls) fails as the platform would fail
// it.  The code under test never asks whether it runs in a test; the guarded
// operations simply consult this table.
#pragma once

namespace kernel {
enum class Fault {
    CreatePolygonRgn,
    CreateEllipticRgn,
    CreateRectRgn,
    SelectRegion,  // SelectObject of a region into a DC
    PaintRgn,
    CreatePalette,
    CreateSolidBrush,
    SetTimer,
    LocalAlloc,
    GlobalAlloc,
    PageLock,  // mlock refuses, as past RLIMIT_MEMLOCK without the privilege to lock more
    MakeProcInstance,
    CreateDialog,  // the dialog window of DialogBox cannot be made
    RegisterWindowMessage,
    RegisterClass,
    CreateWindow,
    WinHelp,
    ProfileRename,       // the replacing rename of a profile write
    ProfileOpen,         // opening a profile file, as a process out of descriptors (EMFILE)
    ProfileRead,         // reading an opened profile file, as a failing disk (EIO)
    ProfileUnnamedTemp,  // the file system offers no unnamed temporary files (O_TMPFILE)
    TextLibraries,       // FreeType or fontconfig cannot be loaded, as when a package is missing
    Count
};
void inject_fault(Fault f, int skip = 0);  // fail once, after `skip` successes
void clear_faults();
bool should_fail(Fault f);  // consumes an armed fault
}  // namespace kernel
