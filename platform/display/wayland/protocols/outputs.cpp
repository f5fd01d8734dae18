/*
 * Follows the compositor's outputs from announcement to removal. offer binds a wl_output and
 * attaches the listener, whose events fill in the Output piece by piece. on_done then works out
 * the final size and tells the owner.
 */
#include "display/wayland/protocols/outputs.h"

#include <algorithm>
#include <cstring>
#include <wayland-client.h>

namespace wlc {
namespace {

void on_geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
                 int32_t transform)
{
    Output* o = static_cast<Output*>(data);
    o->x = x;
    o->y = y;
    o->transform = transform;
}

// An output may list several modes; only the current one gives its size.
void on_mode(void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t)
{
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        static_cast<Output*>(data)->mode_w = w;
        static_cast<Output*>(data)->mode_h = h;
    }
}

void on_done(void* data, wl_output*)
{
    Output* o = static_cast<Output*>(data);
    // A turned output shows its mode's rows as columns.
    const bool turned = o->transform & 1;
    // Odd transforms are the quarter turns, flipped or not: a 1920x1080 mode with transform 1
    // gives 1080x1920.
    o->width = turned ? o->mode_h : o->mode_w;
    o->height = turned ? o->mode_w : o->mode_h;
    o->done = true;
    if (o->owner->on_done)
        o->owner->on_done(*o);
}

void on_scale(void* data, wl_output*, int32_t factor)
{
    static_cast<Output*>(data)->scale = std::max(1, factor);
}

void on_name(void* data, wl_output*, const char* name)
{
    static_cast<Output*>(data)->connector = name ? name : "";
}

void on_description(void*, wl_output*, const char*) { }

const wl_output_listener kListener = {on_geometry, on_mode, on_done, on_scale, on_name, on_description};

// The release request exists only from version 3; an older object can only be destroyed on the
// client's side.
void forget(Output* o)
{
    if (wl_output_get_version(o->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
        wl_output_release(o->output);
    else
        wl_output_destroy(o->output);
}

}  // namespace

void Outputs::clear()
{
    for (auto& o : outputs_)
        forget(o.get());
    outputs_.clear();
}

bool Outputs::offer(wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    if (std::strcmp(interface, wl_output_interface.name) != 0)
        return false;
    auto o = std::make_unique<Output>();
    o->name = name;
    o->output =
        static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min<uint32_t>(version, 4)));
    // A raw pointer back, so the Outputs must stay at its address while events can arrive.
    o->owner = this;
    wl_output_add_listener(o->output, &kListener, o.get());
    outputs_.push_back(std::move(o));
    return true;
}

bool Outputs::remove(uint32_t name)
{
    auto it = std::find_if(outputs_.begin(), outputs_.end(),
                           [name](const std::unique_ptr<Output>& o) { return o->name == name; });
    if (it == outputs_.end())
        return false;
    // Called while the Output is still whole; the reference is dead once remove returns.
    if (on_removed)
        on_removed(**it);
    forget(it->get());
    outputs_.erase(it);
    return true;
}

// Compares areas of outputs that have had their done event. On a tie the one offered earlier
// stays, and with none done the result is null.
Output* Outputs::largest() const
{
    Output* best = nullptr;
    for (auto& o : outputs_)
        if (o->done && (!best || long{o->width} * o->height > long{best->width} * best->height))
            best = o.get();
    return best;
}

}  // namespace wlc
