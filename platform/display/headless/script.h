// The headless driver's input scripts (QUENDRIK_INPUT): one event a line,
// "TIME ACTION ARGS", times in virtual milliseconds since start-up.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace display {
// An input script line.  `key` is a press and a release; `keydown`/`keyup`
// hold and release a key (a modifier held over other keys); `move` is
// relative to wherever the pointer is when the line falls due; `button` is
// a press and a release of 0 left, 1 right, 2 middle.
enum class ScriptAction : uint8_t {
    Key,
    KeyDown,
    KeyUp,
    Move,
    Button
};
struct ScriptLine {
    uint32_t time = 0;  // virtual ms since start-up
    ScriptAction action = ScriptAction::Key;
    uint16_t vk = 0;
    int16_t dx = 0, dy = 0;
    uint8_t button = 0;
    int line = 0;  // line number in the file, from 1
};
// Parses a whole script; on the first bad line returns false with
// "NAME:LINE: what is wrong" in `error`.
bool parse_script(const std::string& text, const std::string& name, std::vector<ScriptLine>& out, std::string& error);

// Unsigned decimal, or hexadecimal behind 0x, up to `max`; the whole token
// must be the number.  The script's numbers and the driver's settings read alike.
bool parse_unsigned(const std::string& tok, unsigned long long max, unsigned long long& out);
}  // namespace display
