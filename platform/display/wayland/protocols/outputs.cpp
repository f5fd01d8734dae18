#include "display/wayland/protocols/outputs.h"

#include <algorithm>
#include <cstring>
#include <wayland-client.h>

namespace wlc {
namespace {

struct Listener {
    Outputs* owner;
    Output* out;
    int32_t mode_w = 0, mode_h = 0;
};

// Each output's listener data lives beside it; kept here by output.
std::vector<std::unique_ptr<Listener>> g_listeners;

Listener* listener_of(void* data)
{
    return static_cast<Listener*>(data);
}

void on_geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
                 int32_t transform)
{
    Listener* l = listener_of(data);
    l->out->x = x;
    l->out->y = y;
    l->out->transform = transform;
}

void on_mode(void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t)
{
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        listener_of(data)->mode_w = w;
        listener_of(data)->mode_h = h;
    }
}

void on_done(void* data, wl_output*)
{
    Listener* l = listener_of(data);
    // A turned output shows its mode's rows as columns.
    const bool turned = l->out->transform & 1;
    l->out->width = turned ? l->mode_h : l->mode_w;
    l->out->height = turned ? l->mode_w : l->mode_h;
    l->out->done = true;
    if (l->owner->on_done)
        l->owner->on_done(*l->out);
}

void on_scale(void* data, wl_output*, int32_t factor)
{
    listener_of(data)->out->scale = std::max(1, factor);
}

void on_name(void* data, wl_output*, const char* name)
{
    listener_of(data)->out->connector = name ? name : "";
}

void on_description(void*, wl_output*, const char*) { }

const wl_output_listener kListener = {on_geometry, on_mode, on_done, on_scale, on_name, on_description};

void forget(Output* o)
{
    g_listeners.erase(std::remove_if(g_listeners.begin(), g_listeners.end(),
                                     [o](const std::unique_ptr<Listener>& l) { return l->out == o; }),
                      g_listeners.end());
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
    g_listeners.push_back(std::make_unique<Listener>(Listener{this, o.get()}));
    wl_output_add_listener(o->output, &kListener, g_listeners.back().get());
    outputs_.push_back(std::move(o));
    return true;
}

bool Outputs::remove(uint32_t name)
{
    auto it = std::find_if(outputs_.begin(), outputs_.end(),
                           [name](const std::unique_ptr<Output>& o) { return o->name == name; });
    if (it == outputs_.end())
        return false;
    if (on_removed)
        on_removed(**it);
    forget(it->get());
    outputs_.erase(it);
    return true;
}

Output* Outputs::largest() const
{
    Output* best = nullptr;
    for (auto& o : outputs_)
        if (o->done && (!best || long{o->width} * o->height > long{best->width} * best->height))
            best = o.get();
    return best;
}

}  // namespace wlc
