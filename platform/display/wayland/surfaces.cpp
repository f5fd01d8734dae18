// The wayland driver's surfaces and the pixels that go to them.
//
// A saver covers each output with a layer surface; the largest output's
// shows the platform's screen, every other one black (one black pixel that
// the viewporter stretches, where it is offered).  The configuration
// dialog and its boxes are xdg toplevels, each showing its window's
// rectangle of the screen, its owner as its parent, and its own frame as
// the decoration (client side, asked through xdg-decoration where offered).
//
// What changed goes out as the rectangles gdi marked (damage_buffer), at
// most once a frame: a surface whose frame callback has not come yet keeps
// its changes for then.  A buffer the compositor still holds is never
// written; each buffer keeps what it missed while another was shown, and
// that is copied along with the new change when it is next drawn into.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/rect.h"
#include "display/wayland/driver.h"

namespace display::wayland {
namespace {

void on_frame_done(void* data, wl_callback* cb, uint32_t)
{
    auto* s = static_cast<Surface*>(data);
    wl_callback_destroy(cb);
    s->frame = nullptr;
    s->driver->frame_done(s);
}

const wl_callback_listener kFrame = {on_frame_done};

void on_layer_configure(void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t w, uint32_t h)
{
    auto* c = static_cast<Cover*>(data);
    c->driver->cover_configure(c, serial, w, h);
}

void on_layer_closed(void* data, zwlr_layer_surface_v1*)
{
    auto* c = static_cast<Cover*>(data);
    c->driver->cover_closed(c);
}

const zwlr_layer_surface_v1_listener kLayer = {on_layer_configure, on_layer_closed};

void on_xdg_configure(void* data, xdg_surface*, uint32_t serial)
{
    auto* t = static_cast<Toplevel*>(data);
    t->driver->toplevel_configure(t, serial);
}

const xdg_surface_listener kXdgSurface = {on_xdg_configure};

void on_toplevel_configure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) { }

void on_toplevel_close(void* data, xdg_toplevel*)
{
    auto* t = static_cast<Toplevel*>(data);
    t->driver->toplevel_close(t);
}

void on_toplevel_bounds(void*, xdg_toplevel*, int32_t, int32_t) { }
void on_toplevel_capabilities(void*, xdg_toplevel*, wl_array*) { }

const xdg_toplevel_listener kToplevel = {on_toplevel_configure, on_toplevel_close, on_toplevel_bounds,
                                         on_toplevel_capabilities};

void on_preferred_scale(void* data, wp_fractional_scale_v1*, uint32_t scale)
{
    auto* s = static_cast<Surface*>(data);
    s->driver->preferred_scale(s, scale);
}

const wp_fractional_scale_v1_listener kFractional = {on_preferred_scale};

int logical(int pixels, double scale)
{
    return std::max(1, static_cast<int>(std::lround(pixels / scale)));
}

}  // namespace

void Wayland::make_surface(Surface& s)
{
    s.driver = this;
    s.surface = wl_compositor_create_surface(compositor_);
    if (viewporter_)
        s.viewport = wp_viewporter_get_viewport(viewporter_, s.surface);
    if (fractional_ && viewporter_) {
        s.fractional = wp_fractional_scale_manager_v1_get_fractional_scale(fractional_, s.surface);
        wp_fractional_scale_v1_add_listener(s.fractional, &kFractional, &s);
    }
}

void Wayland::drop_surface(Surface& s)
{
    if (s.frame) {
        wl_callback_destroy(s.frame);
        s.frame = nullptr;
    }
    if (s.fractional)
        wp_fractional_scale_v1_destroy(s.fractional);
    if (s.viewport)
        wp_viewport_destroy(s.viewport);
    s.chain = wlc::Chain{};
    if (s.surface)
        wl_surface_destroy(s.surface);
    s.surface = nullptr;
    s.fractional = nullptr;
    s.viewport = nullptr;
}

// The size the compositor sees: the buffer's pixels at the surface's
// scale, through the viewport, or as a whole buffer scale without one.
void Wayland::size_surface(Surface& s, int logical_w, int logical_h)
{
    s.logical_w = logical_w;
    s.logical_h = logical_h;
    if (s.viewport)
        wp_viewport_set_destination(s.viewport, logical_w, logical_h);
    else
        wl_surface_set_buffer_scale(s.surface, std::max(1, static_cast<int>(s.scale)));
}

