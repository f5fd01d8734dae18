// The handle table that gdi and user share (kernel/handles.h), against a
// model of it: handles are given round-robin, a freed or wrong-kinded handle
// finds nothing, and the table holds pages only for the handles in use,
// however many times the round-robin goes round.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "kernel/handles.h"

namespace {
enum class K : uint8_t {
    None,
    A,
    B
};
using Table = kernel::HandleTable<K>;

struct Case {
    const char* name;
    uint16_t first, last;
    int most_live;  // the live handles the churn keeps at most
    unsigned seed;
};
constexpr Case kCases[] = {
    {"gdi's range, few live", 0x20, 0xFFFE, 40, 1},
    {"user's range, many live", 0x20, 0xFF00, 1500, 2},
    {"a range of two pages", 1, 511, 300, 3},
};

// The handle the round-robin gives next: the first free one from `next`.
uint16_t expected_next(const std::map<uint16_t, K>& live, uint16_t& next, const Case& c)
{
    for (;;) {
        const uint16_t h = next;
        next = next >= c.last ? c.first : static_cast<uint16_t>(next + 1);
        if (!live.count(h))
            return h;
    }
}

TEST(HandleTable, RoundRobinStaleHandlesAndPagesAgainstAModel)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Table t(c.first, c.last);
        std::map<uint16_t, K> live;
        std::map<uint16_t, void*> what;
        std::mt19937 rng(c.seed);
        uint16_t next = c.first;
        int laps_steps = 3 * (c.last - c.first + 1);  // round the range three times
        std::vector<uint16_t> freed;
        for (int step = 0; step < laps_steps; ++step) {
            const bool grow = live.empty() || (static_cast<int>(live.size()) < c.most_live && rng() % 2);
            if (grow) {
                K k = rng() % 2 ? K::A : K::B;
                void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(rng() | 1));
                uint16_t h = t.add(k, p);
                ASSERT_EQ(h, expected_next(live, next, c)) << "step " << step;
                live[h] = k;
                what[h] = p;
            } else {
                auto it = live.begin();
                std::advance(it, rng() % live.size());
                t.remove(it->first);
                freed.push_back(it->first);
                what.erase(it->first);
                live.erase(it);
            }
            if (step % 997 == 0) {
                for (auto [h, k] : live) {
                    ASSERT_EQ(t.get(h, k), what[h]);
                    ASSERT_EQ(t.get(h, k == K::A ? K::B : K::A), nullptr) << "a handle of another kind";
                }
                for (uint16_t h : freed) {
                    if (!live.count(h)) {
                        ASSERT_EQ(t.kind(h), K::None) << "a freed handle";
                    }
                }
                freed.clear();
                ASSERT_EQ(t.live(), static_cast<int>(live.size()));
                // A page for every page with a live handle, and at most the
                // round-robin's own besides.
                std::map<uint32_t, bool> used;
                for (auto [h, k] : live)
                    used[h / Table::kPageSlots] = true;
                ASSERT_LE(t.pages(), static_cast<int>(used.size()) + 1) << "step " << step;
            }
        }
        for (auto [h, k] : std::map<uint16_t, K>(live))
            t.remove(h);
        EXPECT_EQ(t.live(), 0);
        EXPECT_LE(t.pages(), 1) << "an empty table keeps at most the round-robin's page";
        EXPECT_EQ(t.get(0, K::A), nullptr);
        EXPECT_EQ(t.get(c.last + 1u, K::A), nullptr);
    }
}

// Every handle of the range can be live at once, and then there is none.
TEST(HandleTable, FullRangeThenNone)
{
    Table t(1, 700);
    for (int i = 1; i <= 700; ++i)
        ASSERT_EQ(t.add(K::A, &t, i % 7 == 0), i);
    EXPECT_EQ(t.add(K::B, &t), 0);
    EXPECT_EQ(t.all(K::A).size(), 700u);
    EXPECT_TRUE(t.permanent(7));
    EXPECT_FALSE(t.permanent(8));
    EXPECT_EQ(t.live(), 600);
    t.remove(350);
    EXPECT_EQ(t.add(K::B, &t), 350);
    EXPECT_EQ(t.all(K::B), std::vector<uint16_t>{350});
}
}  // namespace
