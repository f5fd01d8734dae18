// The xkb objects a driver owns: a keymap text as a compositor hands it
// over, and a new keymap that replaces the old only when it compiles.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "display/xkb/keys.h"

namespace {
using display::x11::Keyboard;

// The keymap of a layout as text, with its terminating zero.
std::string keymap_text(const char* layout)
{
    std::string out;
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!ctx)
        return out;
    xkb_rule_names names{"evdev", "pc105", layout, "", ""};
    if (xkb_keymap* km = xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS)) {
        if (char* text = xkb_keymap_get_as_string(km, XKB_KEYMAP_FORMAT_TEXT_V1)) {
            out.assign(text, std::strlen(text) + 1);
            std::free(text);
        }
        xkb_keymap_unref(km);
    }
    xkb_context_unref(ctx);
    return out;
}

// The name of the keymap's first layout, or "" for no keymap.
std::string layout_of(const Keyboard& kb)
{
    if (!kb.keymap())
        return "";
    const char* name = xkb_keymap_layout_get_name(kb.keymap(), 0);
    return name ? name : "?";
}

TEST(XkbKeyboard, KeymapTextsTakenAndRefused)
{
    const std::string us = keymap_text("us"), fr = keymap_text("fr");
    ASSERT_FALSE(us.empty());
    ASSERT_FALSE(fr.empty());
    Keyboard names;
    ASSERT_TRUE(names.open());
    ASSERT_TRUE(names.take_text(us.data(), us.size()));
    const std::string us_name = layout_of(names);
    ASSERT_TRUE(names.take_text(fr.data(), fr.size()));
    const std::string fr_name = layout_of(names);
    ASSERT_NE(us_name, fr_name);

    const std::string garbage = std::string("xkb_keymap { nonsense };") + '\0';
    const std::string zero(1, '\0');
    const std::string roomy = us + std::string(16, 'x');  // a mapping larger than its text
    struct Text {
        const std::string* text;
        size_t size;  // what the compositor says the text's size is
    };
    struct Case {
        const char* what;
        Text first, second;  // second.text null: no second keymap
        bool first_ok, second_ok;
        const std::string* left;  // the layout the keyboard reads with at the end (null: none)
    };
    const Case cases[] = {
        {"a good keymap", {&us, us.size()}, {nullptr, 0}, true, false, &us_name},
        {"a size with room after the zero", {&roomy, roomy.size()}, {nullptr, 0}, true, false, &us_name},
        {"no zero byte within the size", {&us, us.size() - 1}, {nullptr, 0}, false, false, nullptr},
        {"an empty size", {&us, 0}, {nullptr, 0}, false, false, nullptr},
        {"an empty text", {&zero, zero.size()}, {nullptr, 0}, false, false, nullptr},
        {"a text that does not compile", {&garbage, garbage.size()}, {nullptr, 0}, false, false, nullptr},
        {"a second keymap replaces the first", {&us, us.size()}, {&fr, fr.size()}, true, true, &fr_name},
        {"a failing replacement keeps the old", {&us, us.size()}, {&garbage, garbage.size()}, true, false, &us_name},
        {"an unended replacement keeps the old", {&fr, fr.size()}, {&us, us.size() - 1}, true, false, &fr_name},
    };
    for (const Case& c : cases) {
        Keyboard kb;
        ASSERT_TRUE(kb.open()) << c.what;
        EXPECT_EQ(kb.take_text(c.first.text->data(), c.first.size), c.first_ok) << c.what;
        if (c.second.text) {
            EXPECT_EQ(kb.take_text(c.second.text->data(), c.second.size), c.second_ok) << c.what;
        }
        EXPECT_EQ(layout_of(kb), c.left ? *c.left : "") << c.what;
        EXPECT_EQ(kb.keymap() != nullptr, kb.state() != nullptr) << c.what;
    }
}

// A keymap and a state handed over together (the x11 driver's, from the
// server's device) are the keyboard's own; a missing half frees the other
// and keeps the old pair.
TEST(XkbKeyboard, KeymapAndStateTakenAsAPair)
{
    Keyboard kb;
    ASSERT_TRUE(kb.open());
    const std::string us = keymap_text("us");
    ASSERT_TRUE(kb.take_text(us.data(), us.size()));
    xkb_state* old_state = kb.state();
    xkb_rule_names names{"evdev", "pc105", "fr", "", ""};
    xkb_keymap* km = xkb_keymap_new_from_names(kb.context(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    ASSERT_NE(km, nullptr);
    EXPECT_FALSE(kb.take(nullptr, nullptr));
    EXPECT_FALSE(kb.take(nullptr, xkb_state_new(km)));
    EXPECT_EQ(kb.state(), old_state);
    xkb_state* st = xkb_state_new(km);
    ASSERT_TRUE(kb.take(km, st));
    EXPECT_EQ(kb.keymap(), km);
    EXPECT_EQ(kb.state(), st);
}
}  // namespace
