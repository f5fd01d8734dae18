/*
 * lockcomp: a small Wayland compositor for the tests, on wlroots 0.15.
 *
 * It runs headless (no GPU, no input devices) with the pixman renderer and
 * offers what the saver and the lockers under test speak: wl_compositor,
 * wl_subcompositor, wl_shm, wl_seat (keyboard and pointer), wl_output on
 * every output (with xdg-output), xdg-shell, xdg-decoration (client-side
 * preferred), wp_viewporter, the data device, wlr-screencopy (for grim), the
 * virtual keyboard (for wtype), wlr-layer-shell, zwp_idle_inhibit (counted,
 * never acted on), and two that wlroots 0.15 predates, coded here from their
 * protocol descriptions: ext-session-lock-v1 and wp-fractional-scale-v1
 * (the preferred scale of a surface is the largest scale of the outputs it
 * is on, else the first output's).
 *
 * Usage:
 *   lockcomp [--socket NAME] [--control PATH] [--output WxH[@SCALE]]... [--debug]
 *       NAME is the Wayland socket in $XDG_RUNTIME_DIR (default: the first
 *       free wayland-N); PATH the control socket (default:
 *       $XDG_RUNTIME_DIR/NAME.ctl); each --output adds a headless output of
 *       that size in pixels, side by side from left to right in the order
 *       given (default: one of 1024x768).  "lockcomp: ready NAME" goes to
 *       stderr once both sockets listen; wlroots' log goes there too, with
 *       its debug lines under --debug.
 *   lockcomp --ctl PATH COMMAND [ARGS...]
 *       sends one command to a running compositor and prints its answer;
 *       the exit status is 0 when the answer ends with "ok".
 *
 * The keyboard's layout is the one libxkbcommon makes from XKB_DEFAULT_RULES,
 * XKB_DEFAULT_MODEL, XKB_DEFAULT_LAYOUT, XKB_DEFAULT_VARIANT and
 * XKB_DEFAULT_OPTIONS (us when none is set).  It is the compositor's own
 * keyboard, pressed through the control socket; wtype's virtual keyboard
 * brings its own keymap, which the focused client gets while wtype types.
 * Keys do not repeat, so that a slow test machine never doubles one.
 *
 * Control commands (one a connection; the answer's last line is "ok" or
 * "error: WHY"):
 *   ping                     answers ok
 *   outputs                  a line an output, in the order they were
 *                            announced: NAME X Y W H scale=S lock=none|waiting|shown
 *                            (position and size in layout units; "waiting":
 *                            a lock surface without a buffer yet)
 *   add-output WxH[@SCALE]   one more output, right of the others; answers its name
 *   remove-output NAME       unplugs an output
 *   set-output NAME WxH[@SCALE]  changes an output's size and scale (the
 *                            lock surfaces on it are configured anew)
 *   state                    session=unlocked|locked owner=PID|none
 *                            locked_sent=0|1 abandoned=0|1 focus=PID:ROLE|none
 *                            inhibitors=N (idle inhibitors that clients hold)
 *   toplevels                the mapped toplevels, front first:
 *                            pid=P x=X y=Y w=W h=H focused=0|1 fullscreen=0|1
 *                            decoration=client|server|none app_id=ID|-
 *                            parent=TITLE|- title=TITLE
 *   layers                   the layer surfaces: pid=P layer=L output=NAME
 *                            x=X y=Y w=W h=H keyboard=none|exclusive|on_demand mapped=0|1
 *   key CODE...              presses and releases evdev key codes on the
 *                            compositor's keyboard (its layout); keydown CODE
 *                            and keyup CODE hold and let go
 *   pointer X Y              moves the pointer to a point of the layout
 *   button down|up|click [left|right|middle]
 *
 * The lock (ext-session-lock-v1).  From the lock request on, the session
 * is locked: only the lock tree is shown and input goes to no other
 * surface.  Each output then shows the lock surface of the current lock
 * on it, over a solid colour where it has none: grey (32,32,32) while the
 * client that locked is alive, red (255,0,0) once a locker abandoned the
 * session.  "locked" is sent once every output has a lock surface with a
 * buffer.  A lock requested while a live client holds one (locked or not
 * yet) gets "finished".  A locker that dies without unlock_and_destroy
 * (or sends destroy once locked, a protocol error that cuts it off)
 * abandons the session: it stays locked, every output turns red, no other
 * surface is shown, and a new client may lock, which takes the session
 * over (its lock surfaces cover the red; unlocking it unlocks the
 * session).  A lock withdrawn with destroy before "locked" unlocks the
 * session, unless it was abandoned before.  Keyboard focus goes to the
 * current lock's surface on the first output that has one, or the one
 * last clicked.
 *
 * Every client may type through a virtual keyboard and read the outputs
 * through screencopy, also while the session is locked: the tests drive
 * and watch the lock that way, as wtype and grim.
 *
 * Unlocked, the desktop is (40,90,140); toplevels are placed at the centre
 * of the first output (over their parent when they have one), stacked
 * with the one mapped last in front, and focused when mapped or clicked;
 * xdg_toplevel.move drags them with the pointer; full screen is granted on
 * the output asked for (else the one under the window's centre), maximizing
 * is not.  A layer surface with
 * exclusive keyboard interactivity on the top or overlay layer holds the
 * keyboard while it is mapped.
 *
 * By hand (as a user of your own, in a runtime folder of your own):
 *   export XDG_RUNTIME_DIR=$(mktemp -d)
 *   build/tests/lockcomp --socket wayland-mine --output 1024x768 --output 800x600@2 &
 *   WAYLAND_DISPLAY=wayland-mine swaylock -c 203040
 *   WAYLAND_DISPLAY=wayland-mine grim -o HEADLESS-1 shot.png
 *   build/tests/lockcomp --ctl $XDG_RUNTIME_DIR/wayland-mine.ctl state
 * tests/wayland/lib.sh does all this for the end-to-end tests.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <linux/input-event-codes.h>
#include <wayland-server-core.h>
#include <xkbcommon/xkbcommon.h>

#include <wlr/backend.h>
#include <wlr/backend/headless.h>
#include <wlr/interfaces/wlr_keyboard.h>
#include <wlr/render/allocator.h>
#include <wlr/render/pixman.h>
#include <wlr/render/wlr_renderer.h>
#include <wlr/types/wlr_compositor.h>
#include <wlr/types/wlr_cursor.h>
#include <wlr/types/wlr_data_device.h>
#include <wlr/types/wlr_idle_inhibit_v1.h>
#include <wlr/types/wlr_input_device.h>
#include <wlr/types/wlr_keyboard.h>
#include <wlr/types/wlr_layer_shell_v1.h>
#include <wlr/types/wlr_output.h>
#include <wlr/types/wlr_output_layout.h>
#include <wlr/types/wlr_primary_selection_v1.h>
#include <wlr/types/wlr_scene.h>
#include <wlr/types/wlr_screencopy_v1.h>
#include <wlr/types/wlr_seat.h>
#include <wlr/types/wlr_viewporter.h>
#include <wlr/types/wlr_virtual_keyboard_v1.h>
#include <wlr/types/wlr_xdg_decoration_v1.h>
#include <wlr/types/wlr_xdg_output_v1.h>
#include <wlr/types/wlr_xdg_shell.h>
#include <wlr/util/log.h>

#include "ext-session-lock-v1-protocol.h"
#include "fractional-scale-v1-protocol.h"

/* Scene colours are floats from 0 to 1, so 8-bit values are divided by 255.f: 40 becomes about
   0.157. The f suffix matters, because 40 / 255 in integers would be 0. */
static const float desktop_colour[4] = {40 / 255.f, 90 / 255.f, 140 / 255.f, 1};
static const float blank_colour[4] = {32 / 255.f, 32 / 255.f, 32 / 255.f, 1};
static const float abandoned_colour[4] = {1, 0, 0, 1};

/* One entry for an enabled output. handle_new_output makes it and output_handle_destroy frees it
   together with its two rectangles. The lock surface it points to belongs to that surface's
   protocol object, so the pointer is cleared in lock_surface_detach and nothing is freed through
   it. */
struct output {
    struct wl_list link; /* server.outputs, in the order announced */
    struct wlr_output* wlr;
    struct wlr_scene_output* scene_output;
    struct wlr_scene_rect* desktop;    /* the desktop's colour under everything */
    struct wlr_scene_rect* backing;    /* in the lock tree: grey or red */
    struct lock_surface* lock_surface; /* the current lock's, or NULL */
    struct wl_listener frame;
    struct wl_listener destroy;
};

/* A toplevel window, from the creation of its xdg surface to its destruction. It stays in
   server.views while unmapped, so code that looks for a visible window has to test mapped first. */
struct view {
    struct wl_list link; /* server.views, front first */
    struct wlr_xdg_surface* xdg;
    struct wlr_scene_tree* tree;
    struct wlr_xdg_toplevel_decoration_v1* decoration;
    bool mapped;
    /* Layout position of the surface's own origin, not of the visible window. The window geometry
       may start at an offset inside the surface, which is why placement subtracts geo.x and geo.y
       and the toplevels command adds them back. */
    int x, y;
    struct wl_listener map;
    struct wl_listener unmap;
    struct wl_listener destroy;
    struct wl_listener request_move;
    struct wl_listener request_fullscreen;
    struct wl_listener request_maximize;
    int saved_x, saved_y; /* where it was before it went full-screen */
};

/* Holds the two listeners of a decoration object and is freed by its destroy listener. The view
   keeps a pointer to the wlroots object, not to this struct, and that pointer is cleared in the
   same handler. */
struct decoration {
    struct wlr_xdg_toplevel_decoration_v1* wlr;
    struct wl_listener request_mode;
    struct wl_listener destroy;
};

/* A layer surface with the container node that places it. The entry lasts until wlroots destroys
   the layer surface, which output_handle_destroy brings about when the output goes. */
struct layer {
    struct wl_list link; /* server.layers */
    struct wlr_layer_surface_v1* wlr;
    struct wlr_scene_tree* tree;
    /* The layer whose tree holds the node at present. arrange_layer compares it with the client's
       state and moves the node to another tree when they differ. */
    enum zwlr_layer_shell_v1_layer in_layer;
    /* The position, and the size last sent in a configure. The size is kept so that arrange_layer
       can tell whether a new configure is due. */
    int x, y, w, h;
    struct wl_listener map;
    struct wl_listener unmap;
    struct wl_listener destroy;
    struct wl_listener commit;
};

/* Listeners for one keyboard device, either the compositor's own or a client's virtual one. Both
   kinds go through the same handlers, which make the device the seat's current keyboard before
   passing its events on. */
struct keyboard {
    struct wl_list link; /* server.keyboards */
    struct wlr_input_device* device;
    struct wl_listener key;
    struct wl_listener modifiers;
    struct wl_listener destroy;
};

/* One ext_session_lock_v1 object, owned by its resource and freed in lock_resource_destroy. It
   holds the session just while server.lock points to it; a refused, released or unlocked lock may
   live on as an object without any hold on what is shown. */
struct session_lock {
    struct wl_resource* resource;
    struct wl_list surfaces; /* lock_surface.link */
    bool locked_sent;
    bool finished; /* refused: inert */
};

/* A configure that was sent and not acknowledged. The size is remembered with the serial because
   an ack carries the serial alone, and the next buffer must be checked against the size that the
   serial stood for. */
struct lock_configure {
    struct wl_list link;
    uint32_t serial, width, height;
};

/* State of one lock surface object. Its lock, its output, its wl_surface and its resource can go
   away in different orders, so each pointer is cleared when its target goes, and the struct itself
   is freed with the resource. */
struct lock_surface {
    struct wl_list link; /* session_lock.surfaces */
    struct wl_resource* resource;
    struct session_lock* lock; /* NULL once its lock is gone */
    struct output* output;     /* NULL once its output is gone */
    struct wlr_surface* surface;
    struct wlr_scene_tree* tree; /* a container of ours, NULL while unmapped */
    struct wl_list configures;   /* sent, not yet acknowledged */
    bool acked;
    uint32_t acked_width, acked_height;
    struct wl_listener surface_destroy;
};

/* One connection to the control socket. Bytes gather in buffer until a newline arrives, since a
   command may come in several reads; one byte is held back for the terminating zero. */
struct control_client {
    int fd;
    struct wl_event_source* source;
    char buffer[512];
    size_t used;
};

/* The whole state of the compositor. Being static it starts as zeros, so the session starts
   unlocked with no lock, no drag and no keyboard; the list heads still need wl_list_init, which
   main does before any handler can walk them. */
static struct server {
    struct wl_display* display;
    struct wl_event_loop* loop;
    struct wlr_backend* backend;
    struct wlr_renderer* renderer;
    struct wlr_allocator* allocator;
    struct wlr_scene* scene;
    struct wlr_output_layout* layout;
    struct wlr_seat* seat;
    struct wlr_cursor* cursor;
    struct wlr_xdg_shell* xdg_shell;

    /* The scene from the bottom up; everything but lock_tree is hidden
     * while the session is locked. */
    struct wlr_scene_tree* desktop_tree;
    /* Indexed by the protocol's layer number: 0 background, 1 bottom, 2 top, 3 overlay. The first
       two lie below the windows and the last two above them. */
    struct wlr_scene_tree* layer_trees[4];
    struct wlr_scene_tree* view_tree;
    struct wlr_scene_tree* lock_tree;

    struct wl_list outputs;
    struct wl_list views;
    struct wl_list layers;
    struct wl_list keyboards;
    struct wl_list fractions; /* fraction.link */
    /* The first keyboard the backend announced, and the one that the key commands press. It is
       NULL before that keyboard appears and again after it is destroyed, so users test it. */
    struct keyboard* own_keyboard;
    struct wlr_idle_inhibit_manager_v1* inhibit;
    /* Carries the scale of an output being added from add_output to handle_new_output, which runs
       inside the backend call and has no other way to receive it. 0 means none was given and makes
       the handler use 1. */
    float next_scale;

    /* The lock. */
    bool locked;
    /* True from the moment a holder goes without unlocking until the session is unlocked. It stays
       true while a new client takes the lock over, so the backing remains red behind that client's
       surfaces. */
    bool abandoned;
    struct session_lock* lock; /* the lock a live client holds, or NULL */
    /* Preferred keyboard target while locked. lock_surface_unmap clears it, and both detaching and
       freeing a lock surface pass through there, so it does not outlive the surface it names. */
    struct lock_surface* clicked_lock_surface;

