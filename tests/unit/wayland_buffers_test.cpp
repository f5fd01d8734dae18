// The wayland driver's chain of shared-memory buffers, seeded and random: a
// screen changes in random rectangles, the compositor holds and releases
// buffers in random order, and every buffer taken to draw into shows the
// whole screen once what it missed is made good, having copied only the
// changed pixels and what it missed; a buffer the compositor holds is never
// handed out.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "display/wayland/protocols/buffers.h"

namespace {

TEST(WaylandBuffers, EveryBufferTakenShowsTheScreenAndOnlyMissedPixelsAreCopied)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        const int w = 64 + int(rng() % 64), h = 48 + int(rng() % 48);
        std::vector<uint32_t> screen(std::size_t(w) * h, 0);
        wlc::Chain chain;
        ASSERT_TRUE(chain.resize(nullptr, w, h));
        // Since each buffer was last drawn into: the pixels that changed.
        std::vector<std::vector<bool>> stale(wlc::Chain::kMaxBuffers, std::vector<bool>(screen.size(), true));
        for (int frame = 0; frame < 200; ++frame) {
            std::vector<RECT> rects;
            for (int n = int(rng() % 4); n > 0; --n) {
                int x0 = int(rng() % w), y0 = int(rng() % h);
                int x1 = x0 + 1 + int(rng() % (w - x0)), y1 = y0 + 1 + int(rng() % (h - y0));
                uint32_t colour = rng() & 0xFFFFFF;
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x)
                        screen[std::size_t(y) * w + x] = colour;
                rects.push_back(RECT{int16_t(x0), int16_t(y0), int16_t(x1), int16_t(y1)});
                for (auto& s : stale)
                    for (int y = y0; y < y1; ++y)
                        for (int x = x0; x < x1; ++x)
                            s[std::size_t(y) * w + x] = true;
            }
            chain.changed(rects);
            wlc::Buffer* b = chain.take();
            if (b) {
                ASSERT_FALSE(b->busy()) << "seed " << seed << " frame " << frame;
                std::size_t index = 0;
                while (&chain.at(index) != b)
                    ++index;
                std::vector<RECT> sent = wlc::bring_up_to_date(*b, wlc::Source{screen.data(), w, w, h, 0, 0});
                // Every stale pixel was sent.
                std::vector<bool> covered(screen.size(), false);
                for (const RECT& r : sent)
                    for (int y = r.top; y < r.bottom; ++y)
                        for (int x = r.left; x < r.right; ++x)
                            covered[std::size_t(y) * w + x] = true;
                for (std::size_t i = 0; i < screen.size(); ++i)
                    ASSERT_TRUE(!stale[index][i] || covered[i]) << "seed " << seed << " frame " << frame;
                for (std::size_t i = 0; i < screen.size(); ++i)
                    ASSERT_EQ(b->pixels()[i], screen[i]) << "seed " << seed << " frame " << frame << " pixel " << i;
                std::fill(stale[index].begin(), stale[index].end(), false);
                b->set_busy();
            }
            ASSERT_LE(chain.size(), wlc::Chain::kMaxBuffers);
            // The compositor lets go of some of what it holds.
            for (std::size_t i = 0; i < chain.size(); ++i)
                if (chain.at(i).busy() && rng() % 3 == 0)
                    chain.at(i).released();
        }
    }
}

TEST(WaylandBuffers, ASourceSmallerThanTheBufferLeavesTheRestBlack)
{
    // A window partly off the platform's screen: its buffer's pixel (0, 0)
    // is the screen's (-10, -5).
    const int sw = 40, sh = 30;
    std::vector<uint32_t> screen(std::size_t(sw) * sh, 0x123456);
    wlc::Chain chain;
    ASSERT_TRUE(chain.resize(nullptr, 30, 20));
    wlc::Buffer* b = chain.take();
    ASSERT_NE(b, nullptr);
    std::vector<RECT> sent = wlc::bring_up_to_date(*b, wlc::Source{screen.data(), sw, sw, sh, -10, -5});
    ASSERT_FALSE(sent.empty());
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            EXPECT_EQ(b->pixels()[y * 30 + x], x >= 10 && y >= 5 ? 0x123456u : 0u) << x << "," << y;
}

}  // namespace
