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
// The slots live in pages of 256, made when a handle of theirs is first
// given and freed again when their last handle goes while the round-robin
// takes its next handle from another page (the cursor always leaves a page
// by filling or passing its last slot, so no empty page stays behind): a table of 65,536 handles with a few hundred
// live ones holds a few pages, not a megabyte, however long the round-robin runs.
//
// A permanent entry (a stock object, a shared resource) counts apart from
// the live ones, so that tests can see objects leak.
#pragma once
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace kernel {

template <class Kind> class HandleTable {
public:
    // Handles run from `first` to `last`, both included.  Kind{} is the kind
    // of an empty slot.
    constexpr HandleTable(uint16_t first, uint16_t last) : first_(first), last_(last), next_(first) { }

    // A new handle for `p`; 0 when every handle of the range is taken, or
    // when there is no memory for the page it lies in.
    uint16_t add(Kind kind, void* p, bool permanent = false)
    {
        const uint32_t range = static_cast<uint32_t>(last_ - first_) + 1;
        for (uint32_t tries = 0; tries < range; ++tries) {
            const uint16_t h = next_;
            next_ = next_ >= last_ ? first_ : static_cast<uint16_t>(next_ + 1);
            Page* page = pages_[page_of(h)].get();
            if (page && page->slots[h % kPageSlots].kind != Kind{})
                continue;
            if (!page) {
                pages_[page_of(h)].reset(new (std::nothrow) Page());
                page = pages_[page_of(h)].get();
                if (!page)
                    return 0;
            }
            page->slots[h % kPageSlots] = Slot{p, kind, permanent};
            ++page->used;
            if (!permanent)
                ++live_;
            return h;
        }
        return 0;
    }

    // What `h` holds if it is of that kind, else nullptr.
    void* get(uint32_t h, Kind kind) const
    {
        const Slot* s = slot(h);
        return s && kind != Kind{} && s->kind == kind ? s->p : nullptr;
    }
    Kind kind(uint32_t h) const
    {
        const Slot* s = slot(h);
        return s ? s->kind : Kind{};
    }
    bool permanent(uint32_t h) const
    {
        const Slot* s = slot(h);
        return s && s->kind != Kind{} && s->permanent;
    }

    // Frees the handle (not the object); nothing for an empty one.
    void remove(uint32_t h)
    {
        if (kind(h) == Kind{})
            return;
        Page& page = *pages_[page_of(h)];
        Slot& s = page.slots[h % kPageSlots];
        if (!s.permanent)
            --live_;
        s = Slot{};
        --page.used;
        if (page_of(h) != page_of(next_))
            release_if_empty(page_of(h));
    }

    // Every handle of a kind, in handle order: a list of its own, so the
    // caller may free them as it goes.
    std::vector<uint16_t> all(Kind kind) const
    {
        std::vector<uint16_t> out;
        for (uint32_t pg = 0; pg < kPages; ++pg) {
            const Page* page = pages_[pg].get();
            for (uint32_t i = 0; page && i < kPageSlots; ++i) {
                const uint32_t h = pg * kPageSlots + i;
                if (h >= first_ && h <= last_ && page->slots[i].kind == kind)
                    out.push_back(static_cast<uint16_t>(h));
            }
        }
        return out;
    }

    // Objects that are not permanent.
    int live() const { return live_; }

    // The pages of slots the table holds now, for the tests of its memory.
    int pages() const
    {
        int n = 0;
        for (const auto& page : pages_)
            n += page != nullptr;
        return n;
    }
    static constexpr uint32_t kPageSlots = 256;

private:
    struct Slot {
        void* p = nullptr;
        Kind kind{};
        bool permanent = false;
    };
    struct Page {
        Slot slots[kPageSlots];
        uint32_t used = 0;
    };
    static constexpr uint32_t kPages = 65536 / kPageSlots;

    static uint32_t page_of(uint32_t h) { return h / kPageSlots; }
    const Slot* slot(uint32_t h) const
    {
        if (h < first_ || h > last_)
            return nullptr;
        const Page* page = pages_[page_of(h)].get();
        return page ? &page->slots[h % kPageSlots] : nullptr;
    }
    void release_if_empty(uint32_t pg)
    {
        if (pages_[pg] && pages_[pg]->used == 0)
            pages_[pg].reset();
    }

    std::unique_ptr<Page> pages_[kPages];
    uint16_t first_, last_, next_;
    int live_ = 0;
};
}  // namespace kernel
