// The far arena: memory below 2 GiB for records whose address travels in a
// 32-bit lParam (message records handed to hooks, CREATESTRUCTs, text that
// WM_SETTEXT and WM_GETTEXT carry).  It lives in the executable's static data,
// which the non-PIE link keeps in the low address space.
#pragma once
#include <cstddef>
#include "windows.h"

namespace kernel {
// Returns zeroed memory below 2 GiB, or nullptr when the arena is exhausted.
void* far_alloc(std::size_t bytes);
void far_free(void* p);
// Packs a pointer into an lParam; the pointer must come from the far arena or
// from static data.  Returns 0 for a pointer that does not fit.
LPARAM far_lparam(const void* p);
template <class T> inline T* far_ptr(LPARAM l)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(static_cast<uint32_t>(l)));
}

// A far record that frees itself when the code that hands it over returns,
// whichever way it returns.  Empty (get() is nullptr) when the arena is
// exhausted.
template <class T> class FarBlock {
public:
    explicit FarBlock(std::size_t count = 1) : p_(static_cast<T*>(far_alloc(sizeof(T) * count))) { }
    ~FarBlock() { far_free(p_); }
    FarBlock(const FarBlock&) = delete;
    FarBlock& operator=(const FarBlock&) = delete;
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    LPARAM lparam() const { return far_lparam(p_); }

private:
    T* p_;
};
}  // namespace kernel
