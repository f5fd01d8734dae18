// A table of 16-bit typed handles, the policy that gdi's objects and user's
// windows, menus, icons and cursors share.
//
// A handle is an index into one table of slots, and every slot carries the
// kind of what it holds: a handle of another kind finds nothing, as does a
// freed one.  New handles are taken round-robin from the table's range, so
// a handle that was freed stays invalid for as long as possible and a stale
// handle fails instead of reaching a newer object.  The table does not own
// what its slots point at; each kind's owner frees its objects.
//
// A permanent entry (a stock object, a shared resource) counts apart from
// the live ones, so that tests can see objects leak.
#pragma once
#include <cstdint>
#include <vector>

namespace kernel {

template <class Kind> class HandleTable {
public:
    // Handles run from `first` to `last`, both included.  Kind{} is the kind
    // of an empty slot.
    constexpr HandleTable(uint16_t first, uint16_t last) : first_(first), last_(last), next_(first) { }

    // A new handle for `p`; 0 when every handle of the range is taken.
    uint16_t add(Kind kind, void* p, bool permanent = false)
    {
        if (slots_.empty())
            slots_.resize(static_cast<size_t>(last_) + 1);
        const uint32_t range = static_cast<uint32_t>(last_ - first_) + 1;
        for (uint32_t tries = 0; tries < range; ++tries) {
            const uint16_t h = next_;
            next_ = next_ >= last_ ? first_ : static_cast<uint16_t>(next_ + 1);
            Slot& s = slots_[h];
            if (s.kind != Kind{})
                continue;
            s = Slot{p, kind, permanent};
            if (!permanent)
                ++live_;
            return h;
        }
        return 0;
    }

    // What `h` holds if it is of that kind, else nullptr.
    void* get(uint32_t h, Kind kind) const
    {
        if (h < first_ || h > last_ || h >= slots_.size() || kind == Kind{})
            return nullptr;
        const Slot& s = slots_[h];
        return s.kind == kind ? s.p : nullptr;
    }
    Kind kind(uint32_t h) const { return h >= first_ && h <= last_ && h < slots_.size() ? slots_[h].kind : Kind{}; }
    bool permanent(uint32_t h) const { return kind(h) != Kind{} && slots_[h].permanent; }

    // Frees the handle (not the object); nothing for an empty one.
    void remove(uint32_t h)
    {
        if (kind(h) == Kind{})
            return;
        if (!slots_[h].permanent)
            --live_;
        slots_[h] = Slot{};
    }

    // Every handle of a kind, in handle order: a list of its own, so the
    // caller may free them as it goes.
    std::vector<uint16_t> all(Kind kind) const
    {
        std::vector<uint16_t> out;
        for (size_t h = first_; h < slots_.size(); ++h)
            if (slots_[h].kind == kind)
                out.push_back(static_cast<uint16_t>(h));
        return out;
    }

    // Objects that are not permanent.
    int live() const { return live_; }

private:
    struct Slot {
        void* p = nullptr;
        Kind kind{};
        bool permanent = false;
    };
    std::vector<Slot> slots_;
    uint16_t first_, last_, next_;
    int live_ = 0;
};
}  // namespace kernel
