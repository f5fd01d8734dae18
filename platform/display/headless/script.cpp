// Reading the headless driver's input scripts.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

#include "display/headless/script.h"

namespace display {
namespace {
// Turns script text into a list of timed input lines, or one message saying where and why it is
// refused. parse_script cuts the text into lines and words and passes each line to parse_line,
// which fills a ScriptLine and returns the complaint as text. Numbers go through parse_unsigned,
// with parse_signed16 adding a sign for move distances. Rules that span lines, such as the order
// of times, are kept in parse_script.
bool parse_signed16(const std::string& tok, int16_t& out)
{
    if (tok.empty())
        return false;
    bool neg = tok[0] == '-';
    std::string digits = (tok[0] == '-' || tok[0] == '+') ? tok.substr(1) : tok;
    // Digits only, because parse_unsigned would also take hex: "-0x10" is refused here, and so is
    // "+-5".
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    unsigned long long v;
    // The negative side reaches one further: -32768 passes, 32768 does not.
    if (!parse_unsigned(digits, neg ? 32768ull : 32767ull, v))
        return false;
    out = static_cast<int16_t>(neg ? -static_cast<long long>(v) : static_cast<long long>(v));
    return true;
}

// Why a line is refused, or empty when it is good.
std::string parse_line(const std::vector<std::string>& tok, ScriptLine& out)
{
    // tok must hold at least one word; parse_script skips blank lines for that reason. On refusal
    // `out` may be half filled.
    unsigned long long t;
    // UINT32_MAX means "no deadline" to the drivers, so it is no valid time.
    if (!parse_unsigned(tok[0], UINT32_MAX - 1ull, t) || tok[0].rfind("0x", 0) == 0 || tok[0].rfind("0X", 0) == 0)
        return "bad time '" + tok[0] + "' (virtual milliseconds since start-up, decimal)";
    out.time = static_cast<uint32_t>(t);
    if (tok.size() < 2)
        return "missing event after the time (key, keydown, keyup, move or button)";
    const std::string& what = tok[1];
    // Counts all words including time and event, so "100 move 5 -3" has 4. tok[want] is then the
    // first surplus word.
    std::size_t want;
    if (what == "key" || what == "keydown" || what == "keyup") {
        out.action = what == "key" ? ScriptAction::Key
            : what == "keydown"    ? ScriptAction::KeyDown
                                   : ScriptAction::KeyUp;
        want = 3;
        if (tok.size() < want)
            return "'" + what + "' needs a virtual-key code";
        unsigned long long vk;
        if (!parse_unsigned(tok[2], 255, vk) || vk == 0)
            return "bad virtual-key code '" + tok[2] + "' (1 to 255, decimal or 0x hex)";
        out.vk = static_cast<uint16_t>(vk);
    } else if (what == "move") {
        out.action = ScriptAction::Move;
        want = 4;
        if (tok.size() < want)
            return "'move' needs DX and DY";
        if (!parse_signed16(tok[2], out.dx))
            return "bad move distance '" + tok[2] + "' (a whole number of pixels)";
        if (!parse_signed16(tok[3], out.dy))
            return "bad move distance '" + tok[3] + "' (a whole number of pixels)";
    } else if (what == "button") {
        out.action = ScriptAction::Button;
        want = 3;
        if (tok.size() < want)
            return "'button' needs L, R or M";
        static const char kButtons[] = "LRM";
        const char* p =
            tok[2].size() == 1 ? std::strchr(kButtons, std::toupper(static_cast<unsigned char>(tok[2][0]))) : nullptr;
        // strchr also matches the terminator, so a NUL byte in the script would give a pointer to
        // the end of kButtons; testing *p refuses it. The index is the button number: 'r' gives 1.
        if (!p || !*p)
            return "bad button '" + tok[2] + "' (expected L, R or M)";
        out.button = static_cast<uint8_t>(p - kButtons);
    } else {
        return "unknown event '" + what + "' (expected key, keydown, keyup, move or button)";
    }
    if (tok.size() > want)
        return "unexpected '" + tok[want] + "' after '" + what + "'";
    return {};
}
}  // namespace

bool parse_unsigned(const std::string& tok, unsigned long long max, unsigned long long& out)
{
    if (tok.empty())
        return false;
    int base = 10;
    std::size_t start = 0;
    // A bare "0x" is too short for this, stays decimal and fails at the 'x'.
    if (tok.size() > 2 && tok[0] == '0' && (tok[1] == 'x' || tok[1] == 'X')) {
        base = 16;
        start = 2;
    }
    unsigned long long v = 0;
    for (std::size_t i = start; i < tok.size(); ++i) {
        int c = static_cast<unsigned char>(tok[i]);
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && std::isxdigit(c))
            d = std::tolower(c) - 'a' + 10;
        else
            return false;
        v = v * base + d;
        // Testing after each digit stops before v can overflow, provided max leaves room for one
        // more digit. With max 255, "256" goes 2, 25, 256 and fails. `out` is untouched on
        // failure.
        if (v > max)
            return false;
    }
    out = v;
    return true;
}

bool parse_script(const std::string& text, const std::string& name, std::vector<ScriptLine>& out, std::string& error)
{
    out.clear();
    std::istringstream in(text);
    std::string raw;
    int lineno = 0;
    uint32_t last = 0;
    while (std::getline(in, raw)) {
        ++lineno;
        // A '#' starts a comment anywhere, even inside a word.
        if (std::size_t hash = raw.find('#'); hash != std::string::npos)
            raw.resize(hash);
        std::istringstream words(raw);
        std::vector<std::string> tok;
        for (std::string t; words >> t;)
            tok.push_back(t);
        if (tok.empty())
            continue;
        ScriptLine l;
        std::string why = parse_line(tok, l);
        // Equal times are allowed and keep their file order. Times must not fall, since the driver
        // looks only at the next line.
        if (why.empty() && l.time < last)
            why = "time " + std::to_string(l.time) + " is before the previous event's " + std::to_string(last);
        if (!why.empty()) {
            error = name + ":" + std::to_string(lineno) + ": " + why;
            // Drops the good lines too, so no caller plays half a script.
            out.clear();
            return false;
        }
        l.line = lineno;
        last = l.time;
        out.push_back(l);
    }
    // A text without events is valid and gives an empty list.
    return true;
}
}  // namespace display