    /* A toplevel dragged by xdg_toplevel.move. */
    struct view* grabbed;
    /* Distance from the dragged view's origin to the pointer at the start of the drag; keeping it
       constant stops the window from jumping to the pointer. */
    double grab_dx, grab_dy;
    /* Buttons held at the moment. A drag may start only while this is above 0 and ends when it
       returns to 0, so with two buttons held, letting go of one does not end the drag. */
    uint32_t buttons_down;

    int control_fd;
    char control_path[108];
    struct wl_event_source* sources[3]; /* the control socket, SIGTERM, SIGINT */

    struct wl_listener new_output;
    struct wl_listener new_input;
    struct wl_listener new_xdg_surface;
    struct wl_listener new_layer_surface;
    struct wl_listener new_virtual_keyboard;
    struct wl_listener new_decoration;
    struct wl_listener layout_change;
    struct wl_listener new_surface;
} server;

static void update_scene(void);
static void refocus(void);
static void pointer_refocus(void);
struct view;
static void view_fullscreen(struct view* view, bool on);

/* A monotonic timestamp in milliseconds for input events: 5 s and 250000000 ns give 5250. The cast
   to 32 bits makes it wrap after about 49.7 days, which is how Wayland event times behave, so use
   it for differences and not as a date. */
static uint32_t now_msec(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

/* Yields 0 for a NULL client, because pid keeps its initial value when the credentials are not
   asked for. */
static pid_t client_pid(struct wl_client* client)
{
    pid_t pid = 0;
    uid_t uid;
    gid_t gid;
    if (client)
        wl_client_get_credentials(client, &pid, &uid, &gid);
    return pid;
}

/* Returns a copy of the output's rectangle in layout units, so callers hold no pointer into the
   layout. An output that is not in the layout gives a box of zeros instead of a NULL to check for. */
static struct wlr_box output_box(struct output* output)
{
    struct wlr_box box = {0};
    struct wlr_box* b = wlr_output_layout_get_box(server.layout, output->wlr);
    if (b)
        box = *b;
    return box;
}

/* The list is in the order of announcement, so this is the oldest output still present. NULL when
   there is none, a case that can be reached with remove-output and that callers handle. */
static struct output* first_output(void)
{
    if (wl_list_empty(&server.outputs))
        return NULL;
    /* wl_container_of uses its second argument for its type alone, which is why output can appear
       in its own initializer. */
    struct output* output = wl_container_of(server.outputs.next, output, link);
    return output;
}

/* Maps a wlroots output to our entry. It gives NULL for one that handle_new_output failed to set
   up or that output_handle_destroy has already unlinked, and callers treat that as no output. */
static struct output* output_of(struct wlr_output* wlr)
{
    struct output* output;
    wl_list_for_each(output, &server.outputs, link)
    {
        if (output->wlr == wlr)
            return output;
    }
    return NULL;
}

/* ---- ext-session-lock-v1 ------------------------------------------------ */

static const struct ext_session_lock_v1_interface lock_impl;
static const struct ext_session_lock_surface_v1_interface lock_surface_impl;
static void lock_surface_precommit(struct wlr_surface* surface);
static void lock_surface_commit(struct wlr_surface* surface);
/* The address of this struct identifies the role, as is_lock_surface tests. wlroots calls
   precommit before the pending state takes effect, which is where bad commits are refused, and
   commit afterwards, which is where the surface is first shown. */
static const struct wlr_surface_role lock_surface_role = {
    .name = "ext_session_lock_surface_v1",
    .precommit = lock_surface_precommit,
    .commit = lock_surface_commit,
};

static bool is_lock_surface(struct wlr_surface* surface)
{
    return surface && surface->role == &lock_surface_role;
}

/* Takes the surface off the screen. Destroying the container node also destroys the subsurface
   tree under it. It can be called again without effect, because tree is NULL the second time. */
static void lock_surface_unmap(struct lock_surface* ls)
{
    if (ls->tree) {
        wlr_scene_node_destroy(&ls->tree->node);
        ls->tree = NULL;
    }
    if (server.clicked_lock_surface == ls)
        server.clicked_lock_surface = NULL;
}

/* Cuts a lock surface loose from its lock and output; it shows nothing
 * more, and its resource stays until the client destroys it. */
static void lock_surface_detach(struct lock_surface* ls)
{
    lock_surface_unmap(ls);
    /* The output's pointer is cleared only when it names this surface, so detaching one surface
       cannot wipe another's entry. */
    if (ls->output && ls->output->lock_surface == ls)
        ls->output->lock_surface = NULL;
    ls->output = NULL;
    if (ls->lock) {
        wl_list_remove(&ls->link);
        /* The link is made a valid empty list again, so it holds no stale neighbours after the
           removal. */
        wl_list_init(&ls->link);
        ls->lock = NULL;
    }
}

/* Frees the struct after undoing each tie it has. Detaching comes first because it still reads the
   output and the lock. Nothing may use ls afterwards. */
static void lock_surface_free(struct lock_surface* ls)
{
    lock_surface_detach(ls);
    struct lock_configure *c, *tmp;
    wl_list_for_each_safe(c, tmp, &ls->configures, link)
    {
        wl_list_remove(&c->link);
        free(c);
    }
    /* The destroy listener is linked as long as surface is set; once the wl_surface has gone, its
       handler has unlinked it already. Clearing role_data lets get_lock_surface accept the same
       wl_surface again and makes the role's commit hooks return early. */
    if (ls->surface) {
        wl_list_remove(&ls->surface_destroy.link);
        ls->surface->role_data = NULL;
        ls->surface = NULL;
    }
    if (ls->resource)
        wl_resource_set_user_data(ls->resource, NULL);
    free(ls);
}

/* Asks the client for a surface of the output's logical size and remembers the request. An inert
   surface, which has no output, gets nothing from here; get_lock_surface sends its single
   configure itself. */
static void send_lock_configure(struct lock_surface* ls)
{
    if (!ls->output || !ls->resource)
        return;
    int w, h;
    /* The effective resolution is the pixel size after transform and scale, so an output of
       800x600 at scale 2 asks for 400x300. */
    wlr_output_effective_resolution(ls->output->wlr, &w, &h);
    struct lock_configure* c = calloc(1, sizeof(*c));
    if (!c)
        return;
    c->serial = wl_display_next_serial(server.display);
    c->width = (uint32_t)w;
    c->height = (uint32_t)h;
    /* Inserting after the last element appends. The order matters to two readers: an ack drops
       entries from the front up to its own, and reconfigure_lock_surfaces takes the last one as
       the newest. */
    wl_list_insert(ls->configures.prev, &c->link); /* oldest first */
    ext_session_lock_surface_v1_send_configure(ls->resource, c->serial, c->width, c->height);
}

/* "locked" goes out once every output shows a lock surface of the lock. */
static void check_locked(void)
{
    /* Called wherever the answer may have turned to yes: when a lock starts, when a lock surface
       gets its first buffer and when an output goes away. locked_sent keeps the event to one for
       each lock. */
    struct session_lock* lock = server.lock;
    if (!lock || lock->locked_sent)
        return;
    struct output* output;
    /* A single output without a shown surface of this lock is enough to wait. With no outputs at
       all the loop finds no objection and the event goes out at once. */
    wl_list_for_each(output, &server.outputs, link)
    {
        struct lock_surface* ls = output->lock_surface;
        /* tree is set at the first commit with a buffer, so a surface that was created or
           configured but has drawn nothing does not count. */
        if (!ls || ls->lock != lock || !ls->tree)
            return;
    }
    lock->locked_sent = true;
    ext_session_lock_v1_send_locked(lock->resource);
    wlr_log(WLR_INFO, "session locked by pid %d", client_pid(wl_resource_get_client(lock->resource)));
}

/* Ends the locked state, including an abandoned one that was taken over. Callers run lock_release
   first, so that no lock surface still refers to the lock. The scene is switched before the focus,
   and both read server.locked, which is why the flags are cleared at the top. */
static void unlock_session(void)
{
    server.locked = false;
    server.abandoned = false;
    server.lock = NULL;
    wlr_log(WLR_INFO, "session unlocked");
    update_scene();
    refocus();
}

/* The lock stops being the session's: its surfaces show no more. */
static void lock_release(struct session_lock* lock)
{
    struct lock_surface *ls, *tmp;
    /* The safe form of the loop is needed because detaching removes the current surface from the
       list. */
    wl_list_for_each_safe(ls, tmp, &lock->surfaces, link) lock_surface_detach(ls);
    /* A refused lock passes through here too when its object is destroyed, and it must not take
       the session from the lock that really holds it. */
    if (server.lock == lock)
        server.lock = NULL;
}

/* The resource's destructor, run when the object is destroyed by request and when its client
   disconnects. The request handlers release the lock before they destroy the resource, so finding
   server.lock still equal to this lock means that the holder went without unlocking. */
static void lock_resource_destroy(struct wl_resource* resource)
{
    struct session_lock* lock = wl_resource_get_user_data(resource);
    if (!lock)
        return;
    if (server.lock == lock) {
        /* Its client died (or was cut off for a protocol error) holding
         * the session: it stays locked, and shows red. */
        lock_release(lock);
        server.abandoned = true;
        wlr_log(WLR_INFO, "lock abandoned: the session stays locked");
        update_scene();
        refocus();
    } else {
        /* The lock does not hold the session, so nothing on screen changes; any surfaces still
           listed are cut loose before the struct they point to is freed. */
        lock_release(lock);
    }
    free(lock);
}

/* Handles the destroy request in three cases: a lock that does not hold the session is just
   removed, a holder that has not been told "locked" is withdrawn, and a holder that has been told
   gets a protocol error. */
static void lock_handle_destroy(struct wl_client* client, struct wl_resource* resource)
{
    (void)client;
    struct session_lock* lock = wl_resource_get_user_data(resource);
    if (lock && server.lock == lock) {
        if (lock->locked_sent) {
            /* The error disconnects the client. Its resources are then destroyed with server.lock
               still set, and lock_resource_destroy turns that into an abandoned session, so the
               desktop is not revealed. Releasing the lock before this return would break that. */
            wl_resource_post_error(resource, EXT_SESSION_LOCK_V1_ERROR_INVALID_DESTROY,
                                   "the session is locked: use unlock_and_destroy");
            return;
        }
        /* Withdrawn before it locked: the session goes back to what it was
         * before, unlocked, or abandoned and red. */
        lock_release(lock);
        /* An example of the first branch: A locks and dies, B asks for the lock and withdraws it
           before "locked". The session was abandoned before B came, so it stays locked and red,
           now with no holder, instead of opening. */
        if (server.abandoned) {
            update_scene();
            refocus();
        } else {
            unlock_session();
        }
    }
    wl_resource_destroy(resource);
}

/* Handles unlock_and_destroy, the request through which a locker opens the session once it is
   locked. */
static void lock_handle_unlock(struct wl_client* client, struct wl_resource* resource)
{
    (void)client;
    struct session_lock* lock = wl_resource_get_user_data(resource);
    /* A refused lock has locked_sent false as well, so it cannot unlock a session that another
       client holds. */
    if (!lock || !lock->locked_sent) {
        wl_resource_post_error(resource, EXT_SESSION_LOCK_V1_ERROR_INVALID_UNLOCK, "unlock before the locked event");
        return;
    }
    /* Release comes before unlock so that the lock surfaces leave the scene first. server.lock is
       then NULL, and the destructor run by wl_resource_destroy below just frees the struct instead
       of declaring the session abandoned. */
    if (server.lock == lock) {
        lock_release(lock);
        unlock_session();
    }
    wl_resource_destroy(resource);
}

/* The wl_surface went before the lock surface object. The surface stops showing and its output
   counts as having none, while the struct stays for the resource that still points to it. */
static void lock_surface_handle_surface_destroy(struct wl_listener* listener, void* data)
{
    (void)data;
    struct lock_surface* ls = wl_container_of(listener, ls, surface_destroy);
    lock_surface_detach(ls);
    wl_list_remove(&ls->surface_destroy.link);
    /* An empty link marks the listener as detached; lock_surface_free will not remove it again,
       because surface is NULL from here on. */
    wl_list_init(&ls->surface_destroy.link);
    ls->surface = NULL;
    refocus();
}

/* The object goes with its request or its client: what it showed goes. */
static void lock_surface_resource_destroy(struct wl_resource* resource)
{
    struct lock_surface* ls = wl_resource_get_user_data(resource);
    /* User data is cleared when the role could not be set, in which case the struct has already
       been freed and there is nothing to do. */
    if (!ls)
        return;
    /* The resource is being destroyed right now, so the pointer is dropped before
       lock_surface_free could use it to set user data. */
    ls->resource = NULL;
    lock_surface_free(ls);
    refocus();
}

/* Creates a lock surface for one output. All protocol checks come before the allocation, so a
   refused request leaves nothing to undo. A valid request on a lock that no longer holds the
   session, or for an output that is gone, still creates an object, because the client already uses
   the new id. */
static void lock_handle_get_lock_surface(struct wl_client* client, struct wl_resource* resource, uint32_t id,
                                         struct wl_resource* surface_resource, struct wl_resource* output_resource)
{
    struct session_lock* lock = wl_resource_get_user_data(resource);
    struct wlr_surface* surface = wlr_surface_from_resource(surface_resource);
    struct wlr_output* wlr_output = wlr_output_from_resource(output_resource);
    /* NULL when the output has gone in the meantime. That is a normal race between client and
       compositor, so it leads to an inert surface and not to an error. */
    struct output* output = wlr_output ? output_of(wlr_output) : NULL;

    if (surface->role && surface->role != &lock_surface_role) {
        wl_resource_post_error(resource, EXT_SESSION_LOCK_V1_ERROR_ROLE, "the surface has another role");
        return;
    }
    /* A wl_surface keeps its role for life, so the role alone does not show that a lock surface
       object exists. role_data does: it is reset when that object is freed, after which the
       wl_surface may be used for a new one. */
    if (surface->role == &lock_surface_role && surface->role_data) {
        wl_resource_post_error(resource, EXT_SESSION_LOCK_V1_ERROR_ROLE, "the surface is a lock surface already");
        return;
    }
    /* Both the current buffer and one attached but not yet committed are refused, since the client
       must learn its size from a configure before it draws. */
    if (wlr_surface_has_buffer(surface) || (surface->pending.committed & WLR_SURFACE_STATE_BUFFER)) {
        wl_resource_post_error(resource, EXT_SESSION_LOCK_V1_ERROR_ALREADY_CONSTRUCTED,
                               "the surface has a buffer attached or committed");
        return;
    }
    if (lock && output) {
        struct lock_surface* other;
        wl_list_for_each(other, &lock->surfaces, link)
        {
            if (other->output == output) {
                wl_resource_post_error(resource, EXT_SESSION_LOCK_V1_ERROR_DUPLICATE_OUTPUT,
                                       "the output has a lock surface already");
                return;
            }
        }
    }

    struct lock_surface* ls = calloc(1, sizeof(*ls));
    if (!ls) {
        wl_client_post_no_memory(client);
        return;
    }
    /* The links are initialised at once, so they are valid lists even for an inert surface that is
       not added to any lock. */
    wl_list_init(&ls->configures);
    wl_list_init(&ls->link);
    wl_list_init(&ls->surface_destroy.link);
    ls->resource =
        wl_resource_create(client, &ext_session_lock_surface_v1_interface, wl_resource_get_version(resource), id);
    if (!ls->resource) {
        free(ls);
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(ls->resource, &lock_surface_impl, ls, lock_surface_resource_destroy);
    /* wlroots reports the role error to the client itself. User data is cleared before ls is
       freed, because the resource still exists and its destructor would otherwise read freed
       memory. */
    if (!wlr_surface_set_role(surface, &lock_surface_role, ls, resource, EXT_SESSION_LOCK_V1_ERROR_ROLE)) {
        wl_resource_set_user_data(ls->resource, NULL);
        free(ls);
        return;
    }
    ls->surface = surface;
    ls->surface_destroy.notify = lock_surface_handle_surface_destroy;
    /* From here on the wl_surface can go first without leaving a dangling pointer in ls. */
    wl_signal_add(&surface->events.destroy, &ls->surface_destroy);

    /* A surface of a refused or released lock, or for an output that is
     * gone, is inert: configured once, so that a client that waits for it
     * goes on, and never shown. */
    if (lock && server.lock == lock && output) {
        ls->lock = lock;
        ls->output = output;
        wl_list_insert(lock->surfaces.prev, &ls->link);
        /* The duplicate check above found no surface of this lock on the output, so no live entry
           is overwritten. The output reports "waiting" until the first buffer arrives. */
        output->lock_surface = ls;
        send_lock_configure(ls);
    } else {
        uint32_t serial = wl_display_next_serial(server.display);
        /* The size 1x1 stands in when there is no output to measure; the client only needs some
           valid size to acknowledge. */
        int w = 1, h = 1;
        if (output)
            wlr_output_effective_resolution(output->wlr, &w, &h);
        /* The configure is recorded like a normal one so that the client's ack finds its serial.
           ls->lock stays NULL, and that is what keeps lock_surface_commit from ever showing this
           surface. */
        struct lock_configure* c = calloc(1, sizeof(*c));
        if (c) {
            c->serial = serial;
            c->width = (uint32_t)w;
            c->height = (uint32_t)h;
            wl_list_insert(&ls->configures, &c->link);
        }
        ext_session_lock_surface_v1_send_configure(ls->resource, serial, (uint32_t)w, (uint32_t)h);
    }
    /* A new lock surface can receive the keyboard before it has drawn anything, because
       focus_target asks for a surface and not for a buffer. Keys typed right after the lock
       therefore already go to the locker. */
    refocus();
}

static const struct ext_session_lock_v1_interface lock_impl = {
    .destroy = lock_handle_destroy,
    .get_lock_surface = lock_handle_get_lock_surface,
    .unlock_and_destroy = lock_handle_unlock,
};

static void lock_surface_handle_destroy(struct wl_client* client, struct wl_resource* resource)
{
    (void)client;
    wl_resource_destroy(resource);
}

/* Finds the size that belongs to the acknowledged serial and makes it the size the next buffer
   must have. An unknown serial, or one consumed by an earlier ack, is a protocol error. */
static void lock_surface_handle_ack(struct wl_client* client, struct wl_resource* resource, uint32_t serial)
{
    (void)client;
    struct lock_surface* ls = wl_resource_get_user_data(resource);
    if (!ls)
        return;
    struct lock_configure *c, *tmp, *found = NULL;
    wl_list_for_each(c, &ls->configures, link)
    {
        if (c->serial == serial) {
            found = c;
            break;
        }
    }
    if (!found) {
        wl_resource_post_error(resource, EXT_SESSION_LOCK_SURFACE_V1_ERROR_INVALID_SERIAL,
                               "no configure with serial %u awaits an ack", serial);
        return;
    }
    /* An ack consumes its configure and every older one. */
    ls->acked = true;
    /* The size is copied before the loop below, because that loop frees found. */
    ls->acked_width = found->width;
    ls->acked_height = found->height;
    /* With serials 5, 6 and 7 waiting, an ack of 6 frees 5 and 6 and leaves 7. A later ack of 5 is
       then an error, while 7 can still be acknowledged. */
    wl_list_for_each_safe(c, tmp, &ls->configures, link)
    {
        /* Whether this is the last entry to drop is worked out before the entry is freed. */
        bool last = c == found;
        wl_list_remove(&c->link);
        free(c);
        if (last)
            break;
    }
}

static const struct ext_session_lock_surface_v1_interface lock_surface_impl = {
    .destroy = lock_surface_handle_destroy,
    .ack_configure = lock_surface_handle_ack,
};

/* Checks a commit before it takes effect. Nothing is checked once the lock surface object is gone,
   when role_data is NULL. Each failure posts an error on the lock surface's own object, which
   disconnects the client and so abandons a session it holds. */
static void lock_surface_precommit(struct wlr_surface* surface)
{
    struct lock_surface* ls = surface->role_data;
    if (!ls || !ls->resource)
        return;
    /* Until the first ack there is no agreed size to hold a buffer to, so even a commit without a
       buffer is refused. */
    if (!ls->acked) {
        wl_resource_post_error(ls->resource, EXT_SESSION_LOCK_SURFACE_V1_ERROR_COMMIT_BEFORE_FIRST_ACK,
                               "commit before the first ack_configure");
        return;
    }
    /* The flag says that this commit attaches something; with no buffer it attaches nothing, which
       would unmap the surface and uncover the backing. Commits that leave the buffer alone lack
       the flag and pass. */
    if ((surface->pending.committed & WLR_SURFACE_STATE_BUFFER) && !surface->pending.buffer) {
        wl_resource_post_error(ls->resource, EXT_SESSION_LOCK_SURFACE_V1_ERROR_NULL_BUFFER, "commit of a null buffer");
        return;
    }
    /* pending.width and height are in surface units, after the buffer scale. For an output of
       800x600 at scale 2 the configure says 400x300, and a buffer of 800x600 with buffer scale 2
       fits. */
    if ((surface->pending.committed & WLR_SURFACE_STATE_BUFFER) &&
        ((uint32_t)surface->pending.width != ls->acked_width ||
         (uint32_t)surface->pending.height != ls->acked_height)) {
        wl_resource_post_error(ls->resource, EXT_SESSION_LOCK_SURFACE_V1_ERROR_DIMENSIONS_MISMATCH,
                               "a surface of %dx%d for a configure of %ux%u", surface->pending.width,
                               surface->pending.height, ls->acked_width, ls->acked_height);
    }
}

/* Shows the surface at its first buffer. Later commits return early because tree is set, and the
   scene's subsurface tree follows new buffers without help. Inert surfaces have no lock and stop
   at the same test. */
static void lock_surface_commit(struct wlr_surface* surface)
{
    struct lock_surface* ls = surface->role_data;
    if (!ls || !ls->lock || !ls->output || ls->tree || !wlr_surface_has_buffer(surface))
        return;
    /* Scene positions are layout coordinates, so the surface goes to the corner of its output.
       place_output_rects moves it along if the layout changes afterwards. */
    struct wlr_box box = output_box(ls->output);
    ls->tree = wlr_scene_tree_create(&server.lock_tree->node);
    wlr_scene_subsurface_tree_create(&ls->tree->node, surface);
    wlr_scene_node_set_position(&ls->tree->node, box.x, box.y);
    /* The backing is a sibling in the same lock tree. The surface has to lie above it, or the grey
       or red rectangle would cover it. */
    wlr_scene_node_place_above(&ls->tree->node, &ls->output->backing->node);
    /* This may be the last output that was missing, so "locked" can go out from here. */
    check_locked();
    refocus();
}

/* Removes the manager object alone. Locks made through it have resources of their own and carry
   on. */
static void manager_handle_destroy(struct wl_client* client, struct wl_resource* resource)
{
    (void)client;
    wl_resource_destroy(resource);
}

/* Creates the lock object and decides at once whether it gets the session. When it does, the
   desktop is hidden and the focus moved before this request returns, without waiting for the
   locker to draw. */
static void manager_handle_lock(struct wl_client* client, struct wl_resource* resource, uint32_t id)
{
    struct session_lock* lock = calloc(1, sizeof(*lock));
    if (!lock) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_list_init(&lock->surfaces);
    lock->resource = wl_resource_create(client, &ext_session_lock_v1_interface, wl_resource_get_version(resource), id);
    if (!lock->resource) {
        free(lock);
        wl_client_post_no_memory(client);
        return;
    }
    /* The destructor is installed before the refusal below, so a refused lock is freed with its
       resource just like an accepted one. */
    wl_resource_set_implementation(lock->resource, &lock_impl, lock, lock_resource_destroy);
    if (server.lock) {
        /* A live client holds the session. */
        lock->finished = true;
        ext_session_lock_v1_send_finished(lock->resource);
        wlr_log(WLR_INFO, "lock of pid %d refused: pid %d holds one", client_pid(client),
                client_pid(wl_resource_get_client(server.lock->resource)));
        return;
    }
    /* Free to take: either nobody had locked, or the previous holder went and left server.lock
       NULL with the session still locked. abandoned is deliberately left as it is, since a
       withdrawal by this client must lead back to the same state. */
    server.lock = lock;
    if (server.abandoned)
        wlr_log(WLR_INFO, "pid %d takes the abandoned lock over", client_pid(client));
    server.locked = true;
    /* Hide first, then move the keyboard. At this point the lock has no surfaces, so refocus
       clears the focus and no client gets keys. */
    update_scene();
    refocus();
    /* Matters when there are no outputs, where there is nothing to wait for and "locked" is sent
       right away. */
    check_locked();
}

static const struct ext_session_lock_manager_v1_interface manager_impl = {
    .destroy = manager_handle_destroy,
    .lock = manager_handle_lock,
};

/* Makes a manager object for a client that binds the global. It needs no data of its own, since
   the lock state lives in server. */
static void manager_bind(struct wl_client* client, void* data, uint32_t version, uint32_t id)
{
    (void)data;
    struct wl_resource* resource = wl_resource_create(client, &ext_session_lock_manager_v1_interface, (int)version, id);
    if (!resource) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(resource, &manager_impl, NULL, NULL);
}

/* ---- wp-fractional-scale-v1 ---------------------------------------------- */

struct fraction {
    /* One fractional scale object for a wl_surface. If the surface goes first, surface becomes
       NULL and the entry stays in the list until the client destroys the object. */
    struct wl_list link; /* server.fractions */
    struct wl_resource* resource;
    struct wlr_surface* surface;
    uint32_t sent; /* the last preferred scale sent, in 120ths; 0: none */
    struct wl_listener surface_destroy;
};

/* Works out the scale in the protocol's unit of 1/120, so 1 is 120, 1.5 is 180 and 2 is 240. On
   outputs of scale 1 and 2 at once the result is 240, so the surface is sharp on the finer one. */
static uint32_t preferred_scale(struct wlr_surface* surface)
{
    float scale = 0;
    struct wlr_surface_output* so;
    wl_list_for_each(so, &surface->current_outputs, link)
    {
        if (so->output->scale > scale)
            scale = so->output->scale;
    }
    /* No current output, as for a surface that has not been shown yet. The first output is the
       likely place, since view_handle_map centres windows there; without any output the scale is
       1. */
    if (scale <= 0) {
        struct output* output = first_output();
        scale = output ? output->wlr->scale : 1;
    }
    /* Adding 0.5 before the cut rounds to the nearest unit: 1.333 gives 159.96, then 160.46, and
       so 160 where a plain cast would give 159. */
    return (uint32_t)(scale * 120 + 0.5f);
}

/* Sends the preferred scale again to the surfaces for which it changed. It runs after each frame
   and each layout change, so comparing with the value last sent keeps clients from being flooded
   with equal events. */
static void fractions_update(void)
{
    struct fraction* f;
    wl_list_for_each(f, &server.fractions, link)
    {
        if (!f->surface)
            continue;
        uint32_t scale = preferred_scale(f->surface);
        if (scale != f->sent) {
            f->sent = scale;
            wp_fractional_scale_v1_send_preferred_scale(f->resource, scale);
        }
    }
}

/* Unlinks the listener just when surface is set, so it can be reached from both sides, by the end
   of the surface and by the end of the object, in either order. */
static void fraction_forget_surface(struct fraction* f)
{
    if (f->surface) {
        wl_list_remove(&f->surface_destroy.link);
        f->surface = NULL;
    }
}

static void fraction_handle_surface_destroy(struct wl_listener* listener, void* data)
{
    (void)data;
    struct fraction* f = wl_container_of(listener, f, surface_destroy);
    fraction_forget_surface(f);
}

static void fraction_resource_destroy(struct wl_resource* resource)
{
    struct fraction* f = wl_resource_get_user_data(resource);
    fraction_forget_surface(f);
    wl_list_remove(&f->link);
    free(f);
}

static void fraction_handle_destroy(struct wl_client* client, struct wl_resource* resource)
{
    (void)client;
    wl_resource_destroy(resource);
}

static const struct wp_fractional_scale_v1_interface fraction_impl = {
    .destroy = fraction_handle_destroy,
};

static void fractions_handle_destroy(struct wl_client* client, struct wl_resource* resource)
{
    (void)client;
    wl_resource_destroy(resource);
}

/* Gives a surface its scale object. A second one for the same surface is a protocol error; entries
   whose surface has gone hold NULL and cannot match, so they do not stand in the way. */
static void fractions_handle_get(struct wl_client* client, struct wl_resource* resource, uint32_t id,
                                 struct wl_resource* surface_resource)
{
    struct wlr_surface* surface = wlr_surface_from_resource(surface_resource);
    struct fraction* f;
    wl_list_for_each(f, &server.fractions, link)
    {
        if (f->surface == surface) {
            wl_resource_post_error(resource, WP_FRACTIONAL_SCALE_MANAGER_V1_ERROR_FRACTIONAL_SCALE_EXISTS,
                                   "the surface has a fractional scale object already");
            return;
        }
    }
    f = calloc(1, sizeof(*f));
    if (!f) {
        wl_client_post_no_memory(client);
        return;
    }
    f->resource = wl_resource_create(client, &wp_fractional_scale_v1_interface, wl_resource_get_version(resource), id);
    if (!f->resource) {
        free(f);
        wl_client_post_no_memory(client);
        return;
    }
    f->surface = surface;
    f->surface_destroy.notify = fraction_handle_surface_destroy;
    wl_signal_add(&surface->events.destroy, &f->surface_destroy);
    wl_list_insert(&server.fractions, &f->link);
    /* Installed after f is in the list, because the destructor removes it from there without
       asking. */
    wl_resource_set_implementation(f->resource, &fraction_impl, f, fraction_resource_destroy);
    /* The first value goes out at once, so a client can draw its first buffer at the right scale.
       Recording it in sent keeps fractions_update from repeating it. */
    f->sent = preferred_scale(surface);
    wp_fractional_scale_v1_send_preferred_scale(f->resource, f->sent);
}

static const struct wp_fractional_scale_manager_v1_interface fractions_impl = {
    .destroy = fractions_handle_destroy,
    .get_fractional_scale = fractions_handle_get,
};

static void fractions_bind(struct wl_client* client, void* data, uint32_t version, uint32_t id)
{
    (void)data;
    struct wl_resource* resource =
        wl_resource_create(client, &wp_fractional_scale_manager_v1_interface, (int)version, id);
    if (!resource) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(resource, &fractions_impl, NULL, NULL);
}

/* ---- frame callbacks ----------------------------------------------------- */

/* A commit that asks for a frame callback gets one at the next frame even
 * when it changed no pixel: the outputs then draw nothing and say done. */
struct tracked_surface {
    struct wlr_surface* surface;
    struct wl_listener commit;
    struct wl_listener destroy;
};

/* Looks at the committed state for waiting frame callbacks. Without this, a client that commits
   with a callback but no damage could wait for a frame that nothing else causes. */
static void tracked_handle_commit(struct wl_listener* listener, void* data)
{
    (void)data;
    struct tracked_surface* t = wl_container_of(listener, t, commit);
    if (wl_list_empty(&t->surface->current.frame_callback_list))
        return;
    struct output* output;
    /* Every output is asked for a frame, since the surface may be on any of them and an extra
       frame with nothing to draw costs little. */
    wl_list_for_each(output, &server.outputs, link) wlr_output_schedule_frame(output->wlr);
}

static void tracked_handle_destroy(struct wl_listener* listener, void* data)
{
    (void)data;
    struct tracked_surface* t = wl_container_of(listener, t, destroy);
    wl_list_remove(&t->commit.link);
    wl_list_remove(&t->destroy.link);
    free(t);
}

/* Attaches a tracker to each new wl_surface, whatever its role becomes later. The tracker belongs
   to the surface and is freed by its destroy event. If memory runs out the surface still works and
   merely lacks this nudge. */
static void handle_new_surface(struct wl_listener* listener, void* data)
{
    (void)listener;
    struct wlr_surface* surface = data;
    struct tracked_surface* t = calloc(1, sizeof(*t));
    if (!t)
        return;
    t->surface = surface;
    t->commit.notify = tracked_handle_commit;
    wl_signal_add(&surface->events.commit, &t->commit);
    t->destroy.notify = tracked_handle_destroy;
    wl_signal_add(&surface->events.destroy, &t->destroy);
}

/* ---- what is shown, and who has the keyboard ------------------------- */

static void update_scene(void)
{
    /* Makes the scene match server.locked and server.abandoned. Call it after changing either. The
       lock tree and the rest are switched opposite to each other, so desktop content and lock
       content are not enabled together. */
    bool shown = !server.locked;
    wlr_scene_node_set_enabled(&server.desktop_tree->node, shown);
    for (int i = 0; i < 4; i++)
        wlr_scene_node_set_enabled(&server.layer_trees[i]->node, shown);
    wlr_scene_node_set_enabled(&server.view_tree->node, shown);
    wlr_scene_node_set_enabled(&server.lock_tree->node, server.locked);
    struct output* output;
    wl_list_for_each(output, &server.outputs, link)
    {
        /* The colour is set in both states, although the backing can be seen only while the lock
           tree is enabled; a lock that starts later thus finds the right colour in place. */
        wlr_scene_rect_set_color(output->backing, server.abandoned ? abandoned_colour : blank_colour);
        wlr_output_schedule_frame(output->wlr);
    }
    /* A drag that was going on when the session locked ends here; otherwise the next pointer
       movement would move a hidden window instead of reaching the lock surface. */
    if (server.locked && server.grabbed)
        server.grabbed = NULL;
    /* Comes after the trees are switched, because it looks up what lies under the pointer in the
       scene as it is now enabled. */
    pointer_refocus();
}

/* The list is kept front first by raise_view, so the first mapped entry is the topmost window.
   NULL when no window is mapped. */
static struct view* front_view(void)
{
    struct view* view;
    wl_list_for_each(view, &server.views, link)
    {
        if (view->mapped)
            return view;
    }
    return NULL;
}

/* Picks the mapped layer surface that claims the keyboard exclusively, highest layer first. The
   comparison is strict, so among equals the one created first wins: with two on top and one on
   overlay, overlay gets it, and when that goes, the older of the other two. Surfaces on background
   and bottom are passed over even if they ask. */
static struct layer* exclusive_layer(void)
{
    struct layer *layer, *best = NULL;
    wl_list_for_each(layer, &server.layers, link)
    {
        if (layer->wlr->mapped &&
            layer->wlr->current.keyboard_interactive == ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE &&
            layer->wlr->current.layer >= ZWLR_LAYER_SHELL_V1_LAYER_TOP &&
            (!best || layer->wlr->current.layer > best->wlr->current.layer))
            best = layer;
    }
    return best;
}

/* The one place that decides where keys go: while the session is locked
 * only to a surface of the current lock, else to an exclusive layer
 * surface, else to the front toplevel. */
static struct wlr_surface* focus_target(void)
{
    if (server.locked) {
        /* Locked without a holder means abandoned: no surface may have the keyboard until a new
           client locks. */
        if (!server.lock)
            return NULL;
        struct lock_surface* clicked = server.clicked_lock_surface;
        /* The click counts only for the lock that holds the session now and while its wl_surface
           exists; otherwise the choice falls back to the order of the outputs. */
        if (clicked && clicked->lock == server.lock && clicked->surface)
            return clicked->surface;
        struct output* output;
        /* The outputs are walked in the order announced, so the choice is stable. Outputs without
           a surface of this lock are skipped. */
        wl_list_for_each(output, &server.outputs, link)
        {
            struct lock_surface* ls = output->lock_surface;
            if (ls && ls->lock == server.lock && ls->surface)
                return ls->surface;
        }
        return NULL;
    }
    struct layer* layer = exclusive_layer();
    if (layer)
        return layer->wlr->surface;
    /* A window without exclusive rivals gets the keyboard by being in front, which is why raising
       a view is all that a click has to do before refocus. */
    struct view* view = front_view();
    return view ? view->xdg->surface : NULL;
}

/* Applies focus_target to the seat. It can be called after any change, even when nothing about the
   focus changed, and handlers do so freely instead of working out for themselves who should be
   next. */
static void refocus(void)
{
    struct wlr_surface* target = focus_target();
    struct view* view;
    /* The activated state follows the keyboard target, so a locked session or an exclusive layer
       surface leaves all mapped windows inactive. */
    wl_list_for_each(view, &server.views, link)
    {
        if (view->mapped)
            wlr_xdg_toplevel_set_activated(view->xdg, view->xdg->surface == target);
    }
    /* Entering again would send the focused client a needless event, so an unchanged target ends
       here. */
    if (server.seat->keyboard_state.focused_surface == target)
        return;
    if (!target) {
        wlr_seat_keyboard_notify_clear_focus(server.seat);
        return;
    }
    /* The seat has no keyboard after a virtual one went away, for instance. Without one the client
       would enter with no keys or modifiers known, so the compositor's own is put back first. */
    if (!wlr_seat_get_keyboard(server.seat) && server.own_keyboard)
        wlr_seat_set_keyboard(server.seat, server.own_keyboard->device);
    /* The keys held and the modifiers go along with the enter event. A client that gets the focus
       while Shift is held through keydown therefore knows about it. */
    struct wlr_keyboard* kb = wlr_seat_get_keyboard(server.seat);
    if (kb)
        wlr_seat_keyboard_notify_enter(server.seat, target, kb->keycodes, kb->num_keycodes, &kb->modifiers);
    else
        wlr_seat_keyboard_notify_enter(server.seat, target, NULL, 0, NULL);
}

/* ---- outputs ------------------------------------------------------------ */

static void output_handle_frame(struct wl_listener* listener, void* data)
{
    (void)data;
    struct output* output = wl_container_of(listener, output, frame);
    wlr_scene_output_commit(output->scene_output);
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    wlr_scene_output_send_frame_done(output->scene_output, &now);
    /* Windows may have moved to an output of another scale since the last frame, and this is where
       such a change is noticed. */
    fractions_update();
}

static void arrange_layers(void);

/* Fits the two rectangles of each output, and its lock surface if shown, to the output's place in
   the layout. handle_new_output creates the rectangles with size 0, so this gives them their first
   real size too. */
static void place_output_rects(void)
{
    struct output* output;
    wl_list_for_each(output, &server.outputs, link)
    {
        struct wlr_box box = output_box(output);
        wlr_scene_node_set_position(&output->desktop->node, box.x, box.y);
        wlr_scene_rect_set_size(output->desktop, box.width, box.height);
        wlr_scene_node_set_position(&output->backing->node, box.x, box.y);
        wlr_scene_rect_set_size(output->backing, box.width, box.height);
        struct lock_surface* ls = output->lock_surface;
        /* Adding, removing or resizing an output can shift its neighbours, and a shown lock
           surface has to move along with the backing under it. */
        if (ls && ls->tree)
            wlr_scene_node_set_position(&ls->tree->node, box.x, box.y);
    }
}

/* A lock surface whose output changed size is told the new one. */
static void reconfigure_lock_surfaces(void)
{
    struct output* output;
    wl_list_for_each(output, &server.outputs, link)
    {
        struct lock_surface* ls = output->lock_surface;
        if (!ls)
            continue;
        int w, h;
        wlr_output_effective_resolution(output->wlr, &w, &h);
        /* Compares with the size last asked for: the newest waiting configure, or the acknowledged
           one when none waits. With 1024x768 acknowledged and 800x600 waiting, going back to
           1024x768 does send a configure, since the client would otherwise settle on 800x600. */
        uint32_t last_w = ls->acked_width, last_h = ls->acked_height;
        if (!wl_list_empty(&ls->configures)) {
            struct lock_configure* c = wl_container_of(ls->configures.prev, c, link);
            last_w = c->width;
            last_h = c->height;
        }
        /* Most layout changes leave a given output's size alone, and then its lock surface gets no
           event. */
        if ((uint32_t)w != last_w || (uint32_t)h != last_h)
            send_lock_configure(ls);
    }
}

/* Runs whenever an output is added, removed, moved or resized. Everything that is placed by output
   coordinates is brought up to date here, so the code that changes an output need not do it. */
static void handle_layout_change(struct wl_listener* listener, void* data)
{
    (void)listener;
    (void)data;
    place_output_rects();
    arrange_layers();
    reconfigure_lock_surfaces();
    fractions_update();
}

/* Undoes handle_new_output when an output goes, whether through remove-output or at shutdown.
   Unlinking the entry first keeps the handlers that run in between from finding it. */
static void output_handle_destroy(struct wl_listener* listener, void* data)
{
    (void)data;
    struct output* output = wl_container_of(listener, output, destroy);
    /* Out of the list, the scene and the layout first: what the layout's
     * change moves must not damage an output that is going. */
    wl_list_remove(&output->link);
    wl_list_init(&output->link);
    /* At shutdown main has already destroyed the scene output and set the pointer to NULL, so this
       skips the second destruction. */
    if (output->scene_output)
        wlr_scene_output_destroy(output->scene_output);
    output->scene_output = NULL;
    /* Triggers handle_layout_change at once, which places the remaining outputs while this one is
       no longer in the list. */
    wlr_output_layout_remove(server.layout, output->wlr);
    /* The locker's object stays alive without an output, so its later requests are harmless, and
       its tree leaves the scene with the output. */
    if (output->lock_surface)
        lock_surface_detach(output->lock_surface);
    struct layer *layer, *tmp;
    /* Destroying a layer surface runs layer_handle_destroy, which unlinks and frees the entry,
       hence the safe loop. */
    wl_list_for_each_safe(layer, tmp, &server.layers, link)
    {
        if (layer->wlr->output == output->wlr) {
            /* The tie to the output is cut before the destruction, so handlers that it runs see a
               layer surface without an output. */
            layer->wlr->output = NULL;
            wlr_layer_surface_v1_destroy(layer->wlr);
        }
    }
    wl_list_remove(&output->frame.link);
    wl_list_remove(&output->destroy.link);
    wlr_scene_node_destroy(&output->desktop->node);
    wlr_scene_node_destroy(&output->backing->node);
    wlr_log(WLR_INFO, "output %s removed", output->wlr->name);
    free(output);
    /* The output that went may have been the only one still waiting. With a lock surface shown on
       the first output and none on the second, unplugging the second completes the lock, and
       "locked" is sent from here. */
    check_locked();
    refocus();
}

/* Sets an output up and enters it into the scene and the layout. If enabling it fails, no entry is
   made, and add_output then reports the failure because output_of finds nothing. */
static void handle_new_output(struct wl_listener* listener, void* data)
{
    (void)listener;
    struct wlr_output* wlr = data;
    wlr_output_init_render(wlr, server.allocator, server.renderer);
    /* Scale and enabling are pending state until the commit below applies them together, so the
       output starts at its final scale. */
    wlr_output_set_scale(wlr, server.next_scale > 0 ? server.next_scale : 1);
    wlr_output_enable(wlr, true);
    if (!wlr_output_commit(wlr)) {
        wlr_log(WLR_ERROR, "cannot enable output %s", wlr->name);
        return;
    }
    struct output* output = calloc(1, sizeof(*output));
    if (!output)
        return;
    output->wlr = wlr;
    output->frame.notify = output_handle_frame;
    wl_signal_add(&wlr->events.frame, &output->frame);
    output->destroy.notify = output_handle_destroy;
    wl_signal_add(&wlr->events.destroy, &output->destroy);
    /* Both rectangles start at 0x0; the layout change triggered further down gives them their
       place and size. */
    output->desktop = wlr_scene_rect_create(&server.desktop_tree->node, 0, 0, desktop_colour);
    output->backing = wlr_scene_rect_create(&server.lock_tree->node, 0, 0, blank_colour);
    /* Lock surfaces already in the tree must stay above any new backing. */
    wlr_scene_node_lower_to_bottom(&output->backing->node);
    /* Must come before the output is added to the layout: that addition fires
       handle_layout_change, which walks this list to place the rectangles. */
    wl_list_insert(server.outputs.prev, &output->link);
    output->scene_output = wlr_scene_output_create(server.scene, wlr);
    /* Places the output to the right of those already there, so 1024x768 followed by 800x600 at
       scale 2 puts the second at x 1024 with a logical width of 400. */
    wlr_output_layout_add_auto(server.layout, wlr);
    wlr_output_create_global(wlr);
    /* Gives the new backing its colour, red if the session is abandoned. An output plugged in
       while locked shows that backing until the locker adds a surface for it; a "locked" already
       sent is not taken back. */
    update_scene();
    wlr_log(WLR_INFO, "output %s %dx%d scale %g", wlr->name, wlr->width, wlr->height, wlr->scale);
}

/* Reads WxH with an optional @SCALE: "800x600@2" gives 800, 600 and 2, and "1024x768" gives scale
   1. Sides must lie between 16 and 8192 and the scale between 0.5 and 4. A missing number reads as
   0 and fails the lower bound. On false the outputs may be unset or partly set, so do not use
   them. */
static bool parse_size(const char* text, int* w, int* h, float* scale)
{
    char* end;
    long lw = strtol(text, &end, 10);
    if (*end != 'x')
        return false;
    long lh = strtol(end + 1, &end, 10);
    *scale = 1;
    if (*end == '@') {
        *scale = strtof(end + 1, &end);
        /* Written as a negated range so that a scale of "nan" is refused too, since each
           comparison with it is false. */
        if (!(*scale >= 0.5f && *scale <= 4))
            return false;
    }
    /* end must have reached the end of the text, so trailing characters such as the one in
       "800x600px" are refused. */
    if (*end || lw < 16 || lh < 16 || lw > 8192 || lh > 8192)
        return false;
    *w = (int)lw;
    *h = (int)lh;
    return true;
}

/* Adds a headless output and returns its entry, or NULL for a bad size or an output that could not
   be set up. The backend has to be started already: then the new output is announced inside the
   call, and handle_new_output has made the entry by the time it returns. */
static struct output* add_output(const char* size)
{
    int w, h;
    float scale;
    if (!parse_size(size, &w, &h, &scale))
        return NULL;
    server.next_scale = scale;
    struct wlr_output* wlr = wlr_headless_add_output(server.backend, (unsigned)w, (unsigned)h);
    /* Reset so that an output announced by any other route does not inherit this scale. */
    server.next_scale = 0;
    return wlr ? output_of(wlr) : NULL;
}

/* ---- toplevels ---------------------------------------------------------- */

static void raise_view(struct view* view)
{
    /* Moves the view to the front of the list and to the top of the scene together. The two orders
       must agree, because focus and the toplevels command read the list while drawing and pointer
       lookup use the scene. */
    wl_list_remove(&view->link);
    wl_list_insert(&server.views, &view->link);
    wlr_scene_node_raise_to_top(&view->tree->node);
    /* Owned windows stay above their owner. */
    struct view *child, *tmp;
    wl_list_for_each_safe(child, tmp, &server.views, link)
    {
        /* Climbs the chain of parents, so a dialog of a dialog is found as well. Each one found is
           raised in its turn, which places it above the window that was raised before it. */
        for (struct wlr_xdg_surface* p = child->xdg->toplevel ? child->xdg->toplevel->parent : NULL; p;
             p = p->toplevel ? p->toplevel->parent : NULL) {
            if (p == view->xdg) {
                raise_view(child);
                break;
            }
        }
    }
}

/* Finds a view by its xdg surface, mapped or not. Popups have no view, so the result for them is
   NULL. */
static struct view* view_of(struct wlr_xdg_surface* xdg)
{
    struct view* view;
    wl_list_for_each(view, &server.views, link)
    {
        if (view->xdg == xdg)
            return view;
    }
    return NULL;
}

/* Places a window when it first shows and each time it maps again. A mapped parent gives the area
   to centre on, otherwise the first output does, and the fixed area is for a session without
   outputs. */
static void view_handle_map(struct wl_listener* listener, void* data)
{
    (void)data;
    struct view* view = wl_container_of(listener, view, map);
    struct wlr_box geo;
    wlr_xdg_surface_get_geometry(view->xdg, &geo);
    struct wlr_box area = {0, 0, 640, 480};
    struct view* parent = view->xdg->toplevel->parent ? view_of(view->xdg->toplevel->parent) : NULL;
    if (parent && parent->mapped) {
        struct wlr_box pgeo;
        wlr_xdg_surface_get_geometry(parent->xdg, &pgeo);
        area = (struct wlr_box){parent->x + pgeo.x, parent->y + pgeo.y, pgeo.width, pgeo.height};
    } else if (first_output()) {
        area = output_box(first_output());
    }
    /* Centres the visible geometry and then steps back by its offset. For geometry of 400x300 at
       10,10 on an output of 1024x768, x is 312 - 10 = 302 and y is 234 - 10 = 224, so the visible
       part starts at 312,234. A window larger than the area sticks out evenly on both sides. */
    view->x = area.x + (area.width - geo.width) / 2 - geo.x;
    view->y = area.y + (area.height - geo.height) / 2 - geo.y;
    wlr_scene_node_set_position(&view->tree->node, view->x, view->y);
    /* Set before the calls below, because refocus passes over views that are not mapped. */
    view->mapped = true;
    /* A request for full screen made before the map was put off until now. Centring comes first,
       so that leaving full screen later has a sensible position to return to. */
    if (view->xdg->toplevel->requested.fullscreen && !view->xdg->toplevel->current.fullscreen)
        view_fullscreen(view, true);
    raise_view(view);
    refocus();
}

/* The view stays in the list at its place, ready to be mapped again; with mapped false, refocus
   hands the keyboard to the next window. */
static void view_handle_unmap(struct wl_listener* listener, void* data)
{
    (void)data;
    struct view* view = wl_container_of(listener, view, unmap);
    view->mapped = false;
    if (server.grabbed == view)
        server.grabbed = NULL;
    refocus();
}

/* Frees the view after removing every listener it had added and its list link. refocus comes last,
   when the list no longer holds this view and focus_target cannot pick it. */
static void view_handle_destroy(struct wl_listener* listener, void* data)
{
    (void)data;
    struct view* view = wl_container_of(listener, view, destroy);
    if (server.grabbed == view)
        server.grabbed = NULL;
    wl_list_remove(&view->map.link);
    wl_list_remove(&view->unmap.link);
    wl_list_remove(&view->destroy.link);
    wl_list_remove(&view->request_move.link);
    wl_list_remove(&view->request_fullscreen.link);
    wl_list_remove(&view->request_maximize.link);
    wl_list_remove(&view->link);
    wlr_scene_node_destroy(&view->tree->node);
    free(view);
    refocus();
}

/* Starts a drag at a client's request. The pointer must be on a surface of that same client, so
   one client cannot grab a window while the pointer is busy with another. Requests that fail the
   test are dropped without an answer. */
static void view_handle_request_move(struct wl_listener* listener, void* data)
{
    (void)data;
    struct view* view = wl_container_of(listener, view, request_move);
    /* Only a client that has the pointer, with a button held, may drag. */
    if (server.locked || !view->mapped || !server.buttons_down || server.seat->pointer_state.focused_client == NULL ||
        server.seat->pointer_state.focused_client->client != wl_resource_get_client(view->xdg->resource))
        return;
    server.grabbed = view;
    /* With the pointer at 500 and the view at 300 the offset is 200; when the pointer reaches 520,
       pointer_moved puts the view at 320. */
    server.grab_dx = server.cursor->x - view->x;
    server.grab_dy = server.cursor->y - view->y;
}

/* Full screen on the output asked for, else on the one under the view's
 * centre; back to where it was when it leaves full screen. */
static void view_fullscreen(struct view* view, bool on)
{
    struct wlr_xdg_toplevel* toplevel = view->xdg->toplevel;
    if (!on) {
        wlr_xdg_toplevel_set_fullscreen(view->xdg, false);
        /* A size of 0x0 leaves the choice to the client, which normally returns to the size it
           had. */
        wlr_xdg_toplevel_set_size(view->xdg, 0, 0);
        view->x = view->saved_x;
        view->y = view->saved_y;
        wlr_scene_node_set_position(&view->tree->node, view->x, view->y);
        return;
    }
    struct output* output =
        toplevel->requested.fullscreen_output ? output_of(toplevel->requested.fullscreen_output) : NULL;
    if (!output) {
        struct wlr_box geo;
        wlr_xdg_surface_get_geometry(view->xdg, &geo);
        /* Uses the centre of the visible geometry, so a window across two outputs goes to the one
           holding its middle. A centre outside of all outputs falls back to the first. */
        struct wlr_output* at = wlr_output_layout_output_at(server.layout, view->x + geo.x + geo.width / 2.0,
                                                            view->y + geo.y + geo.height / 2.0);
        output = at ? output_of(at) : first_output();
    }
    if (!output)
        return;
    struct wlr_box box = output_box(output);
    /* The position has to be saved before it is replaced with the output's corner below. */
    view->saved_x = view->x;
    view->saved_y = view->y;
    wlr_xdg_toplevel_set_fullscreen(view->xdg, true);
    wlr_xdg_toplevel_set_size(view->xdg, (uint32_t)box.width, (uint32_t)box.height);
    /* The view moves at once, although the client takes the new size later; for a moment the old
       content may show in the output's corner. */
    view->x = box.x;
    view->y = box.y;
    wlr_scene_node_set_position(&view->tree->node, view->x, view->y);
}

static void view_handle_request_fullscreen(struct wl_listener* listener, void* data)
{
    (void)data;
    struct view* view = wl_container_of(listener, view, request_fullscreen);
    if (!view->mapped) /* answered at the map */
        return;
    view_fullscreen(view, view->xdg->toplevel->requested.fullscreen);
}

/* Maximizing is not offered; the protocol still wants an answer. */
static void view_handle_request_maximize(struct wl_listener* listener, void* data)
{
    (void)data;
    struct view* view = wl_container_of(listener, view, request_maximize);
    /* Before the first configure none is forced here, since the initial one is still to come and
       answers the request. Afterwards an extra configure that does not carry the maximized state
       tells the client no. */
    if (view->xdg->configured)
        wlr_xdg_surface_schedule_configure(view->xdg);
}

static void handle_new_xdg_surface(struct wl_listener* listener, void* data)
{
    (void)listener;
    struct wlr_xdg_surface* xdg = data;
    /* A popup gets no view. Its scene node is attached below the parent's node, so it moves and is
       hidden with the window, and nested menus work because each popup stores its own node in data
       for the next one. */
    if (xdg->role == WLR_XDG_SURFACE_ROLE_POPUP) {
        struct wlr_surface* parent = xdg->popup->parent;
        if (parent && wlr_surface_is_xdg_surface(parent)) {
            struct wlr_xdg_surface* parent_xdg = wlr_xdg_surface_from_wlr_surface(parent);
            /* data holds the scene node that this handler stored when the parent was created.
               Without one there is nothing to attach the popup to, and it is not shown. */
            struct wlr_scene_node* parent_node = parent_xdg->data;
            if (parent_node)
                xdg->data = wlr_scene_xdg_surface_create(parent_node, xdg);
        }
        return;
    }
    if (xdg->role != WLR_XDG_SURFACE_ROLE_TOPLEVEL)
        return;
    struct view* view = calloc(1, sizeof(*view));
    if (!view)
        return;
    view->xdg = xdg;
    /* Two nodes are used: the outer container is ours to place, stack and destroy, and the inner
       one is run by wlroots, which follows the surface and its geometry. */
    view->tree = wlr_scene_tree_create(&server.view_tree->node);
    xdg->data = wlr_scene_xdg_surface_create(&view->tree->node, xdg);
    view->map.notify = view_handle_map;
    wl_signal_add(&xdg->events.map, &view->map);
    view->unmap.notify = view_handle_unmap;
    wl_signal_add(&xdg->events.unmap, &view->unmap);
    view->destroy.notify = view_handle_destroy;
    wl_signal_add(&xdg->events.destroy, &view->destroy);
    view->request_move.notify = view_handle_request_move;
    wl_signal_add(&xdg->toplevel->events.request_move, &view->request_move);
    view->request_fullscreen.notify = view_handle_request_fullscreen;
    wl_signal_add(&xdg->toplevel->events.request_fullscreen, &view->request_fullscreen);
    view->request_maximize.notify = view_handle_request_maximize;
    wl_signal_add(&xdg->toplevel->events.request_maximize, &view->request_maximize);
    /* New windows wait at the back of the list; view_handle_map brings them to the front. */
    wl_list_insert(server.views.prev, &view->link);
}

/* Whatever mode the client asks for, the answer is client-side. */
static void decoration_handle_request_mode(struct wl_listener* listener, void* data)
{
    (void)data;
    struct decoration* d = wl_container_of(listener, d, request_mode);
    wlr_xdg_toplevel_decoration_v1_set_mode(d->wlr, WLR_XDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
}

static void decoration_handle_destroy(struct wl_listener* listener, void* data)
{
    (void)data;
    struct decoration* d = wl_container_of(listener, d, destroy);
    /* The view may be gone before its decoration, so the lookup can fail, and the stale pointer
       has then gone with the view. */
    struct view* view = view_of(d->wlr->surface);
    if (view)
        view->decoration = NULL;
    wl_list_remove(&d->request_mode.link);
    wl_list_remove(&d->destroy.link);
    free(d);
}

static void handle_new_decoration(struct wl_listener* listener, void* data)
{
    (void)listener;
    struct wlr_xdg_toplevel_decoration_v1* wlr = data;
    struct decoration* d = calloc(1, sizeof(*d));
    if (!d)
        return;
    d->wlr = wlr;
    d->request_mode.notify = decoration_handle_request_mode;
    wl_signal_add(&wlr->events.request_mode, &d->request_mode);
    d->destroy.notify = decoration_handle_destroy;
    wl_signal_add(&wlr->events.destroy, &d->destroy);
    /* Lets the toplevels command report the mode. Without a decoration object the command prints
       "none". */
    struct view* view = view_of(wlr->surface);
    if (view)
        view->decoration = wlr;
    /* The clients draw their own frames. */
    wlr_xdg_toplevel_decoration_v1_set_mode(wlr, WLR_XDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
}

/* ---- layer surfaces ----------------------------------------------------- */

static void arrange_layer(struct layer* layer)
{
    /* Turns anchors, margins and desired size into a place on the output. A bar of height 30
       anchored top, left and right with width 0 becomes 1024x30 at the top of an output of
       1024x768. A box of 200x100 anchored bottom and right with margins of 10 lands at 1024 - 10 -
       200 = 814 and 768 - 10 - 100 = 658. */
    struct wlr_layer_surface_v1* wlr = layer->wlr;
    struct output* output = wlr->output ? output_of(wlr->output) : NULL;
    if (!output)
        return;
    struct wlr_box box = output_box(output);
    struct wlr_layer_surface_v1_state* s = &wlr->current;
    /* Before the first configure the pending state is the one to answer. */
    if (!wlr->configured)
        s = &wlr->pending;
    uint32_t horizontal = ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
    uint32_t vertical = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM;
    int w = (int)s->desired_width, h = (int)s->desired_height;
    /* The space left between the margins, used for stretching and for centring. */
    int avail_w = box.width - (int)s->margin.left - (int)s->margin.right;
    int avail_h = box.height - (int)s->margin.top - (int)s->margin.bottom;
    if (w == 0 && (s->anchor & horizontal) == horizontal)
        w = avail_w;
    if (h == 0 && (s->anchor & vertical) == vertical)
        h = avail_h;
    /* On each axis there are three cases: both edges or neither means centred between the margins,
       one edge means held to it at its margin. */
    int x, y;
    if ((s->anchor & horizontal) == horizontal || !(s->anchor & horizontal))
        x = box.x + (int)s->margin.left + (avail_w - w) / 2;
    else if (s->anchor & ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT)
        x = box.x + (int)s->margin.left;
    else
        x = box.x + box.width - (int)s->margin.right - w;
    if ((s->anchor & vertical) == vertical || !(s->anchor & vertical))
        y = box.y + (int)s->margin.top + (avail_h - h) / 2;
    else if (s->anchor & ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP)
        y = box.y + (int)s->margin.top;
    else
        y = box.y + box.height - (int)s->margin.bottom - h;
    layer->x = x;
    layer->y = y;
    wlr_scene_node_set_position(&layer->tree->node, x, y);
    /* A configure makes the client commit, and a commit leads back here. Sending one only for the
       first time or for a changed size keeps the two from answering each other without end. */
    if (!wlr->configured || layer->w != w || layer->h != h) {
        layer->w = w;
        layer->h = h;
        /* Margins wider than the output make the size negative; it is sent as 0, because a cast to
           unsigned would turn it into a huge number. */
        wlr_layer_surface_v1_configure(wlr, (uint32_t)(w < 0 ? 0 : w), (uint32_t)(h < 0 ? 0 : h));
    }
    /* The client may change its layer after creation. The node then moves to the matching tree,
       for example from index 2 to index 3, and so above all surfaces of the lower layer. */
    if (s->layer != layer->in_layer) {
        layer->in_layer = s->layer;
        wlr_scene_node_reparent(&layer->tree->node, &server.layer_trees[s->layer]->node);
    }
}

/* Lays out the mapped and the unmapped alike, since an unmapped surface also needs a size that
   fits the changed output before it draws. */
static void arrange_layers(void)
{
    struct layer* layer;
    wl_list_for_each(layer, &server.layers, link) arrange_layer(layer);
}

/* The new surface may claim the keyboard exclusively, which focus_target considers only once it is
   mapped. */
static void layer_handle_map(struct wl_listener* listener, void* data)
{
    (void)data;
    (void)listener;
    refocus();
}

static void layer_handle_unmap(struct wl_listener* listener, void* data)
{
    (void)data;
    (void)listener;
    /* Gives the keyboard back to the next exclusive surface or to the front window. */
    refocus();
}

static void layer_handle_commit(struct wl_listener* listener, void* data)
{
    (void)data;
    struct layer* layer = wl_container_of(listener, layer, commit);
    /* Nonzero when the commit changed layer-shell state such as size, anchors or margins; a commit
       that just brings a new picture needs no new layout. */
    if (layer->wlr->current.committed)
        arrange_layer(layer);
    /* Done for each commit, because keyboard interactivity is part of the committed state and may
       have changed without a map or unmap. */
    refocus();
}

/* Unlinks and frees the entry first and refocuses last, so exclusive_layer cannot come across it. */
static void layer_handle_destroy(struct wl_listener* listener, void* data)
{
    (void)data;
    struct layer* layer = wl_container_of(listener, layer, destroy);
    wl_list_remove(&layer->map.link);
    wl_list_remove(&layer->unmap.link);
    wl_list_remove(&layer->destroy.link);
    wl_list_remove(&layer->commit.link);
    wl_list_remove(&layer->link);
    wlr_scene_node_destroy(&layer->tree->node);
    free(layer);
    refocus();
}

static void handle_new_layer_surface(struct wl_listener* listener, void* data)
{
    (void)listener;
    struct wlr_layer_surface_v1* wlr = data;
    /* The client may leave the choice of output to the compositor. It then goes to the first one,
       and with no outputs the surface is closed, as there is nowhere to place it. */
    if (!wlr->output) {
        struct output* output = first_output();
        if (!output) {
            wlr_layer_surface_v1_destroy(wlr);
            return;
        }
        wlr->output = output->wlr;
    }
    struct layer* layer = calloc(1, sizeof(*layer));
    if (!layer) {
        wlr_layer_surface_v1_destroy(wlr);
        return;
    }
    layer->wlr = wlr;
    /* The pending state is used for the same reason as in arrange_layer: nothing has been
       configured yet. The enum value doubles as the index of the tree. */
    layer->in_layer = wlr->pending.layer;
    layer->tree = wlr_scene_tree_create(&server.layer_trees[layer->in_layer]->node);
    wlr_scene_subsurface_tree_create(&layer->tree->node, wlr->surface);
    layer->map.notify = layer_handle_map;
    wl_signal_add(&wlr->events.map, &layer->map);
    layer->unmap.notify = layer_handle_unmap;
    wl_signal_add(&wlr->events.unmap, &layer->unmap);
    layer->destroy.notify = layer_handle_destroy;
    wl_signal_add(&wlr->events.destroy, &layer->destroy);
    layer->commit.notify = layer_handle_commit;
    wl_signal_add(&wlr->surface->events.commit, &layer->commit);
    wl_list_insert(server.layers.prev, &layer->link);
    /* Sends the first configure, without which the client may not attach a buffer. */
    arrange_layer(layer);
}

/* ---- keyboards and the pointer ------------------------------------------ */

static void keyboard_handle_key(struct wl_listener* listener, void* data)
{
    /* Passes a key on to the focused client. Making the device the seat's keyboard first gives the
       client that device's keymap, so codes from a virtual keyboard are read with the layout they
       were made for. */
    struct keyboard* kb = wl_container_of(listener, kb, key);
    struct wlr_event_keyboard_key* event = data;
    wlr_seat_set_keyboard(server.seat, kb->device);
    /* Defence in depth: a key never reaches a surface that may not have it. */
    if (server.seat->keyboard_state.focused_surface != focus_target())
        refocus();
    wlr_seat_keyboard_notify_key(server.seat, event->time_msec, event->keycode, event->state);
}

static void keyboard_handle_modifiers(struct wl_listener* listener, void* data)
{
    (void)data;
    struct keyboard* kb = wl_container_of(listener, kb, modifiers);
    /* Modifiers mean something only together with a keymap, so the device is made current here as
       well before they are sent. */
    wlr_seat_set_keyboard(server.seat, kb->device);
    wlr_seat_keyboard_notify_modifiers(server.seat, &kb->device->keyboard->modifiers);
}

static void keyboard_handle_destroy(struct wl_listener* listener, void* data)
{
    (void)data;
    struct keyboard* kb = wl_container_of(listener, kb, destroy);
    /* All links are removed before kb is freed. own_keyboard is cleared if it was this one, so
       press_key turns into a no-op instead of using freed memory. */
    wl_list_remove(&kb->key.link);
    wl_list_remove(&kb->modifiers.link);
    wl_list_remove(&kb->destroy.link);
    wl_list_remove(&kb->link);
    if (server.own_keyboard == kb)
        server.own_keyboard = NULL;
    free(kb);
    /* The seat's keyboard goes back to the compositor's own. */
    if (server.own_keyboard && wlr_seat_get_keyboard(server.seat) == NULL)
        wlr_seat_set_keyboard(server.seat, server.own_keyboard->device);
}

/* Hooks a keyboard device up to the seat. set_keymap is false for virtual keyboards, whose client
   supplies the keymap. Returns NULL when memory runs out, and the device is then ignored. */
static struct keyboard* add_keyboard(struct wlr_input_device* device, bool set_keymap)
{
    struct keyboard* kb = calloc(1, sizeof(*kb));
    if (!kb)
        return NULL;
    kb->device = device;
    if (set_keymap) {
        struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        /* With NULL for the names libxkbcommon takes rules, model, layout, variant and options
           from the environment, so the tests choose a layout by setting variables before the
           start. */
        struct xkb_keymap* keymap = xkb_keymap_new_from_names(context, NULL, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (keymap) {
            wlr_keyboard_set_keymap(device->keyboard, keymap);
            /* The keyboard holds its own reference, so ours is given up here. */
            xkb_keymap_unref(keymap);
        } else {
            wlr_log(WLR_ERROR, "no keymap for the XKB_DEFAULT_* settings");
        }
        xkb_context_unref(context);
    }
    /* Wayland clients do the repeating themselves from the rate they are told, and a rate of 0
       switches it off. */
    wlr_keyboard_set_repeat_info(device->keyboard, 0, 0);
    kb->key.notify = keyboard_handle_key;
    wl_signal_add(&device->keyboard->events.key, &kb->key);
    kb->modifiers.notify = keyboard_handle_modifiers;
    wl_signal_add(&device->keyboard->events.modifiers, &kb->modifiers);
    kb->destroy.notify = keyboard_handle_destroy;
    wl_signal_add(&device->events.destroy, &kb->destroy);
    wl_list_insert(&server.keyboards, &kb->link);
    return kb;
}

/* Accepts keyboards and ignores other devices, as the pointer is moved through the control socket.
   The first keyboard becomes own_keyboard; further ones are added without replacing it. */
static void handle_new_input(struct wl_listener* listener, void* data)
{
    (void)listener;
    struct wlr_input_device* device = data;
    if (device->type != WLR_INPUT_DEVICE_KEYBOARD)
        return;
    struct keyboard* kb = add_keyboard(device, true);
    if (kb && !server.own_keyboard) {
        server.own_keyboard = kb;
        wlr_seat_set_keyboard(server.seat, device);
    }
}

static void handle_new_virtual_keyboard(struct wl_listener* listener, void* data)
{
    (void)listener;
    struct wlr_virtual_keyboard_v1* vk = data;
    /* Its keymap comes from its client, with its first key. */
    add_keyboard(&vk->input_device, false);
}

/* Feeds a key in at the device, so it takes the same way as real input: wlroots updates the
   modifier state, as update_state asks, and then emits the events that keyboard_handle_key and
   keyboard_handle_modifiers listen to. Without an own keyboard it does nothing. */
static void press_key(uint32_t code, bool down)
{
    if (!server.own_keyboard)
        return;
    struct wlr_event_keyboard_key event = {
        .time_msec = now_msec(),
        .keycode = code,
        .update_state = true,
        .state = down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED,
    };
    wlr_keyboard_notify_key(server.own_keyboard->device->keyboard, &event);
}

/* Finds the topmost surface at a layout point and puts the point in that surface's own coordinates
   into sx and sy. Disabled trees are not searched, which is what keeps hidden windows from the
   pointer while locked. A coloured rectangle is no surface, so the bare desktop gives NULL. */
static struct wlr_surface* surface_at(double lx, double ly, double* sx, double* sy)
{
    struct wlr_scene_node* node = wlr_scene_node_at(&server.scene->node, lx, ly, sx, sy);
    if (!node || node->type != WLR_SCENE_NODE_SURFACE)
        return NULL;
    return wlr_scene_surface_from_node(node)->surface;
}

/* The pointer's surface is the one under it in what is shown now: after a
 * lock, an unlock or a window's change, no event goes to a surface that is
 * hidden. */
static void pointer_refocus(void)
{
    double sx, sy;
    struct wlr_surface* surface = surface_at(server.cursor->x, server.cursor->y, &sx, &sy);
    if (!surface) {
        wlr_seat_pointer_notify_clear_focus(server.seat);
    } else if (server.seat->pointer_state.focused_surface != surface) {
        wlr_seat_pointer_notify_enter(server.seat, surface, sx, sy);
    }
}

/* Handles a new pointer position. During a drag the movement goes to the window alone and the
   client hears nothing of it; otherwise the surface below gets an enter, which does nothing if it
   has the pointer already, and a motion. */
static void pointer_moved(void)
{
    if (server.grabbed) {
        server.grabbed->x = (int)(server.cursor->x - server.grab_dx);
        server.grabbed->y = (int)(server.cursor->y - server.grab_dy);
        wlr_scene_node_set_position(&server.grabbed->tree->node, server.grabbed->x, server.grabbed->y);
        return;
    }
    double sx, sy;
    struct wlr_surface* surface = surface_at(server.cursor->x, server.cursor->y, &sx, &sy);
    if (!surface) {
        wlr_seat_pointer_notify_clear_focus(server.seat);
    } else {
        wlr_seat_pointer_notify_enter(server.seat, surface, sx, sy);
        wlr_seat_pointer_notify_motion(server.seat, now_msec(), sx, sy);
    }
    /* Marks the end of a group of pointer events, which clients wait for before acting on them. */
    wlr_seat_pointer_notify_frame(server.seat);
}

/* Finds the window that a surface belongs to by climbing from popup to parent, so a click in a
   menu raises the window that opened it. NULL for lock and layer surfaces and for the bare
   desktop. */
static struct view* view_for_surface(struct wlr_surface* surface)
{
    if (!surface || !wlr_surface_is_xdg_surface(surface))
        return NULL;
    struct wlr_xdg_surface* xdg = wlr_xdg_surface_from_wlr_surface(surface);
    while (xdg && xdg->role == WLR_XDG_SURFACE_ROLE_POPUP && xdg->popup->parent &&
           wlr_surface_is_xdg_surface(xdg->popup->parent))
        xdg = wlr_xdg_surface_from_wlr_surface(xdg->popup->parent);
    return xdg ? view_of(xdg) : NULL;
}

/* Presses or releases a button. The order is: pointer focus, then raising and keyboard focus, then
   the button event, so a client already has the keyboard when it learns of the click. */
static void pointer_button(uint32_t button, bool down)
{
    /* The scene may have changed since the pointer last moved, for example by a window that mapped
       under it; the button must go to what is there now. */
    pointer_refocus();
    if (down) {
        server.buttons_down++;
        double sx, sy;
        struct wlr_surface* surface = surface_at(server.cursor->x, server.cursor->y, &sx, &sy);
        if (server.locked) {
            if (is_lock_surface(surface)) {
                struct lock_surface* ls = surface->role_data;
                /* Only a surface of the current lock is remembered. One of an earlier lock has
                   lost its lock pointer and is passed over. */
                if (ls && ls->lock == server.lock)
                    server.clicked_lock_surface = ls;
            }
        } else {
            struct view* view = view_for_surface(surface);
            if (view && view->mapped)
                raise_view(view);
        }
        refocus();
    } else {
        /* A release without a press must not take the unsigned count below 0, where it would wrap
           and leave a drag possible for good. */
        if (server.buttons_down)
            server.buttons_down--;
        if (!server.buttons_down)
            server.grabbed = NULL;
    }
    wlr_seat_pointer_notify_button(server.seat, now_msec(), button, down ? WLR_BUTTON_PRESSED : WLR_BUTTON_RELEASED);
    wlr_seat_pointer_notify_frame(server.seat);
}

/* ---- the control socket ------------------------------------------------- */

struct reply {
    /* The answer under construction. Its size equals the buffer that control_command reads into,
       so an answer that fits here fits there as well. */
    char text[8192];
    size_t used;
};

/* Appends formatted text. vsnprintf returns the length it wanted to write, so used is capped when
   the text was cut: at 8000 used, another 500 would make 8500, and used becomes 8191. Later calls
   then have room for the terminating zero alone and add nothing. */
static void say(struct reply* r, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vsnprintf(r->text + r->used, sizeof(r->text) - r->used, format, args);
    va_end(args);
    if (n > 0)
        r->used = r->used + (size_t)n < sizeof(r->text) ? r->used + (size_t)n : sizeof(r->text) - 1;
}

static const char* surface_role_name(struct wlr_surface* surface)
{
    if (is_lock_surface(surface))
        return "lock";
    if (wlr_surface_is_layer_surface(surface))
        return "layer";
    if (wlr_surface_is_xdg_surface(surface))
        return "toplevel";
    return "surface";
}

static void control_outputs(struct reply* r)
{
    struct output* output;
    wl_list_for_each(output, &server.outputs, link)
    {
        struct wlr_box box = output_box(output);
        struct lock_surface* ls = output->lock_surface;
        /* The same test of tree that check_locked uses, so "shown" on each output is what "locked"
           waits for. */
        const char* lock = !ls ? "none" : ls->tree ? "shown" : "waiting";
        say(r, "%s %d %d %d %d scale=%g lock=%s\n", output->wlr->name, box.x, box.y, box.width, box.height,
            output->wlr->scale, lock);
    }
}

static void control_state(struct reply* r)
{
    /* Reads the focus that the seat really has instead of asking focus_target, so the tests see
       what clients were told. */
    struct wlr_surface* focus = server.seat->keyboard_state.focused_surface;
    say(r, "session=%s owner=", server.locked ? "locked" : "unlocked");
    if (server.lock)
        say(r, "%d", client_pid(wl_resource_get_client(server.lock->resource)));
    else
        say(r, "none");
    /* An abandoned session without a holder reports locked_sent=0 next to abandoned=1, since the
       flag belongs to the lock object and that is gone. */
    say(r, " locked_sent=%d abandoned=%d focus=", server.lock && server.lock->locked_sent, server.abandoned);
    if (focus)
        say(r, "%d:%s", client_pid(wl_resource_get_client(focus->resource)), surface_role_name(focus));
    else
        say(r, "none");
    say(r, " inhibitors=%d\n", wl_list_length(&server.inhibit->inhibitors));
}

static void control_toplevels(struct reply* r)
{
    struct wlr_surface* focus = server.seat->keyboard_state.focused_surface;
    struct view* view;
    /* The list order is the stacking order, so the first line is the front window. Unmapped views
       are left out. */
    wl_list_for_each(view, &server.views, link)
    {
        if (!view->mapped)
            continue;
        struct wlr_box geo;
        wlr_xdg_surface_get_geometry(view->xdg, &geo);
        const char* decoration = "none";
        if (view->decoration)
            decoration =
                view->decoration->current.mode == WLR_XDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE ? "server" : "client";
        struct wlr_xdg_surface* parent = view->xdg->toplevel->parent;
        /* A parent without a title prints as empty, which differs from the "-" for no parent. */
        const char* parent_title = parent ? (parent->toplevel->title ? parent->toplevel->title : "") : "-";
        /* x and y are those of the visible geometry in the layout, ready for use with the pointer
           command. The title comes last, so one with spaces simply runs to the end of the line. */
        say(r, "pid=%d x=%d y=%d w=%d h=%d focused=%d fullscreen=%d decoration=%s app_id=%s parent=%s title=%s\n",
            client_pid(wl_resource_get_client(view->xdg->resource)), view->x + geo.x, view->y + geo.y, geo.width,
            geo.height, focus == view->xdg->surface, view->xdg->toplevel->current.fullscreen, decoration,
            view->xdg->toplevel->app_id && *view->xdg->toplevel->app_id ? view->xdg->toplevel->app_id : "-",
            parent_title, view->xdg->toplevel->title ? view->xdg->toplevel->title : "");
    }
}

static void control_layers(struct reply* r)
{
    static const char* layer_names[] = {"background", "bottom", "top", "overlay"};
    static const char* keyboard_names[] = {"none", "exclusive", "on_demand"};
    struct layer* layer;
    wl_list_for_each(layer, &server.layers, link)
    {
        struct wlr_layer_surface_v1_state* s = &layer->wlr->current;
        /* The values index the name tables above: the mask keeps the layer within 0 to 3, and an
           interactivity above 2 is shown as "none". */
        say(r, "pid=%d layer=%s output=%s x=%d y=%d w=%d h=%d keyboard=%s mapped=%d\n",
            client_pid(wl_resource_get_client(layer->wlr->resource)), layer_names[s->layer & 3],
            layer->wlr->output ? layer->wlr->output->name : "-", layer->x, layer->y, layer->w, layer->h,
            keyboard_names[s->keyboard_interactive <= 2 ? s->keyboard_interactive : 0], layer->wlr->mapped);
    }
}

/* A missing name means the left button. An unknown name returns false, which makes control_run
   answer with its general error. */
static bool parse_button(const char* name, uint32_t* button)
{
    if (!name || !strcmp(name, "left"))
        *button = BTN_LEFT;
    else if (!strcmp(name, "right"))
        *button = BTN_RIGHT;
    else if (!strcmp(name, "middle"))
        *button = BTN_MIDDLE;
    else
        return false;
    return true;
}

/* Accepts a whole decimal number from 1 to 767: "30" passes, while "30a", "0" and "768" are
   refused. */
static bool parse_code(const char* text, uint32_t* code)
{
    char* end;
    long value = strtol(text, &end, 10);
    if (*end || value < 1 || value > 767)
        return false;
    *code = (uint32_t)value;
    return true;
}

/* Runs one command line; the reply ends with "ok" or "error: ...". */
static void control_run(char* line, struct reply* r)
{
    /* The words point into line, which strtok cuts up in place, so the caller's buffer must stay
       as it is until the command has run. Branches that fail write their error and return; those
       that succeed fall through to the "ok" at the end, and ping is just that. */
    char* args[16];
    int n = 0;
    for (char* word = strtok(line, " \t\r\n"); word && n < 16; word = strtok(NULL, " \t\r\n"))
        args[n++] = word;
    if (n == 0) {
        say(r, "error: no command\n");
        return;
    }
    const char* cmd = args[0];
    uint32_t code, button;
    if (!strcmp(cmd, "ping")) {
    } else if (!strcmp(cmd, "outputs")) {
        control_outputs(r);
    } else if (!strcmp(cmd, "state")) {
        control_state(r);
    } else if (!strcmp(cmd, "toplevels")) {
        control_toplevels(r);
    } else if (!strcmp(cmd, "layers")) {
        control_layers(r);
    } else if (!strcmp(cmd, "add-output") && n == 2) {
        struct output* output = add_output(args[1]);
        if (!output) {
            say(r, "error: cannot add an output of %s (WxH or WxH@SCALE)\n", args[1]);
            return;
        }
        say(r, "%s\n", output->wlr->name);
    } else if (!strcmp(cmd, "remove-output") && n == 2) {
        /* The output is looked up first and destroyed after the loop, because destroying it runs
           output_handle_destroy, which unlinks and frees the entry that the loop would step from. */
        struct output *output, *found = NULL;
        wl_list_for_each(output, &server.outputs, link)
        {
            if (!strcmp(output->wlr->name, args[1]))
                found = output;
        }
        if (!found) {
            say(r, "error: no output %s\n", args[1]);
            return;
        }
        wlr_output_destroy(found->wlr);
    } else if (!strcmp(cmd, "set-output") && n == 3) {
        struct output *output, *found = NULL;
        wl_list_for_each(output, &server.outputs, link)
        {
            if (!strcmp(output->wlr->name, args[1]))
                found = output;
        }
        int w, h;
        float scale;
        if (!found || !parse_size(args[2], &w, &h, &scale)) {
            say(r, "error: set-output NAME WxH[@SCALE] (an output of the outputs' list)\n");
            return;
        }
        /* Size and scale are pending until the single commit, so clients do not see the new size
           with the old scale. The layout's change event then moves the rectangles and configures
           lock and layer surfaces anew, before the answer is sent. */
        wlr_output_set_custom_mode(found->wlr, w, h, 0);
        wlr_output_set_scale(found->wlr, scale);
        if (!wlr_output_commit(found->wlr)) {
            say(r, "error: the output did not take %s\n", args[2]);
            return;
        }
    } else if (!strcmp(cmd, "key") && n >= 2) {
        /* All codes are checked before any is pressed, so "key 30 x" answers with an error and
           types nothing instead of half the text. */
        for (int i = 1; i < n; i++) {
            if (!parse_code(args[i], &code)) {
                say(r, "error: %s is no key code\n", args[i]);
                return;
            }
        }
        for (int i = 1; i < n; i++) {
            parse_code(args[i], &code);
            /* Each key is let go before the next is pressed. For a combination, hold the modifier
               with keydown, send key, then let go with keyup. */
            press_key(code, true);
            press_key(code, false);
        }
    } else if ((!strcmp(cmd, "keydown") || !strcmp(cmd, "keyup")) && n == 2) {
        if (!parse_code(args[1], &code)) {
            say(r, "error: %s is no key code\n", args[1]);
            return;
        }
        press_key(code, !strcmp(cmd, "keydown"));
    } else if (!strcmp(cmd, "pointer") && n == 3) {
        /* A point outside the layout is moved to the nearest one inside it. pointer_moved then
           tells the clients, since warping the cursor sends them nothing. */
        wlr_cursor_warp_closest(server.cursor, NULL, atof(args[1]), atof(args[2]));
        pointer_moved();
    } else if (!strcmp(cmd, "button") && (n == 2 || n == 3) && parse_button(n == 3 ? args[2] : NULL, &button)) {
        if (!strcmp(args[1], "down")) {
            pointer_button(button, true);
        } else if (!strcmp(args[1], "up")) {
            pointer_button(button, false);
        } else if (!strcmp(args[1], "click")) {
            /* Press and release go through the same path as down and up, so the count of held
               buttons is back where it was afterwards. */
            pointer_button(button, true);
            pointer_button(button, false);
        } else {
            say(r, "error: button down|up|click [left|right|middle]\n");
            return;
        }
    } else {
        say(r, "error: unknown command or wrong arguments: %s\n", cmd);
        return;
    }
    say(r, "ok\n");
}

/* The event source goes first, while its descriptor is still open; after that the loop cannot call
   back with the freed c. */
static void control_client_close(struct control_client* c)
{
    wl_event_source_remove(c->source);
    close(c->fd);
    free(c);
}

/* Collects input until a whole line is there, runs it, writes the answer and closes. A return of 0
   before that keeps the connection open for more. */
static int control_client_readable(int fd, uint32_t mask, void* data)
{
    struct control_client* c = data;
    if (mask & (WL_EVENT_HANGUP | WL_EVENT_ERROR)) {
        control_client_close(c);
        return 0;
    }
    ssize_t got = read(fd, c->buffer + c->used, sizeof(c->buffer) - 1 - c->used);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    /* A return of 0 means that the client closed before finishing its line; the unfinished command
       is dropped, not run. */
    if (got <= 0) {
        control_client_close(c);
        return 0;
    }
    c->used += (size_t)got;
    c->buffer[c->used] = 0;
    /* Text after the first newline is ignored, as a connection carries one command. A buffer
       filled up with 511 bytes and no newline is run as it stands, since no more could be read
       into it. */
    char* newline = strchr(c->buffer, '\n');
    if (!newline && c->used < sizeof(c->buffer) - 1)
        return 0;
    if (newline)
        *newline = 0;
    /* Static to keep 8 KB off the stack. One is enough, because the event loop handles one
       connection at a time and the answer is written before this function returns. */
    static struct reply reply;
    reply.used = 0;
    reply.text[0] = 0;
    control_run(c->buffer, &reply);
    /* The answer is small; the client waits for it, so a blocking write is
     * bounded by what the socket holds. */
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    /* A write may take just part of the text, so it goes on from where it stopped. An error ends
       it quietly, as there is nobody left to tell. */
    for (size_t done = 0; done < reply.used;) {
        ssize_t put = write(fd, reply.text + done, reply.used - done);
        if (put <= 0)
            break;
        done += (size_t)put;
    }
    /* Closing is what marks the end of the answer: control_command reads until the end of the
       stream. */
    control_client_close(c);
    return 0;
}

static int control_accept(int fd, uint32_t mask, void* data)
{
    (void)mask;
    (void)data;
    /* The client socket does not block, so a connection that sends nothing or half a line cannot
       hold up the compositor. */
    int client = accept4(fd, NULL, NULL, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0)
        return 0;
    struct control_client* c = calloc(1, sizeof(*c));
    if (!c) {
        close(client);
        return 0;
    }
    c->fd = client;
    c->source = wl_event_loop_add_fd(server.loop, client, WL_EVENT_READABLE, control_client_readable, c);
    return 0;
}

/* Opens the control socket and hooks it into the event loop. On failure it says why on stderr,
   closes the descriptor and returns false. */
static bool control_listen(const char* path)
{
    struct sockaddr_un addr = {.sun_family = AF_UNIX};
    /* The path and its terminating zero must fit into sun_path, which also makes the strcpy below
       stay within bounds. */
    if (strlen(path) >= sizeof(addr.sun_path)) {
        fprintf(stderr, "lockcomp: control path too long: %s\n", path);
        return false;
    }
    strcpy(addr.sun_path, path);
    /* A socket file left by an earlier run would make bind fail, so the name is cleared first. */
    unlink(path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || bind(fd, (struct sockaddr*)&addr, sizeof(addr)) < 0 || listen(fd, 16) < 0) {
        fprintf(stderr, "lockcomp: cannot listen on %s: %s\n", path, strerror(errno));
        if (fd >= 0)
            close(fd);
        return false;
    }
    server.control_fd = fd;
    /* Kept so that main can remove the file at the end, whether the path came from the command
       line or was the default. */
    snprintf(server.control_path, sizeof(server.control_path), "%s", path);
    server.sources[0] = wl_event_loop_add_fd(server.loop, fd, WL_EVENT_READABLE, control_accept, NULL);
    return true;
}

/* The client side, run instead of a compositor. Returns the exit status: 2 when the command could
   not be sent, 0 when the answer ends with "ok" and 1 for any other answer. */
static int control_command(const char* path, int argc, char** argv)
{
    struct sockaddr_un addr = {.sun_family = AF_UNIX};
    if (strlen(path) >= sizeof(addr.sun_path))
        return 2;
    strcpy(addr.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, (struct sockaddr*)&addr, sizeof(addr)) < 0) {
        fprintf(stderr, "lockcomp: cannot reach %s: %s\n", path, strerror(errno));
        return 2;
    }
    char line[512] = "";
    size_t used = 0;
    for (int i = 0; i < argc; i++) {
        /* Joins the arguments with single spaces, so "key" "30" "31" is sent as one line, "key 30
           31". A line that would be cut short is refused rather than sent in part. */
        int n = snprintf(line + used, sizeof(line) - used, "%s%s", i ? " " : "", argv[i]);
        if (n < 0 || (size_t)n >= sizeof(line) - used)
            return 2;
        used += (size_t)n;
    }
    /* The check above leaves used at 511 at most, so the newline has a place. It takes the spot of
       the terminating zero, which is not needed because write gets the length. */
    line[used++] = '\n';
    if (write(fd, line, used) != (ssize_t)used)
        return 2;
    char answer[8192];
    size_t got = 0;
    ssize_t n;
    /* Reads until the compositor closes the connection or the buffer is full; the answer may
       arrive in pieces. */
    while (got < sizeof(answer) - 1 && (n = read(fd, answer + got, sizeof(answer) - 1 - got)) > 0)
        got += (size_t)n;
    answer[got] = 0;
    close(fd);
    fputs(answer, stdout);
    size_t len = strlen(answer);
    /* Compares the last three characters, so "HEADLESS-2\nok\n" counts as success and "error: no
       command\n" does not. */
    return len >= 3 && !strcmp(answer + len - 3, "ok\n") ? 0 : 1;
}

/* ---- start-up ----------------------------------------------------------- */

static int handle_signal(int signal, void* data)
{
    (void)signal;
    (void)data;
    wl_display_terminate(server.display);
    return 0;
}

static void usage(void)
{
    fprintf(stderr,
            "usage: lockcomp [--socket NAME] [--control PATH] [--output WxH[@SCALE]]... [--debug]\n"
            "       lockcomp --ctl PATH COMMAND [ARGS...]\n");
}

/* Checks the arguments, builds the compositor, runs it until a signal and takes it down again. The
   exit status is 2 for bad usage or a missing XDG_RUNTIME_DIR and 1 when something cannot be set
   up. */
int main(int argc, char** argv)
{
    if (argc >= 3 && !strcmp(argv[1], "--ctl"))
        return control_command(argv[2], argc - 3, argv + 3);

    const char *socket_name = NULL, *control = NULL;
    const char* outputs[16];
    int n_outputs = 0;
    bool debug = false;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--debug")) {
            debug = true;
        } else if (!strcmp(argv[i], "--socket") && i + 1 < argc) {
            socket_name = argv[++i];
        } else if (!strcmp(argv[i], "--control") && i + 1 < argc) {
            control = argv[++i];
        } else if (!strcmp(argv[i], "--output") && i + 1 < argc && n_outputs < 16) {
            /* The size is parsed here just to refuse a bad one before any socket exists;
               add_output parses it again when the output is made. */
            int w, h;
            float s;
            if (!parse_size(argv[i + 1], &w, &h, &s)) {
                fprintf(stderr, "lockcomp: %s is no output size (WxH or WxH@SCALE)\n", argv[i + 1]);
                return 2;
            }
            outputs[n_outputs++] = argv[++i];
        } else {
            usage();
            return 2;
        }
    }
    if (n_outputs == 0)
        outputs[n_outputs++] = "1024x768";
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (!runtime) {
        fprintf(stderr, "lockcomp: XDG_RUNTIME_DIR is not set\n");
        return 2;
    }

    wlr_log_init(debug ? WLR_DEBUG : WLR_INFO, NULL);
    /* The handlers walk these lists, so they are made valid before anything that could call a
       handler is created. */
    wl_list_init(&server.outputs);
    wl_list_init(&server.views);
    wl_list_init(&server.layers);
    wl_list_init(&server.keyboards);
    wl_list_init(&server.fractions);

    server.display = wl_display_create();
    server.loop = wl_display_get_event_loop(server.display);
    server.backend = wlr_headless_backend_create(server.display);
    server.renderer = wlr_pixman_renderer_create();
    if (!server.backend || !server.renderer) {
        fprintf(stderr, "lockcomp: no headless backend or pixman renderer\n");
        return 1;
    }
    wlr_renderer_init_wl_display(server.renderer, server.display);
    server.allocator = wlr_allocator_autocreate(server.backend, server.renderer);
    if (!server.allocator) {
        fprintf(stderr, "lockcomp: no allocator\n");
        return 1;
    }

    struct wlr_compositor* compositor = wlr_compositor_create(server.display, server.renderer);
    server.new_surface.notify = handle_new_surface;
    wl_signal_add(&compositor->events.new_surface, &server.new_surface);
    server.inhibit = wlr_idle_inhibit_v1_create(server.display);
    wlr_data_device_manager_create(server.display);
    wlr_primary_selection_v1_device_manager_create(server.display);
    wlr_viewporter_create(server.display);
    wlr_screencopy_manager_v1_create(server.display);

    server.layout = wlr_output_layout_create();
    server.layout_change.notify = handle_layout_change;
    /* Connected before any output exists, so the first output already gets its rectangles sized
       through it. */
    wl_signal_add(&server.layout->events.change, &server.layout_change);
    wlr_xdg_output_manager_v1_create(server.display, server.layout);

    server.scene = wlr_scene_create();
    wlr_scene_attach_output_layout(server.scene, server.layout);
    /* Siblings are stacked in the order of their creation, so this sequence is the stacking order:
       desktop, background and bottom, windows, top and overlay, lock. Moving a line changes what
       covers what. */
    server.desktop_tree = wlr_scene_tree_create(&server.scene->node);
    for (int i = 0; i < 2; i++)
        server.layer_trees[i] = wlr_scene_tree_create(&server.scene->node);
    server.view_tree = wlr_scene_tree_create(&server.scene->node);
    for (int i = 2; i < 4; i++)
        server.layer_trees[i] = wlr_scene_tree_create(&server.scene->node);
    server.lock_tree = wlr_scene_tree_create(&server.scene->node);

    server.xdg_shell = wlr_xdg_shell_create(server.display);
    server.new_xdg_surface.notify = handle_new_xdg_surface;
    wl_signal_add(&server.xdg_shell->events.new_surface, &server.new_xdg_surface);
    struct wlr_xdg_decoration_manager_v1* decorations = wlr_xdg_decoration_manager_v1_create(server.display);
    server.new_decoration.notify = handle_new_decoration;
    wl_signal_add(&decorations->events.new_toplevel_decoration, &server.new_decoration);
    struct wlr_layer_shell_v1* layer_shell = wlr_layer_shell_v1_create(server.display);
    server.new_layer_surface.notify = handle_new_layer_surface;
    wl_signal_add(&layer_shell->events.new_surface, &server.new_layer_surface);
    wl_global_create(server.display, &ext_session_lock_manager_v1_interface, 1, NULL, manager_bind);
    wl_global_create(server.display, &wp_fractional_scale_manager_v1_interface, 1, NULL, fractions_bind);

    /* The cursor and the seat have to exist before the first output: handle_new_output calls
       update_scene, which looks up the surface under the cursor and sets the seat's pointer focus. */
    server.cursor = wlr_cursor_create();
    wlr_cursor_attach_output_layout(server.cursor, server.layout);
    server.seat = wlr_seat_create(server.display, "seat0");
    wlr_seat_set_capabilities(server.seat, WL_SEAT_CAPABILITY_KEYBOARD | WL_SEAT_CAPABILITY_POINTER);
    struct wlr_virtual_keyboard_manager_v1* vk = wlr_virtual_keyboard_manager_v1_create(server.display);
    server.new_virtual_keyboard.notify = handle_new_virtual_keyboard;
    wl_signal_add(&vk->events.new_virtual_keyboard, &server.new_virtual_keyboard);

    /* Connected before the backend starts, so that no device or output is announced unheard. */
    server.new_output.notify = handle_new_output;
    wl_signal_add(&server.backend->events.new_output, &server.new_output);
    server.new_input.notify = handle_new_input;
    wl_signal_add(&server.backend->events.new_input, &server.new_input);

    /* Names the socket for the ready line and for the default control path, whether it was given
       or picked automatically. */
    const char* name = socket_name;
    if (socket_name) {
        if (wl_display_add_socket(server.display, socket_name) != 0) {
            fprintf(stderr, "lockcomp: cannot listen on %s/%s\n", runtime, socket_name);
            return 1;
        }
    } else if (!(name = wl_display_add_socket_auto(server.display))) {
        fprintf(stderr, "lockcomp: no free Wayland socket in %s\n", runtime);
        return 1;
    }
    /* Must come before the outputs are added. A started backend announces a new output during the
       call that adds it, and add_output counts on that. */
    if (!wlr_backend_start(server.backend)) {
        fprintf(stderr, "lockcomp: cannot start the backend\n");
        return 1;
    }
    /* Arrives in handle_new_input and becomes own_keyboard, the one the key commands press. */
    wlr_headless_add_input_device(server.backend, WLR_INPUT_DEVICE_KEYBOARD);
    for (int i = 0; i < n_outputs; i++) {
        if (!add_output(outputs[i])) {
            fprintf(stderr, "lockcomp: cannot add output %s\n", outputs[i]);
            return 1;
        }
    }
    char default_control[108];
    if (!control) {
        /* Lies next to the Wayland socket: for a socket named wayland-mine the file is
           wayland-mine.ctl in the same folder. */
        snprintf(default_control, sizeof(default_control), "%s/%s.ctl", runtime, name);
        control = default_control;
    }
    if (!control_listen(control))
        return 1;

    server.sources[1] = wl_event_loop_add_signal(server.loop, SIGTERM, handle_signal, NULL);
    server.sources[2] = wl_event_loop_add_signal(server.loop, SIGINT, handle_signal, NULL);
    /* A control client that leaves before its answer is written would otherwise kill the
       compositor with SIGPIPE; now the write fails and the loop there ends. */
    signal(SIGPIPE, SIG_IGN);
    /* Printed once both sockets listen and the outputs are in place, so a script that waits for
       this line can connect right away. */
    fprintf(stderr, "lockcomp: ready %s\n", name);
    wl_display_run(server.display);

    /* The file is removed first, so new callers fail at once instead of waiting on a compositor
       that no longer answers. */
    unlink(server.control_path);
    for (int i = 0; i < 3; i++)
        wl_event_source_remove(server.sources[i]);
    close(server.control_fd);
    /* Clients go while the outputs, the scene and the seat still exist, because the handlers run
       by their end, such as lock_resource_destroy, still update all of these. */
    wl_display_destroy_clients(server.display);
    /* The scene's outputs go before the outputs, and those with the backend,
     * before the display's own teardown. */
    struct output* output;
    wl_list_for_each(output, &server.outputs, link)
    {
        wlr_scene_output_destroy(output->scene_output);
        /* The backend's end runs output_handle_destroy for each output, and the NULL tells it that
           the scene output has been dealt with. */
        output->scene_output = NULL;
    }
    wlr_backend_destroy(server.backend);
    wl_display_destroy(server.display);
    return 0;
}
