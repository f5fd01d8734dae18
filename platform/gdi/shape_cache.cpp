// The kept shapes (see shape_cache.h).
#include "gdi/shape_cache.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace gdi {
namespace {

// Memory a region holds, in spans: a band is three spans' worth.
std::size_t region_cost(const Region& r)
{
    return r.spans.capacity() + 3 * r.bands.capacity();
}

std::size_t region_size(const Region* r)
{
    return r ? r->spans.size() + 3 * r->bands.size() : 0;
}

// Gives a vector's memory back, not only its elements.
template <class T> void release(std::vector<T>& v)
{
    std::vector<T>().swap(v);
}

void release(Region& r)
{
    release(r.bands);
    release(r.spans);
    r.box = RECT{0, 0, 0, 0};
}

}  // namespace

uint64_t ShapeCache::hash_of(const ShapeKey& key)
{
    // The numbers, and what cheaply tells regions apart: their boxes and
    // sizes.  Entries that agree on it are compared whole.
    uint64_t h = 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(key.how);
    const auto mix = [&h](uint64_t v) { h = (h ^ v) * 0x100000001B3ull; };
    // A long key (a polygon's points) by its length and its ends: the
    // rest is compared when those agree.
    mix(key.n);
    for (std::size_t i = 0; i < key.n; ++i) {
        if (i == 4 && key.n > 8)
            i = key.n - 4;
        mix(static_cast<uint32_t>(key.nums[i]));
    }
    for (const Region* r : {key.a, key.b})
        if (r) {
            mix(static_cast<uint16_t>(r->box.left) | uint64_t{static_cast<uint16_t>(r->box.top)} << 16 |
                uint64_t{static_cast<uint16_t>(r->box.right)} << 32 |
                uint64_t{static_cast<uint16_t>(r->box.bottom)} << 48);
            mix(r->spans.size() << 32 | r->bands.size());
        }
    return h | 1;  // never 0, which marks a free entry
}

std::size_t ShapeCache::cost_of(const Entry& e)
{
    return e.nums.capacity() + region_cost(e.a) + region_cost(e.b) + region_cost(e.shape);
}

bool ShapeCache::matches(const Entry& e, const ShapeKey& key, uint64_t hash) const
{
    if (!e.valid || e.how != key.how || e.hash != hash || e.nums.size() != key.n)
        return false;
    if (key.n && std::memcmp(e.nums.data(), key.nums, key.n * sizeof *key.nums) != 0)
        return false;
    if (key.how != Made::Combination)
        return true;
    return key.a && key.b && e.a == *key.a && e.b == *key.b;
}

