// The outputs a Wayland compositor announces, in the order it announced
// them, each with its current mode and scale once the compositor has said
// all of it (wl_output.done).  The platform's screen goes on the largest
// output, ties to the first announced; every other gets black.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct wl_output;
struct wl_registry;

namespace wlc {

struct Output {
    uint32_t name = 0;  // the registry's name of the global
    wl_output* output = nullptr;
    int32_t x = 0, y = 0;           // position in the compositor's space
    int32_t width = 0, height = 0;  // current mode, pixels, turned by the transform
    int32_t scale = 1;
    int32_t transform = 0;
    std::string connector;  // its name (wl_output 4), empty before
    bool done = false;      // the compositor has described it at least once

    // What its listener keeps until the compositor says it is done.
    class Outputs* owner = nullptr;
    int32_t mode_w = 0, mode_h = 0;
};

class Outputs {
public:
    ~Outputs() { clear(); }
    // Lets go of every output (before the connection closes).
    void clear();
    // Binds the global when it is a wl_output; false for any other.
    bool offer(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    // Forgets the output of that registry name; false when it is none.
    bool remove(uint32_t name);
    const std::vector<std::unique_ptr<Output>>& list() const { return outputs_; }
    // The largest output that is done, ties to the first announced; null for none.
    Output* largest() const;
    // Called when an output is described (first time or changed) and when
    // it is about to be forgotten.
    std::function<void(Output&)> on_done;
    std::function<void(Output&)> on_removed;

private:
    std::vector<std::unique_ptr<Output>> outputs_;
};

}  // namespace wlc
