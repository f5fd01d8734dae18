/*
 * wlprobe: the tests' own Wayland client, a stand-in for the desktop and
 * for a hostile or second locker.
 *
 *   wlprobe window R G B [W H [TITLE [fullscreen]]]
 *       an xdg toplevel of W x H (default 320x240) filled with the colour,
 *       or of the size the compositor configures (full screen if asked);
 *       prints "mapped" once its first buffer is committed, then what the
 *       seat sends it: "keymap NAME" (the first group's name in each keymap
 *       it gets, e.g. German), "key-enter", "key-leave",
 *       "key CODE pressed|released", "preferred-scale N" (in 120ths, where
 *       the compositor offers wp-fractional-scale),
 *       "pointer-enter", "pointer-leave", "button CODE pressed|released".
 *       A press of the left button on it asks for a move (xdg_toplevel.move),
 *       so that the compositor drags it with the pointer until the release.
 *       SIGUSR1 makes it do a round trip and print "sync": every event the
 *       compositor sent it before is printed above that line.
 *   wlprobe layer R G B
 *       a layer surface on the overlay layer of every output (also those
 *       that come later), anchored to all four edges with a size of 0x0, so
 *       that the compositor sizes it, and exclusive keyboard interactivity;
 *       prints "mapped" once every output has one with a buffer, "closed"
 *       when the compositor closes one, and keys as above.
 *   wlprobe lock R G B [destroy]
 *       asks for the session lock and prints "locked" or "finished" (then
 *       ends with 3); while locked it covers every output, also those that
 *       come later, with the colour, and prints keys as above.  SIGTERM or
 *       SIGINT unlocks (unlock_and_destroy, then a round trip, so that the
 *       compositor has it before the probe ends) and ends with 0; with
 *       "destroy" it sends destroy instead, which a locked session forbids.
 *
 * Every line is flushed at once, so that a test can wait for it.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

#include "ext-session-lock-v1-client-protocol.h"
#include "fractional-scale-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

/* The proxies below are bound in global_added() during main()'s first round trip. One that the
   compositor does not offer stays NULL. */
static struct wl_display* display;
static struct wl_compositor* compositor;
static struct wl_shm* shm;
static struct wl_seat* seat;
static struct xdg_wm_base* wm_base;
static struct ext_session_lock_manager_v1* lock_manager;
static struct ext_session_lock_v1* lock;
static struct zwlr_layer_shell_v1* layer_shell;
static struct wp_fractional_scale_manager_v1* fractions;
/* Set by main() only after layer_shell is known to exist, so overlay() does nothing when the
   registry calls it before that. */
static bool layered;
/* Packed as 0x00RRGGBB by parse_colour() and copied unchanged into each pixel. */
static uint32_t colour;
/* Set by the lock's own events: is_finished ends run() and makes the exit status 3, is_locked
   tells main() whether unlocking is allowed. */
static bool is_locked, is_finished;
/* Written by the signal handler and polled in run(), hence volatile sig_atomic_t. toplevel_close()
   sets stop too. */
static volatile sig_atomic_t stop, sync_asked;

static void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    putchar('\n');
    /* Without the flush, a stdout that is a pipe would hold the line back until its buffer filled,
       and a waiting test would hang. */
    fflush(stdout);
}

/* A buffer of one colour, in a memfd; the compositor keeps its own
 * reference, so the pool and the mapping go at once. */
static struct wl_buffer* solid_buffer(int width, int height)
{
    /* XRGB8888 takes four bytes a pixel: at 320x240 the stride is 1280 and the size 307200 bytes. */
    int stride = width * 4;
    size_t size = (size_t)stride * (size_t)height;
    int fd = memfd_create("wlprobe", MFD_CLOEXEC);
    /* A new memfd is empty. It must get its length before the pixels are written, as touching a
       mapping beyond the end of its file raises SIGBUS. */
    if (fd < 0 || ftruncate(fd, (off_t)size) < 0) {
        perror("wlprobe: memfd");
        exit(1);
    }
    /* The mapping must be shared: with a private one the pixels would never reach the memfd that
       the compositor reads. */
    uint32_t* pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        perror("wlprobe: mmap");
        exit(1);
    }
    for (size_t i = 0; i < size / 4; i++)
        pixels[i] = colour;
    munmap(pixels, size);
    struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, (int32_t)size);
    struct wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    /* libwayland duplicates the descriptor when it queues the create_pool request, so ours can be
       closed before the request is flushed. */
    close(fd);
    return buffer;
}