void Wayland::preferred_scale(Surface* s, uint32_t scale)
{
    // Below 1.25 the platform's pixels stay the compositor's units.  The
    // pixels are drawn for the scale the driver started with; the surface
    // shows them at the one the compositor prefers now.
    double v = scale / 120.0;
    if (v < 1.25)
        v = 1.0;
    if (std::fabs(v - s->scale) < 1e-6 || s->black)
        return;
    s->scale = v;
    int pw = s->chain.width(), ph = s->chain.height();
    if (pw > 0 && ph > 0 && s->viewport) {
        size_surface(*s, logical(pw, v), logical(ph, v));
        if (Toplevel* t = toplevel_of(s->surface)) {
            xdg_toplevel_set_min_size(t->toplevel, s->logical_w, s->logical_h);
            xdg_toplevel_set_max_size(t->toplevel, s->logical_w, s->logical_h);
        }
        wl_surface_commit(s->surface);
    }
}

// ---- the saver's covers

bool Wayland::open_covers()
{
    for (auto& o : outputs_.list())
        if (o->done)
            add_cover(*o);
    if (covers_.empty()) {
        std::fprintf(stderr, "quendrik: the Wayland compositor %s announces no output\n", name_.c_str());
        return false;
    }
    // Every cover's size, before the platform's screen is made.
    for (int tries = 0; tries < 50; ++tries) {
        bool all = std::all_of(covers_.begin(), covers_.end(), [](auto& c) { return c->s.configured || !c->layer; });
        if (all)
            break;
        if (!roundtrip())
            return false;
    }
    Cover* main = nullptr;
    const wlc::Output* largest = outputs_.largest();
    for (auto& c : covers_)
        if (c->output == largest && c->s.configured)
            main = c.get();
    if (!main) {
        for (auto& c : covers_)
            if (c->s.configured && !main)
                main = c.get();
    }
    if (!main) {
        std::fprintf(stderr, "quendrik: the Wayland compositor %s gave the saver no surface on any output\n",
                     name_.c_str());
        return false;
    }
    main->main = true;
    main->s.black = false;
    // It was configured as a black one: the whole buffer is shown now.
    if (main->s.viewport)
        wp_viewport_set_source(main->s.viewport, wl_fixed_from_int(-1), wl_fixed_from_int(-1), wl_fixed_from_int(-1),
                               wl_fixed_from_int(-1));
    // The platform's screen is the output's own pixels: through a viewport
    // at whatever scale, fractional ones too; without one at a whole
    // buffer scale.
    int pw = static_cast<int>(std::lround(main->s.logical_w * main->s.scale));
    int ph = static_cast<int>(std::lround(main->s.logical_h * main->s.scale));
    if (main->s.viewport && main->output && main->output->width > 0 && main->output->height > 0) {
        pw = main->output->width;
        ph = main->output->height;
        main->s.scale = static_cast<double>(pw) / std::max(1, main->s.logical_w);
    }
    w_ = static_cast<int16_t>(std::clamp(pw, 1, 8192));
    h_ = static_cast<int16_t>(std::clamp(ph, 1, 8192));
    // Text grows from a scale of 1.25 up, as from 120 dpi on X.
    scale_ = main->s.scale >= 1.25 ? main->s.scale : 1.0;
    dpi_ = static_cast<int>(std::lround(96 * scale_));
    pointer_ = POINT{static_cast<int16_t>(w_ / 2), static_cast<int16_t>(h_ / 2)};
    if (!main->s.chain.resize(shm_, w_, h_))
        return false;
    main->s.area = RECT{0, 0, w_, h_};
    // Every output is covered at once, black until the first picture.
    for (auto& c : covers_)
        c->s.dirty = true;
    flush_surfaces();
    wl_display_flush(display_);
    return true;
}