const Region* ShapeCache::find(const ShapeKey& key)
{
    if (!enabled_ || entries_.empty())
        return nullptr;
    const uint64_t hash = hash_of(key);
    const std::size_t guess = after_[last_];
    if (guess < entries_.size() && index_[guess] == hash && matches(entries_[guess], key, hash)) {
        touched(guess);
        return &entries_[guess].shape;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (index_[i] == hash && matches(entries_[i], key, hash)) {
            touched(i);
            return &entries_[i].shape;
        }
    return nullptr;
}

void ShapeCache::touched(std::size_t i)
{
    entries_[i].used = ++clock_;
    after_[last_] = static_cast<uint8_t>(i);
    last_ = i;
}

void ShapeCache::drop(Entry& e)
{
    held_ -= e.cost;
    e.cost = 0;
    e.valid = false;
    index_[&e - entries_.data()] = 0;
    release(e.nums);
    release(e.a);
    release(e.b);
    release(e.shape);
}

ShapeCache::Entry* ShapeCache::oldest(const Entry* besides, const Made* kind)
{
    Entry* found = nullptr;
    for (Entry& e : entries_)
        if (e.valid && &e != besides && (!kind || e.how == *kind) && (!found || e.used < found->used))
            found = &e;
    return found;
}

void ShapeCache::keep(const ShapeKey& key, const Region& shape)
{
    if (!enabled_)
        return;
    const std::size_t need = key.n + region_size(key.a) + region_size(key.b) + region_size(&shape);
    if (need > budget_ / 2 || (key.how == Made::Combination && (!key.a || !key.b)))
        return;
    const uint64_t hash = hash_of(key);
    // The entry to keep it in: the one of the same key; a free one, or a
    // new one, while the budget and the entries last; else the one of its
    // kind used longest ago, whose storage is reused: made for a shape of
    // about this size as a rule, since a frame makes its shapes in the
    // order the frame before made its own.  Memory given back and taken
    // again would be new pages to touch.
    Entry* e = nullptr;
    for (std::size_t i = 0; i < entries_.size() && !e; ++i)
        if (index_[i] == hash && matches(entries_[i], key, hash))
            e = &entries_[i];
    if (!e && held_ + need <= budget_) {
        for (Entry& x : entries_)
            if (!x.valid) {
                e = &x;
                break;
            }
        if (!e && entries_.size() < kEntries) {
            try {
                // Reserved whole, so that entries never move.
                entries_.reserve(kEntries);
                e = &entries_.emplace_back();
            } catch (const std::bad_alloc&) {
                return;
            }
        }
    }
    if (!e)
        e = oldest(nullptr, &key.how);
    if (!e)
        e = oldest(nullptr);
    if (!e) {
        // Nothing kept, and no room for more.
        for (Entry& x : entries_)
            if (!x.valid) {
                e = &x;
                break;
            }
        if (!e)
            return;
    }
    e->valid = false;
    index_[e - entries_.data()] = 0;
    while (held_ - e->cost + need > budget_) {
        Entry* v = oldest(e);
        if (!v)
            break;
        drop(*v);
    }
    try {
        e->nums.assign(key.nums, key.nums + key.n);
        if (key.a)
            e->a.copy_from(*key.a);
        else
            e->a.clear();
        if (key.b)
            e->b.copy_from(*key.b);
        else
            e->b.clear();
        e->shape.copy_from(shape);
    } catch (const std::bad_alloc&) {
        drop(*e);
        return;
    }
    held_ -= e->cost;
    e->cost = cost_of(*e);
    held_ += e->cost;
    e->how = key.how;
    e->hash = hash;
    e->valid = true;
    index_[e - entries_.data()] = hash;
    touched(static_cast<std::size_t>(e - entries_.data()));
    // The copies may hold a little more than they need.
    while (held_ > budget_) {
        Entry* v = oldest(e);
        drop(v ? *v : *e);
        if (!v)
            break;
    }
}

void ShapeCache::reset()
{
    std::vector<Entry>().swap(entries_);
    std::fill(std::begin(index_), std::end(index_), 0);
    std::fill(std::begin(after_), std::end(after_), 0);
    last_ = 0;
    held_ = 0;
}

void ShapeCache::set_enabled(bool on)
{
    if (!on)
        reset();
    enabled_ = on;
}

std::size_t ShapeCache::size() const
{
    std::size_t n = 0;
    for (const Entry& e : entries_)
        n += e.valid;
    return n;
}

bool ShapeCache::check() const
{
    if (entries_.size() > kEntries || held_ > budget_ || (!enabled_ && !entries_.empty()))
        return false;
    std::size_t sum = 0;
    for (std::size_t i = 0; i < kEntries; ++i)
        if (index_[i] != (i < entries_.size() && entries_[i].valid ? entries_[i].hash : 0))
            return false;
    for (const Entry& e : entries_) {
        if (cost_of(e) != e.cost)
            return false;
        sum += e.cost;
        if (!e.valid) {
            if (e.cost != 0)
                return false;
            continue;
        }
        if (!e.shape.check() || !e.a.check() || !e.b.check())
            return false;
        const ShapeKey key{e.how, e.nums.data(), e.nums.size(), e.how == Made::Combination ? &e.a : nullptr,
                           e.how == Made::Combination ? &e.b : nullptr};
        if (hash_of(key) != e.hash)
            return false;
        // What the key makes now, made afresh.
        Region made;
        const std::vector<int32_t>& k = e.nums;
        switch (e.how) {
        case Made::Ellipse:
            if (k.size() != 4 || k[2] - k[0] <= 1 || k[3] - k[1] <= 1)
                return false;
            made.make_ellipse(k[0], k[1], k[2], k[3]);
            break;
        case Made::Polygon: {
            if (k.size() < 3 || k.size() % 2 == 0)
                return false;
            std::vector<POINT> pts;
            for (std::size_t i = 1; i + 1 < k.size(); i += 2)
                pts.push_back(POINT{static_cast<int16_t>(k[i]), static_cast<int16_t>(k[i + 1])});
            made.make_polygon(pts.data(), static_cast<int>(pts.size()), k[0]);
            break;
        }
        case Made::Combination:
            if (k.size() != 1 || k[0] < 0 || k[0] > static_cast<int32_t>(Op::Diff))
                return false;
            combine(made, e.a, e.b, static_cast<Op>(k[0]));
            break;
        }
        if (!(made == e.shape))
            return false;
        for (const Entry& other : entries_)
            if (&other != &e && matches(other, key, e.hash))
                return false;
    }
    return sum == held_;
}

namespace {
ShapeCache g_kept_shapes;
}  // namespace

ShapeCache& kept_shapes()
{
    return g_kept_shapes;
}

}  // namespace gdi