/* Since show() makes a new buffer each time and none is used again, the release event is the point
   at which to destroy it. */
static void buffer_release(void* data, struct wl_buffer* buffer)
{
    (void)data;
    wl_buffer_destroy(buffer);
}
static const struct wl_buffer_listener buffer_listener = {.release = buffer_release};

/* Attach and damage only set pending state, and the commit applies both at once. The configure
   handlers call this after their ack, so that the commit answers that configure.
   wl_surface_damage_buffer needs version 4 of wl_compositor, which is what global_added() binds. */
static void show(struct wl_surface* surface, int width, int height)
{
    struct wl_buffer* buffer = solid_buffer(width, height);
    wl_buffer_add_listener(buffer, &buffer_listener, NULL);
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage_buffer(surface, 0, 0, width, height);
    wl_surface_commit(surface);
}

/* ---- the seat ------------------------------------------------------------ */

static void kb_keymap(void* d, struct wl_keyboard* k, uint32_t format, int32_t fd, uint32_t size)
{
    (void)d, (void)k;
    char* text =
        format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 ? mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    /* The descriptor belongs to the client whatever the format, so it is closed on every path; the
       mapping outlives it. A keymap of another format, or one that cannot be mapped, prints
       nothing. */
    close(fd);
    if (text == MAP_FAILED)
        return;
    /* The first group's name, as xkbcommon writes the keymap: name[Group1]="German"; */
    const char* key = "name[Group1]=\"";
    /* Both searches are bounded by size, so they do not rely on a terminating NUL. For
       name[Group1]="German" start lands on the G and end on the closing quote, and six characters
       are printed. If either is not found, the line is "keymap -". */
    const char* name = memmem(text, size, key, strlen(key));
    const char* start = name ? name + strlen(key) : NULL;
    const char* end = start ? memchr(start, '"', size - (size_t)(start - text)) : NULL;
    if (end)
        say("keymap %.*s", (int)(end - start), start);
    else
        say("keymap -");
    munmap(text, size);
}
static void kb_enter(void* d, struct wl_keyboard* k, uint32_t serial, struct wl_surface* s, struct wl_array* keys)
{
    (void)d, (void)k, (void)serial, (void)s, (void)keys;
    say("key-enter");
}
static void kb_leave(void* d, struct wl_keyboard* k, uint32_t serial, struct wl_surface* s)
{
    (void)d, (void)k, (void)serial, (void)s;
    say("key-leave");
}
/* The code is printed as the compositor sends it; the keymap is not applied, so the same key gives
   the same number under each layout. */
static void kb_key(void* d, struct wl_keyboard* k, uint32_t serial, uint32_t time, uint32_t key, uint32_t state)
{
    (void)d, (void)k, (void)serial, (void)time;
    say("key %u %s", key, state == WL_KEYBOARD_KEY_STATE_PRESSED ? "pressed" : "released");
}
/* Empty, but it has to exist: libwayland aborts the client when an event arrives whose listener
   entry is NULL. The same holds for the other empty handlers. */
static void kb_modifiers(void* d, struct wl_keyboard* k, uint32_t serial, uint32_t depressed, uint32_t latched,
                         uint32_t locked, uint32_t group)
{
    (void)d, (void)k, (void)serial, (void)depressed, (void)latched, (void)locked, (void)group;
}
static void kb_repeat(void* d, struct wl_keyboard* k, int32_t rate, int32_t delay)
{
    (void)d, (void)k, (void)rate, (void)delay;
}
/* Filled by position, so the order must stay that of the events in the wl_keyboard protocol. */
static const struct wl_keyboard_listener keyboard_listener = {
    kb_keymap, kb_enter, kb_leave, kb_key, kb_modifiers, kb_repeat,
};