void Wayland::add_cover(wlc::Output& o)
{
    auto c = std::make_unique<Cover>();
    c->output = &o;
    c->output_name = o.name;
    c->s.black = true;
    c->s.scale = o.scale >= 2 ? o.scale : 1.0;
    make_surface(c->s);
    c->layer = zwlr_layer_shell_v1_get_layer_surface(layer_shell_, c->s.surface, o.output,
                                                     ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "quendrik");
    zwlr_layer_surface_v1_set_anchor(c->layer,
                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_size(c->layer, 0, 0);
    // Over every panel: no other surface's zone moves it.
    zwlr_layer_surface_v1_set_exclusive_zone(c->layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(c->layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    c->driver = this;
    zwlr_layer_surface_v1_add_listener(c->layer, &kLayer, c.get());
    wl_surface_commit(c->s.surface);
    covers_.push_back(std::move(c));
}

void Wayland::cover_configure(Cover* c, uint32_t serial, uint32_t w, uint32_t h)
{
    zwlr_layer_surface_v1_ack_configure(c->layer, serial);
    int lw = w ? static_cast<int>(w) : logical(c->output ? c->output->width : 1, c->s.scale);
    int lh = h ? static_cast<int>(h) : logical(c->output ? c->output->height : 1, c->s.scale);
    bool first = !c->s.configured;
    c->s.configured = true;
    if (c->s.black) {
        // A few black pixels stretched over the output, or a black buffer
        // of its size without a viewport.  The stretch takes the middle of
        // an 8x8 buffer: a filter that reads past the edge of what it
        // stretches still reads black.
        int bw = c->s.viewport ? 8 : std::max(1, static_cast<int>(std::lround(lw * c->s.scale)));
        int bh = c->s.viewport ? 8 : std::max(1, static_cast<int>(std::lround(lh * c->s.scale)));
        if (first || c->s.chain.width() != bw || c->s.chain.height() != bh)
            c->s.chain.resize(shm_, bw, bh);
        size_surface(c->s, lw, lh);
        if (c->s.viewport)
            wp_viewport_set_source(c->s.viewport, wl_fixed_from_int(2), wl_fixed_from_int(2), wl_fixed_from_int(4),
                                   wl_fixed_from_int(4));
        c->s.dirty = true;
        return;
    }
    // The platform's screen keeps its size; the surface shows it over
    // whatever the output now is.
    size_surface(c->s, lw, lh);
    c->s.chain.changed_all();
    c->s.dirty = true;
}

void Wayland::cover_closed(Cover* c)
{
    // The screen the saver drew on is gone, as a host's window that is
    // destroyed: the saver ends.
    if (c->main) {
        push(EventKind::Quit);
        return;
    }
    drop_surface(c->s);
    zwlr_layer_surface_v1_destroy(c->layer);
    c->layer = nullptr;
    c->output = nullptr;
}

void Wayland::output_done(wlc::Output& o)
{
    // An output that comes while the saver runs is covered (black) at once.
    if (!saver_ || w_ == 0)
        return;
    for (auto& c : covers_)
        if (c->output_name == o.name)
            return;
    add_cover(o);
}

void Wayland::output_removed(wlc::Output& o)
{
    for (auto it = covers_.begin(); it != covers_.end(); ++it) {
        Cover& c = **it;
        if (c.output_name != o.name)
            continue;
        if (c.main) {
            c.output = nullptr;
            push(EventKind::Quit);
            return;
        }
        drop_surface(c.s);
        if (c.layer)
            zwlr_layer_surface_v1_destroy(c.layer);
        covers_.erase(it);
        return;
    }
}

// ---- the configuration dialog's toplevels

void Wayland::place(const std::vector<TopWindow>& windows)
{
    if (saver_)
        return;  // the covers were made at the start and stay
    for (auto it = toplevels_.begin(); it != toplevels_.end();) {
        bool keep = std::any_of(windows.begin(), windows.end(), [&](const TopWindow& t) { return t.id == it->first; });
        if (keep) {
            ++it;
            continue;
        }
        drop_toplevel(*it->second);
        it = toplevels_.erase(it);
    }
    // Bottom first, so that an owner is there before the windows it owns.
    std::vector<uint16_t> made;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        auto t = toplevels_.find(it->id);
        if (t == toplevels_.end()) {
            make_toplevel(*it);
            made.push_back(it->id);
        } else {
            update_toplevel(*t->second, *it);
        }
    }
    for (uint16_t id : made)
        keep_apart(*toplevels_[id]);
    flush_surfaces();
    wl_display_flush(display_);
}

// Each toplevel shows its own window's rectangle of the one screen, and
// the compositor, not the platform, decides where they are.  Windows that
// overlap on the platform's screen would show each other's pixels there,
// and a click there would go to the one on top.  So a new window that
// overlaps another is moved, on the platform's screen alone, to where it
// overlaps none: the compositor places its surface as it would anyway.
void Wayland::keep_apart(Toplevel& t)
{
    auto overlaps = [&](const RECT& r) {
        for (auto& [id, o] : toplevels_)
            if (o.get() != &t && base::meet(r, o->top.rect))
                return true;
        return false;
    };
    const RECT& r = t.top.rect;
    if (!overlaps(r))
        return;
    const int w = r.right - r.left, h = r.bottom - r.top;
    for (int y = 0; y + h <= h_; y += 16)
        for (int x = 0; x + w <= w_; x += 16)
            if (!overlaps(base::make_rect(x, y, x + w, y + h))) {
                push(EventKind::WindowMoved);
                pending_.back().window = t.top.id;
                pending_.back().x = static_cast<int16_t>(x);
                pending_.back().y = static_cast<int16_t>(y);
                return;
            }
}

void Wayland::make_toplevel(const TopWindow& top)
{
    auto t = std::make_unique<Toplevel>();
    t->top = top;
    Surface& s = t->s;
    s.scale = scale_;
    s.area = top.rect;
    make_surface(s);
    t->xdg = xdg_wm_base_get_xdg_surface(wm_base_, s.surface);
    t->toplevel = xdg_surface_get_toplevel(t->xdg);
    t->driver = this;
    xdg_surface_add_listener(t->xdg, &kXdgSurface, t.get());
    xdg_toplevel_add_listener(t->toplevel, &kToplevel, t.get());
    xdg_toplevel_set_title(t->toplevel, utf8_of_ansi(top.caption).c_str());
    xdg_toplevel_set_app_id(t->toplevel, "quendrik");
    if (auto owner = toplevels_.find(top.owner); top.owner && owner != toplevels_.end()) {
        t->parent = top.owner;
        xdg_toplevel_set_parent(t->toplevel, owner->second->toplevel);
    }
    if (decorations_) {
        t->decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(decorations_, t->toplevel);
        zxdg_toplevel_decoration_v1_set_mode(t->decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
    }
    int pw = std::max(1, top.rect.right - top.rect.left), ph = std::max(1, top.rect.bottom - top.rect.top);
    s.chain.resize(shm_, pw, ph);
    size_surface(s, logical(pw, s.scale), logical(ph, s.scale));
    // A dialog keeps the size the platform gave it.
    xdg_toplevel_set_min_size(t->toplevel, s.logical_w, s.logical_h);
    xdg_toplevel_set_max_size(t->toplevel, s.logical_w, s.logical_h);
    wl_surface_commit(s.surface);
    toplevels_[top.id] = std::move(t);
}

void Wayland::update_toplevel(Toplevel& t, const TopWindow& top)
{
    Surface& s = t.s;
    if (top.caption != t.top.caption)
        xdg_toplevel_set_title(t.toplevel, utf8_of_ansi(top.caption).c_str());
    int pw = std::max(1, top.rect.right - top.rect.left), ph = std::max(1, top.rect.bottom - top.rect.top);
    if (pw != s.chain.width() || ph != s.chain.height()) {
        s.chain.resize(shm_, pw, ph);
        size_surface(s, logical(pw, s.scale), logical(ph, s.scale));
        xdg_toplevel_set_min_size(t.toplevel, s.logical_w, s.logical_h);
        xdg_toplevel_set_max_size(t.toplevel, s.logical_w, s.logical_h);
        s.dirty = true;
    } else if (top.rect.left != s.area.left || top.rect.top != s.area.top) {
        // The platform moved it (from the keyboard): its picture is now
        // another part of the screen.
        s.chain.changed_all();
        s.dirty = true;
    }
    s.area = top.rect;
    t.top = top;
}

void Wayland::drop_toplevel(Toplevel& t)
{
    if (pointer_on_ == t.s.surface)
        pointer_on_ = nullptr;
    // Windows it owned lose their parent with it.
    for (auto& [id, o] : toplevels_)
        if (o->parent == t.top.id && o.get() != &t) {
            xdg_toplevel_set_parent(o->toplevel, nullptr);
            o->parent = 0;
        }
    if (t.decoration)
        zxdg_toplevel_decoration_v1_destroy(t.decoration);
    xdg_toplevel_destroy(t.toplevel);
    xdg_surface_destroy(t.xdg);
    drop_surface(t.s);
}

void Wayland::toplevel_configure(Toplevel* t, uint32_t serial)
{
    xdg_surface_ack_configure(t->xdg, serial);
    if (!t->s.configured) {
        t->s.configured = true;
        t->s.dirty = true;
    }
}

void Wayland::toplevel_close(Toplevel* t)
{
    push(EventKind::Close);
    pending_.back().window = t->top.id;
}

Surface* Wayland::surface_of(wl_surface* s)
{
    for (auto& c : covers_)
        if (c->s.surface == s)
            return &c->s;
    if (Toplevel* t = toplevel_of(s))
        return &t->s;
    return nullptr;
}

Toplevel* Wayland::toplevel_of(wl_surface* s)
{
    for (auto& [id, t] : toplevels_)
        if (t->s.surface == s)
            return t.get();
    return nullptr;
}

POINT Wayland::to_screen(wl_surface* surface, wl_fixed_t x, wl_fixed_t y)
{
    // A cover's points are the platform's screen's, scaled to its pixels;
    // a move over a black output moves the platform's pointer as it moves
    // there, as on X.  A toplevel's are its window's.
    Surface* s = surface_of(surface);
    double scale = s ? s->scale : 1.0;
    int px = static_cast<int>(std::floor(wl_fixed_to_double(x) * scale));
    int py = static_cast<int>(std::floor(wl_fixed_to_double(y) * scale));
    if (s && !s->black) {
        px += s->area.left;
        py += s->area.top;
    }
    return POINT{static_cast<int16_t>(std::clamp(px, -32768, 32767)),
                 static_cast<int16_t>(std::clamp(py, -32768, 32767))};
}

// ---- pixels

void Wayland::present(const uint32_t* pixels, int stride, const std::vector<RECT>& rects)
{
    pixels_ = pixels;
    stride_ = stride;
    for (auto& c : covers_)
        if (c->main) {
            c->s.chain.changed(rects);
            c->s.dirty = c->s.dirty || !rects.empty();
        }
    for (auto& [id, t] : toplevels_) {
        std::vector<RECT> local;
        const RECT& a = t->s.area;
        for (const RECT& r : rects) {
            RECT l = base::make_rect(r.left - a.left, r.top - a.top, r.right - a.left, r.bottom - a.top);
            l = base::clip(l, a.right - a.left, a.bottom - a.top);
            if (!base::empty(l))
                local.push_back(l);
        }
        if (!local.empty()) {
            t->s.chain.changed(local);
            t->s.dirty = true;
        }
    }
    flush_surfaces();
    if (wl_display_flush(display_) < 0 && errno != EAGAIN)
        lost();
}

void Wayland::frame_done(Surface*)
{
    // What waited for it goes out in flush_surfaces, after the dispatch.
}

void Wayland::flush_surfaces()
{
    for (auto& c : covers_)
        if (c->s.dirty && c->s.surface)
            send(c->s);
    for (auto& [id, t] : toplevels_)
        if (t->s.dirty)
            send(t->s);
}

void Wayland::send(Surface& s)
{
    if (!s.configured || s.frame || s.chain.empty())
        return;
    wlc::Buffer* b = s.chain.take();
    if (!b)
        return;  // every buffer is the compositor's: a release comes
    std::vector<RECT> rects;
    if (s.black)
        b->missed().take(rects);
    else
        rects = wlc::bring_up_to_date(*b, wlc::Source{pixels_, stride_, w_, h_, s.area.left, s.area.top});
    s.dirty = false;
    if (rects.empty())
        return;
    wl_surface_attach(s.surface, b->wl(), 0, 0);
    for (const RECT& r : rects)
        wl_surface_damage_buffer(s.surface, r.left, r.top, r.right - r.left, r.bottom - r.top);
    // A black surface is done once shown; the others pace themselves by
    // the compositor's frames.
    if (!s.black) {
        s.frame = wl_surface_frame(s.surface);
        wl_callback_add_listener(s.frame, &kFrame, &s);
    }
    wl_surface_commit(s.surface);
    b->set_busy();
}

}  // namespace display::wayland
