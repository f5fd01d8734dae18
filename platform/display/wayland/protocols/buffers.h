// Shared-memory buffers of a Wayland surface, and the chain of them that a
// surface draws through.  A buffer is memory over a memfd that the
// compositor maps too; its pixels are wl_shm's XRGB8888, which in a
// little-endian word is the platform's 0x00RRGGBB, so pixels are copied as
// they are.  The compositor reads a committed buffer until it releases it,
// so a buffer is never written while it is busy; the chain keeps for each
// buffer what changed on the screen since that buffer last showed it, and
// a buffer taken to draw into gets that made good as well as the new
// change.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "base/damage.h"
#include "windows.h"

struct wl_buffer;
struct wl_shm;

namespace wlc {

class Buffer {
public:
    // A buffer of w x h pixels over a new memfd; null (and one line on
    // stderr) when memory or the compositor's pool cannot be had.  Without
    // a compositor (a null shm) it is the memory alone, not yet shared.
    static std::unique_ptr<Buffer> make(wl_shm* shm, int w, int h);
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    wl_buffer* wl() const { return buffer_; }
    uint32_t* pixels() const { return pixels_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The memfd, for handing the buffer to another process (it stays the
    // buffer's: dup it to keep it).
    int fd() const { return fd_; }
    // Attached and committed, and not released by the compositor yet.
    bool busy() const { return busy_; }
    void set_busy() { busy_ = true; }
    // The compositor let go of it (wl_buffer.release).
    void released() { busy_ = false; }
    // What changed on the screen since this buffer last showed it.
    base::Damage& missed() { return missed_; }

private:
    Buffer() = default;
    static void on_release(void* data, wl_buffer* buffer);
    wl_buffer* buffer_ = nullptr;
    uint32_t* pixels_ = nullptr;
    int width_ = 0, height_ = 0, fd_ = -1;
    bool busy_ = false;
    base::Damage missed_;
};

// The buffers of one surface, all of one size: two at first, a third when
// both are busy, never more.
class Chain {
public:
    static constexpr std::size_t kMaxBuffers = 3;
    // Drops the buffers there are (the compositor keeps its own mapping of a
    // busy one) and starts again at w x h, with everything to be shown.
    // A null shm makes buffers of memory alone.
    bool resize(wl_shm* shm, int w, int h);
    int width() const { return width_; }
    int height() const { return height_; }
    // These rectangles of the screen changed: every buffer has missed them.
    void changed(const std::vector<RECT>& rects);
    void changed_all();
    // A buffer the compositor does not hold, made when all are busy and
    // there are fewer than kMaxBuffers; null when none can be had now (a
    // release comes later).  What it missed is in its missed().
    Buffer* take();
    bool empty() const { return buffers_.empty(); }
    std::size_t size() const { return buffers_.size(); }
    Buffer& at(std::size_t i) { return *buffers_[i]; }

private:
    wl_shm* shm_ = nullptr;
    int width_ = 0, height_ = 0;
    std::vector<std::unique_ptr<Buffer>> buffers_;
};

// The pixels a buffer shows: a screen of w x h pixels, `stride` a row, of
// which the buffer's pixel (0, 0) is the screen's (dx, dy).
struct Source {
    const uint32_t* pixels = nullptr;
    int stride = 0, w = 0, h = 0;
    int dx = 0, dy = 0;
};

// Copies what `b` missed from the source into it (what lies outside the
// source stays as it was) and returns those rectangles in the buffer's
// coordinates, clipped to its size (for damage_buffer); its missed() is
// then empty.  Without source pixels nothing is copied: a buffer that was
// never drawn into is black.
std::vector<RECT> bring_up_to_date(Buffer& b, const Source& src);

}  // namespace wlc