static void ptr_enter(void* d, struct wl_pointer* p, uint32_t serial, struct wl_surface* s, wl_fixed_t x, wl_fixed_t y)
{
    (void)d, (void)p, (void)serial, (void)s, (void)x, (void)y;
    say("pointer-enter");
}
static void ptr_leave(void* d, struct wl_pointer* p, uint32_t serial, struct wl_surface* s)
{
    (void)d, (void)p, (void)serial, (void)s;
    say("pointer-leave");
}
static void ptr_motion(void* d, struct wl_pointer* p, uint32_t time, wl_fixed_t x, wl_fixed_t y)
{
    (void)d, (void)p, (void)time, (void)x, (void)y;
}
/* Set only in window mode. In the other modes it stays NULL, and ptr_button() then only prints. */
static struct xdg_toplevel* toplevel;
static void ptr_button(void* d, struct wl_pointer* p, uint32_t serial, uint32_t time, uint32_t button, uint32_t state)
{
    (void)d, (void)p, (void)time;
    say("button %u %s", button, state == WL_POINTER_BUTTON_STATE_PRESSED ? "pressed" : "released");
    /* The move request has to carry the serial of the press that caused it, by which the
       compositor ties the drag to a button that is really held. */
    if (toplevel && button == 0x110 && state == WL_POINTER_BUTTON_STATE_PRESSED)
        xdg_toplevel_move(toplevel, seat, serial);
}
static void ptr_axis(void* d, struct wl_pointer* p, uint32_t time, uint32_t axis, wl_fixed_t value)
{
    (void)d, (void)p, (void)time, (void)axis, (void)value;
}
static void ptr_frame(void* d, struct wl_pointer* p)
{
    (void)d, (void)p;
}
static void ptr_axis_source(void* d, struct wl_pointer* p, uint32_t source)
{
    (void)d, (void)p, (void)source;
}
static void ptr_axis_stop(void* d, struct wl_pointer* p, uint32_t time, uint32_t axis)
{
    (void)d, (void)p, (void)time, (void)axis;
}
static void ptr_axis_discrete(void* d, struct wl_pointer* p, uint32_t axis, int32_t discrete)
{
    (void)d, (void)p, (void)axis, (void)discrete;
}
/* Covers the wl_pointer events up to version 5. The seat is bound at no more than that, so later
   events, which have no entry here, cannot arrive. */
static const struct wl_pointer_listener pointer_listener = {
    .enter = ptr_enter,
    .leave = ptr_leave,
    .motion = ptr_motion,
    .button = ptr_button,
    .axis = ptr_axis,
    .frame = ptr_frame,
    .axis_source = ptr_axis_source,
    .axis_stop = ptr_axis_stop,
    .axis_discrete = ptr_axis_discrete,
};

/* The event is sent again whenever the seat gains or loses a device. The static pointers keep a
   repeat from creating a second keyboard or pointer, which would print each event twice. */
static void seat_capabilities(void* data, struct wl_seat* s, uint32_t caps)
{
    (void)data;
    static struct wl_keyboard* keyboard;
    static struct wl_pointer* pointer;
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard) {
        keyboard = wl_seat_get_keyboard(s);
        wl_keyboard_add_listener(keyboard, &keyboard_listener, NULL);
    }
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !pointer) {
        pointer = wl_seat_get_pointer(s);
        wl_pointer_add_listener(pointer, &pointer_listener, NULL);
    }
}
static void seat_name(void* data, struct wl_seat* s, const char* name)
{
    (void)data, (void)s, (void)name;
}
static const struct wl_seat_listener seat_listener = {seat_capabilities, seat_name};

/* ---- outputs and their lock surfaces ------------------------------------ */

