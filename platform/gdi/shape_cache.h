// The shapes made last, kept by what they were made from.  A program that
// animates by repainting makes the same ellipses, polygons and
// combinations frame after frame, and a copy costs far less than a scan or
// a sweep.  One cache holds every kind:
//   - its keys are the shapes' inputs: an ellipse's box, a polygon's fill
//     mode and points, a combination's operation and the contents of both
//     operands (so a region changed since gives its own result);
//   - what it holds are copies, never shared: a shape handed out is copied
//     from the kept one, so changing it changes nothing kept;
//   - it holds at most a budget of memory, counted in spans (a span is 4
//     bytes, a band 12, a number of a key 4): a new shape takes the place
//     of the one of its kind used longest ago when the budget is spent,
//     and the shapes used longest ago are dropped while it is exceeded; a
//     shape that would take more than half the budget is not kept;
//   - a reset empties it and gives its memory back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gdi/region.h"

namespace gdi {

// How a kept shape was made.
enum class Made : uint8_t {
    Ellipse,      // nums: l, t, r, b of the normalised box
    Polygon,      // nums: fill mode, then x, y of every point
    Combination,  // nums: the operation; a and b: the operands
};

// What a shape is made from, as the caller holds it: nothing is copied
// until the shape is kept.
struct ShapeKey {
    Made how;
    const int32_t* nums = nullptr;
    std::size_t n = 0;
    const Region* a = nullptr;
    const Region* b = nullptr;
};

class ShapeCache {
public:
    // 1 MiB.  A lookup may compare the key's hash with every kept one's,
    // so at most kEntries are kept however small they are.
    static constexpr std::size_t kBudget = std::size_t{1} << 18;
    static constexpr std::size_t kEntries = 32;

    explicit ShapeCache(std::size_t budget = kBudget) : budget_(budget) { }
    // The shape made from `key`, or nullptr; it is copied from, never handed
    // out, and counts as used now.
    const Region* find(const ShapeKey& key);
    // Keeps a copy of `shape`, made from `key`; one that cannot be copied
    // is not kept, and leaves nothing half-kept behind.
    void keep(const ShapeKey& key, const Region& shape);
    void reset();
    // Off, it finds nothing and keeps nothing (and is emptied).
    void set_enabled(bool on);
    bool enabled() const { return enabled_; }

    std::size_t size() const;                   // shapes kept
    std::size_t held() const { return held_; }  // memory held, in spans
    std::size_t budget() const { return budget_; }
    // The invariant: the memory held is what the entries hold and within
    // the budget; every kept region keeps the band invariant and is what
    // its key makes now; no key is kept twice.
    bool check() const;

private:
    struct Entry {
        Made how = Made::Ellipse;
        std::vector<int32_t> nums;
        Region a, b, shape;
        uint64_t hash = 0;
        uint64_t used = 0;  // when it was last kept or found
        std::size_t cost = 0;
        bool valid = false;
    };
    static uint64_t hash_of(const ShapeKey& key);
    static std::size_t cost_of(const Entry& e);
    bool matches(const Entry& e, const ShapeKey& key, uint64_t hash) const;
    void touched(std::size_t i);  // entry i was found or kept just now
    void drop(Entry& e);          // forgets it and gives back its memory
    // The valid entry used longest ago, other than `besides`, of `kind` if given.
    Entry* oldest(const Entry* besides, const Made* kind = nullptr);

    std::vector<Entry> entries_;
    // The entries' hashes side by side, 0 for a free one: a lookup reads
    // these and no more but for the entry whose hash matches.
    uint64_t index_[kEntries] = {};
    // A frame asks for its shapes in the order the frame before did: each
    // entry remembers which was asked for after it, and that one is
    // looked at first.
    uint8_t after_[kEntries] = {};
    std::size_t last_ = 0;
    std::size_t budget_;
    std::size_t held_ = 0;
    uint64_t clock_ = 0;
    bool enabled_ = true;
};

// The screen's kept shapes, which the region calls use.
ShapeCache& kept_shapes();

}  // namespace gdi
