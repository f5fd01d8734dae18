/*
 * Allocates the pixel memory a surface draws through and copies into it only what has changed.
 * Chain::changed notes each rectangle in every buffer, Chain::take finds an idle one, and
 * bring_up_to_date turns that buffer's notes into row copies from the source. A buffer marked busy
 * is passed over by take until the compositor's release event reaches on_release.
 */
#include "display/wayland/protocols/buffers.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <wayland-client.h>

namespace wlc {

std::unique_ptr<Buffer> Buffer::make(wl_shm* shm, int w, int h)
{
    if (w <= 0 || h <= 0)
        return nullptr;
    const std::size_t size = std::size_t(w) * std::size_t(h) * 4;
    // Owned from here on, so each early return runs the destructor, which tests every member and
    // frees only what was obtained.
    std::unique_ptr<Buffer> b(new Buffer);
    b->width_ = w;
    b->height_ = h;
    b->fd_ = memfd_create("quendrik-wl-buffer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (b->fd_ < 0 || ftruncate(b->fd_, off_t(size)) != 0) {
        std::fprintf(stderr, "quendrik: no shared memory for a %dx%d buffer: %s\n", w, h, std::strerror(errno));
        return nullptr;
    }
    // The size is fixed for good: a compositor that maps it never meets a
    // file shrunk under it.
    fcntl(b->fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, b->fd_, 0);
    if (p == MAP_FAILED) {
        std::fprintf(stderr, "quendrik: cannot map a %dx%d buffer: %s\n", w, h, std::strerror(errno));
        return nullptr;
    }
    b->pixels_ = static_cast<uint32_t*>(p);
    // A new buffer has missed the whole picture, so its first bring_up_to_date covers all of it.
    b->missed_.add_box(RECT{0, 0, int16_t(w), int16_t(h)});
    if (!shm)
        return b;
    wl_shm_pool* pool = wl_shm_create_pool(shm, b->fd_, int32_t(size));
    b->buffer_ = wl_shm_pool_create_buffer(pool, 0, w, h, w * 4, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory; the pool itself is not needed again.
    wl_shm_pool_destroy(pool);
    static const wl_buffer_listener listener = {&Buffer::on_release};
    // The listener keeps this raw address. The chain holds its buffers by unique_ptr, so a growing
    // vector does not move them.
    wl_buffer_add_listener(b->buffer_, &listener, b.get());
    return b;
}

Buffer::~Buffer()
{
    if (buffer_)
        wl_buffer_destroy(buffer_);
    if (pixels_)
        munmap(pixels_, std::size_t(width_) * std::size_t(height_) * 4);
    if (fd_ >= 0)
        close(fd_);
}

void Buffer::on_release(void* data, wl_buffer*)
{
    static_cast<Buffer*>(data)->released();
}

bool Chain::resize(wl_shm* shm, int w, int h)
{
    buffers_.clear();
    shm_ = shm;
    width_ = w;
    height_ = h;
    for (int i = 0; i < 2; ++i) {
        auto b = Buffer::make(shm, w, h);
        if (!b)
            return false;
        buffers_.push_back(std::move(b));
    }
    return true;
}

void Chain::changed(const std::vector<RECT>& rects)
{
    for (auto& b : buffers_)
        for (const RECT& r : rects)
            b->missed().add_box(r);
}

void Chain::changed_all()
{
    changed({RECT{0, 0, int16_t(width_), int16_t(height_)}});
}

// Taking does not mark the buffer busy: until set_busy is called, a second take returns the same
// one.
Buffer* Chain::take()
{
    for (auto& b : buffers_)
        if (!b->busy())
            return b.get();
    if (buffers_.size() >= kMaxBuffers)
        return nullptr;
    auto b = Buffer::make(shm_, width_, height_);
    if (!b)
        return nullptr;
    buffers_.push_back(std::move(b));
    return buffers_.back().get();
}

std::vector<RECT> bring_up_to_date(Buffer& b, const Source& src)
{
    std::vector<RECT> rects;
    b.missed().take(rects);
    std::vector<RECT> out;
    out.reserve(rects.size());
    for (const RECT& r : rects) {
        const RECT c = base::clip(r, b.width(), b.height());
        if (base::empty(c))
            continue;
        // Reported even when the source has no pixels for it.
        out.push_back(c);
        if (!src.pixels)
            continue;
        // The part of it that the source has.
        const int x0 = std::max<int>(c.left, -src.dx), x1 = std::min<int>(c.right, src.w - src.dx);
        // Buffer row y is source row y + dy, and columns work alike with dx. With h 1080 and dy
        // 1000, a rectangle of rows 0 to 200 copies only rows 0 to 79.
        const int y0 = std::max<int>(c.top, -src.dy), y1 = std::min<int>(c.bottom, src.h - src.dy);
        // Without this a negative width would become a huge size_t in memcpy; an empty row range
        // merely skips the loop.
        if (x0 >= x1)
            continue;
        for (int y = y0; y < y1; ++y)
            std::memcpy(b.pixels() + std::size_t(y) * b.width() + x0,
                        src.pixels + std::size_t(y + src.dy) * src.stride + (x0 + src.dx), std::size_t(x1 - x0) * 4);
    }
    return out;
}

}  // namespace wlc