struct output {
    struct wl_list link;
    /* The registry's number for this global, the only thing global_removed() is given to find the
       entry by. */
    uint32_t name;
    struct wl_output* wl;
    /* Made by cover() or overlay() and NULL until then. It carries one role at most, so only one
       of the two objects below is ever set. */
    struct wl_surface* surface;
    struct ext_session_lock_surface_v1* lock_surface;
    struct zwlr_layer_surface_v1* layer_surface;
    /* Layer mode only: true once a buffer has been committed. all_shown() waits for it on each
       output. */
    bool shown;
};
/* The list head must be initialised before the registry is dispatched, since global_added()
   inserts into it. */
static struct wl_list outputs;

/* The ack must come before the commit inside show(), and the buffer must have exactly the
   configured size; the protocol treats a breach of either as an error. */
static void lock_surface_configure(void* data, struct ext_session_lock_surface_v1* ls, uint32_t serial, uint32_t w,
                                   uint32_t h)
{
    struct output* output = data;
    ext_session_lock_surface_v1_ack_configure(ls, serial);
    show(output->surface, (int)w, (int)h);
}
static const struct ext_session_lock_surface_v1_listener lock_surface_listener = {lock_surface_configure};

/* Called by main() for the outputs already known when it asks for the lock, and by global_added()
   for later ones. The test makes it harmless to call in other modes, twice for one output, or
   after the lock is refused. */
static void cover(struct output* output)
{
    if (!lock || output->lock_surface || is_finished)
        return;
    output->surface = wl_compositor_create_surface(compositor);
    output->lock_surface = ext_session_lock_v1_get_lock_surface(lock, output->surface, output->wl);
    /* No commit here, unlike in overlay(): a lock surface must not be committed before its first
       configure is acknowledged. */
    ext_session_lock_surface_v1_add_listener(output->lock_surface, &lock_surface_listener, output);
}

/* With two outputs, the first configure finds the second not yet shown and returns; the second
   prints the line. The static flag keeps later configures and new outputs from printing it again. */
static void all_shown(void)
{
    static bool said;
    struct output* output;
    wl_list_for_each(output, &outputs, link)
    {
        if (!output->shown)
            return;
    }
    if (!said) {
        said = true;
        say("mapped");
    }
}

static void layer_configure(void* data, struct zwlr_layer_surface_v1* ls, uint32_t serial, uint32_t w, uint32_t h)
{
    struct output* output = data;
    zwlr_layer_surface_v1_ack_configure(ls, serial);
    show(output->surface, (int)w, (int)h);
    /* Set before the round trip, because that dispatches further events: another output's
       configure may run inside it, and global_removed() may free this output. Do not use output
       after it. */
    output->shown = true;
    /* Waits until the compositor has processed the commit, so that "mapped" is not printed ahead
       of it. */
    wl_display_roundtrip(display);
    all_shown();
}
static void layer_closed(void* data, struct zwlr_layer_surface_v1* ls)
{
    (void)data, (void)ls;
    say("closed");
}
static const struct zwlr_layer_surface_v1_listener layer_listener = {layer_configure, layer_closed};

static void overlay(struct output* output)
{
    if (!layered || output->layer_surface)
        return;
    output->surface = wl_compositor_create_surface(compositor);
    output->layer_surface = zwlr_layer_shell_v1_get_layer_surface(layer_shell, output->surface, output->wl,
                                                                  ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "wlprobe");
    zwlr_layer_surface_v1_add_listener(output->layer_surface, &layer_listener, output);
    zwlr_layer_surface_v1_set_anchor(output->layer_surface,
                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    /* A size of 0 is allowed only along an axis whose two opposite edges are anchored, so this
       depends on the anchors above. */
    zwlr_layer_surface_v1_set_size(output->layer_surface, 0, 0);
    /* With -1 the surface ignores the space that panels reserve and reaches the true edges of the
       output. */
    zwlr_layer_surface_v1_set_exclusive_zone(output->layer_surface, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(output->layer_surface,
                                                     ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    /* This first commit carries no buffer. It asks for the configure event, and layer_configure()
       then attaches the first one. */
    wl_surface_commit(output->surface);
}

/* The role objects go before their wl_surface, as the protocols want, and the entry leaves the
   list before it is freed. Whatever was never created is NULL and skipped. */
static void output_forget(struct output* output)
{
    if (output->layer_surface)
        zwlr_layer_surface_v1_destroy(output->layer_surface);
    if (output->lock_surface)
        ext_session_lock_surface_v1_destroy(output->lock_surface);
    if (output->surface)
        wl_surface_destroy(output->surface);
    wl_output_destroy(output->wl);
    wl_list_remove(&output->link);
    free(output);
}

static void lock_locked(void* data, struct ext_session_lock_v1* l)
{
    (void)data, (void)l;
    is_locked = true;
    say("locked");
}
static void lock_finished(void* data, struct ext_session_lock_v1* l)
{
    (void)data, (void)l;
    is_finished = true;
    say("finished");
}
static const struct ext_session_lock_v1_listener lock_listener = {lock_locked, lock_finished};

/* ---- the registry ------------------------------------------------------- */

static void wm_ping(void* data, struct xdg_wm_base* base, uint32_t serial)
{
    (void)data;
    xdg_wm_base_pong(base, serial);
}
static const struct xdg_wm_base_listener wm_listener = {wm_ping};

/* Runs for each global during the first round trip and again for those that appear later, such as
   a newly plugged output. */
static void global_added(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                         uint32_t version)
{
    (void)data;
    if (!strcmp(interface, wl_compositor_interface.name)) {
        compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
    } else if (!strcmp(interface, wl_shm_interface.name)) {
        shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    } else if (!strcmp(interface, wl_seat_interface.name) && !seat) {
        /* Binding above the offered version is a protocol error, so the lower one is taken: an
           offer of 3 gives 3, an offer of 9 gives 5. Only the first seat is used. */
        seat = wl_registry_bind(registry, name, &wl_seat_interface, version < 5 ? version : 5);
        wl_seat_add_listener(seat, &seat_listener, NULL);
    } else if (!strcmp(interface, xdg_wm_base_interface.name)) {
        wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
        xdg_wm_base_add_listener(wm_base, &wm_listener, NULL);
    } else if (!strcmp(interface, wp_fractional_scale_manager_v1_interface.name)) {
        fractions = wl_registry_bind(registry, name, &wp_fractional_scale_manager_v1_interface, 1);
    } else if (!strcmp(interface, zwlr_layer_shell_v1_interface.name)) {
        layer_shell = wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, version < 4 ? version : 4);
    } else if (!strcmp(interface, ext_session_lock_manager_v1_interface.name)) {
        lock_manager = wl_registry_bind(registry, name, &ext_session_lock_manager_v1_interface, 1);
    } else if (!strcmp(interface, wl_output_interface.name)) {
        /* The zeroed memory matters: cover(), overlay() and output_forget() read NULL as "not
           created yet". */
        struct output* output = calloc(1, sizeof(*output));
        output->name = name;
        output->wl = wl_registry_bind(registry, name, &wl_output_interface, 1);
        wl_list_insert(outputs.prev, &output->link);
        /* During the first round trip both calls do nothing, as neither lock nor layered is set
           yet; main() catches up on those outputs. Later at most one of them acts. */
        cover(output);
        overlay(output);
    }
}

static void global_removed(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data, (void)registry;
    struct output *output, *tmp;
    /* The safe variant reads the next link beforehand, because output_forget() frees the current
       entry. Names of globals other than outputs match nothing here. */
    wl_list_for_each_safe(output, tmp, &outputs, link)
    {
        if (output->name == name)
            output_forget(output);
    }
}
static const struct wl_registry_listener registry_listener = {global_added, global_removed};

/* ---- the toplevel -------------------------------------------------------- */

static int win_w = 320, win_h = 240;
static struct wl_surface* win_surface;
static bool mapped;

/* Closes a configure sequence: toplevel_configure() has already stored the size by now, so the
   window is painted with it here. */
static void xdg_surface_configure(void* data, struct xdg_surface* xs, uint32_t serial)
{
    (void)data;
    xdg_surface_ack_configure(xs, serial);
    show(win_surface, win_w, win_h);
    if (!mapped) {
        /* Set before the round trip, which may dispatch another configure; that one then repaints
           without printing "mapped" again. */
        mapped = true;
        wl_display_roundtrip(display);
        say("mapped");
    }
}
static const struct xdg_surface_listener xdg_surface_listener = {xdg_surface_configure};

static void toplevel_configure(void* d, struct xdg_toplevel* t, int32_t w, int32_t h, struct wl_array* states)
{
    (void)d, (void)t, (void)states;
    /* A size of 0 leaves the choice to the client, so the current one is kept: 0x0 stays at
       320x240, while 1920x1080 replaces it. */
    if (w > 0 && h > 0) {
        win_w = w;
        win_h = h;
    }
}
static void toplevel_close(void* d, struct xdg_toplevel* t)
{
    (void)d, (void)t;
    stop = 1;
}
static const struct xdg_toplevel_listener toplevel_listener = {.configure = toplevel_configure,
                                                               .close = toplevel_close};

/* Only reported, the buffer size does not follow it. A scale of 180 means 180/120, that is 1.5. */
static void preferred_scale(void* data, struct wp_fractional_scale_v1* f, uint32_t scale)
{
    (void)data, (void)f;
    say("preferred-scale %u", scale);
}
static const struct wp_fractional_scale_v1_listener fraction_listener = {preferred_scale};

/* Only sets flags: neither stdio nor libwayland may be called from a signal handler, so run() does
   the work. */
static void on_signal(int sig)
{
    if (sig == SIGUSR1)
        sync_asked = 1;
    else
        stop = 1;
}

/* Dispatches events until a signal, a close request or a refused lock ends the loop, and returns 0
   for these. It returns 1 when the connection fails. */
static int run(void)
{
    struct pollfd pfd = {.fd = wl_display_get_fd(display), .events = POLLIN};
    while (!stop && !is_finished) {
        if (sync_asked) {
            /* Cleared before the round trip, so that a SIGUSR1 arriving during it leads to another
               "sync" instead of being lost. */
            sync_asked = 0;
            if (wl_display_roundtrip(display) < 0)
                return 1;
            say("sync");
        }
        /* prepare_read fails while events are still queued, so these are dispatched first. Once it
           succeeds, each path must end in either a read or a cancel. */
        while (wl_display_prepare_read(display) != 0)
            wl_display_dispatch_pending(display);
        /* EAGAIN means that the socket is full; the rest stays queued and is flushed on a later
           pass. */
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            return 1;
        }
        /* A signal between the check above and the poll is seen within a
         * tenth of a second. */
        int ready = poll(&pfd, 1, 100);
        if (ready <= 0) {
            wl_display_cancel_read(display);
            /* After a timeout or an interrupting signal the loop starts over, which is where stop
               and sync_asked are looked at. */
            if (ready == 0 || errno == EINTR)
                continue;
            return 1;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
            fprintf(stderr, "wlprobe: connection lost\n");
            return 1;
        }
    }
    return 0;
}

/* Keeps the low eight bits of each number: 255 128 0 gives 0xFF8000, and 256 counts as 0. The
   caller must supply three arguments, which main() ensures by requiring argc of at least 5. */
static uint32_t parse_colour(char** argv)
{
    return (uint32_t)(atoi(argv[0]) & 255) << 16 | (uint32_t)(atoi(argv[1]) & 255) << 8 |
        (uint32_t)(atoi(argv[2]) & 255);
}

int main(int argc, char** argv)
{
    if (argc < 5 || (strcmp(argv[1], "window") && strcmp(argv[1], "lock") && strcmp(argv[1], "layer"))) {
        fprintf(stderr,
                "usage: wlprobe window R G B [W H [TITLE [fullscreen]]] | wlprobe layer R G B | wlprobe lock R G B "
                "[destroy]\n");
        return 2;
    }
    bool locker = !strcmp(argv[1], "lock");
    colour = parse_colour(argv + 2);
    struct sigaction sa = {.sa_handler = on_signal};
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGUSR1, &sa, NULL);
    wl_list_init(&outputs);

    display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "wlprobe: cannot connect to the compositor\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    /* The compositor announces its present globals before it answers this round trip, so
       afterwards a pointer that is still NULL means the interface is not offered. */
    wl_display_roundtrip(display);
    if (!compositor || !shm) {
        fprintf(stderr, "wlprobe: no wl_compositor or wl_shm\n");
        return 1;
    }

    if (!strcmp(argv[1], "layer")) {
        if (!layer_shell) {
            fprintf(stderr, "wlprobe: the compositor offers no zwlr_layer_shell_v1\n");
            return 1;
        }
        /* Set before the loop, since overlay() tests it. From here on global_added() handles new
           outputs by itself. */
        layered = true;
        struct output* output;
        wl_list_for_each(output, &outputs, link) overlay(output);
        return run();
    }

    if (locker) {
        if (!lock_manager) {
            fprintf(stderr, "wlprobe: the compositor offers no ext_session_lock_manager_v1\n");
            return 1;
        }
        /* The lock must exist before the loop, as cover() returns without it. The outputs are
           covered without waiting for "locked". */
        lock = ext_session_lock_manager_v1_lock(lock_manager);
        ext_session_lock_v1_add_listener(lock, &lock_listener, NULL);
        struct output* output;
        wl_list_for_each(output, &outputs, link) cover(output);
        int status = run();
        if (is_finished) {
            ext_session_lock_v1_destroy(lock);
            wl_display_roundtrip(display);
            return 3;
        }
        /* Unlocking is allowed only after the locked event. A probe stopped before that has to
           send a plain destroy. */
        if (is_locked && !(argc > 5 && !strcmp(argv[5], "destroy")))
            ext_session_lock_v1_unlock_and_destroy(lock);
        else
            ext_session_lock_v1_destroy(lock);
        wl_display_roundtrip(display);
        return status;
    }

    if (!wm_base) {
        fprintf(stderr, "wlprobe: the compositor offers no xdg_wm_base\n");
        return 1;
    }
    /* W and H count only as a pair: with W alone argc is 6 and the default size stays. */
    if (argc >= 7) {
        win_w = atoi(argv[5]);
        win_h = atoi(argv[6]);
    }
    win_surface = wl_compositor_create_surface(compositor);
    /* Optional: without the manager the window works the same but prints no "preferred-scale"
       lines. */
    if (fractions) {
        struct wp_fractional_scale_v1* f = wp_fractional_scale_manager_v1_get_fractional_scale(fractions, win_surface);
        wp_fractional_scale_v1_add_listener(f, &fraction_listener, NULL);
    }
    struct xdg_surface* xs = xdg_wm_base_get_xdg_surface(wm_base, win_surface);
    xdg_surface_add_listener(xs, &xdg_surface_listener, NULL);
    toplevel = xdg_surface_get_toplevel(xs);
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, NULL);
    xdg_toplevel_set_title(toplevel, argc >= 8 ? argv[7] : "wlprobe");
    xdg_toplevel_set_app_id(toplevel, "wlprobe");
    /* The NULL output leaves it to the compositor which one to fill. The size then arrives through
       toplevel_configure(). */
    if (argc >= 9 && !strcmp(argv[8], "fullscreen"))
        xdg_toplevel_set_fullscreen(toplevel, NULL);
    /* Like the layer surface, the window is first committed without a buffer; attaching one before
       the first configure is a protocol error. Title, app id and full screen are sent before it,
       so the compositor knows them when it picks the size. */
    wl_surface_commit(win_surface);
    return run();
}
