// SPDX-License-Identifier: MIT
// Start to content, seen from the X server: runs a program and answers how long it took until
// a window of the display showed the colour RRGGBB at its centre, then kills the program. Any
// two programs are measured alike, whatever toolkit they use, so a viewer can be set against
// another program showing the same picture (whose centre has that colour).
//   content_shown [--then-right NEXT-RRGGBB] RRGGBB TIMEOUT-MS PROGRAM [ARGUMENT...]
// With --then-right, once RRGGBB is shown the Right arrow is typed (XTEST), and the time is
// from its press until the centre shows NEXT-RRGGBB: a viewer's step to the next picture.
// Prints the milliseconds on standard output; exits 1 when the colour never came.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

extern char **environ;

namespace {

// JPEG's chroma subsampling and the viewers' scaling move a colour a little.
constexpr int kTolerance = 24;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

double nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

bool near(int a, int b)
{
    return std::abs(a - b) <= kTolerance;
}

// The viewable top-level window that shows the colour at its centre, or XCB_NONE.
xcb_window_t colourShown(xcb_connection_t *c, xcb_window_t root, std::uint32_t rgb)
{
    std::vector<xcb_window_t> windows;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr),
                                       &std::free);
    if (!tree) {
        return XCB_NONE;
    }
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        windows.push_back(children[i]);
    }
    for (const xcb_window_t window : windows) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr),
            &std::free);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            continue;
        }
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
        if (!geometry || geometry->width < 32 || geometry->height < 32) {
            continue;
        }
        // Read from the root window, so that what is on the screen counts.
        const auto x = std::int16_t(geometry->x + geometry->width / 2);
        const auto y = std::int16_t(geometry->y + geometry->height / 2);
        Reply<xcb_get_image_reply_t> image(
            xcb_get_image_reply(
                c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, x, y, 1, 1, ~0u), nullptr),
            &std::free);
        if (!image || xcb_get_image_data_length(image.get()) < 4) {
            continue;
        }
        const std::uint8_t *pixel = xcb_get_image_data(image.get());  // B, G, R, unused
        if (near(pixel[2], int(rgb >> 16 & 0xff)) && near(pixel[1], int(rgb >> 8 & 0xff)) &&
            near(pixel[0], int(rgb & 0xff))) {
            return window;
        }
    }
    return XCB_NONE;
}

// The key code that types keysym, or 0.
xcb_keycode_t keycodeOf(xcb_connection_t *c, std::uint32_t keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> mapping(
        xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, std::uint8_t(count)), nullptr),
        &std::free);
    if (!mapping) {
        return 0;
    }
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    for (int i = 0; i < count * mapping->keysyms_per_keycode; ++i) {
        if (keysyms[i] == keysym) {
            return xcb_keycode_t(setup->min_keycode + i / mapping->keysyms_per_keycode);
        }
    }
    return 0;
}

// Types key into window, which gets the keyboard focus first (there may be no window manager
// to give it).
void typeKey(xcb_connection_t *c, xcb_window_t root, xcb_window_t window, xcb_keycode_t key)
{
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_flush(c);
}

}  // namespace

int main(int argc, char **argv)
{
    std::optional<std::uint32_t> next;
    if (argc > 2 && std::string_view(argv[1]) == "--then-right") {
        next = std::uint32_t(std::strtoul(argv[2], nullptr, 16));
        argc -= 2;
        argv += 2;
    }
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: content_shown [--then-right NEXT-RRGGBB] RRGGBB TIMEOUT-MS "
                     "PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const auto rgb = std::uint32_t(std::strtoul(argv[1], nullptr, 16));
    const double timeoutMs = std::strtod(argv[2], nullptr);
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "content_shown: no display\n");
        return 2;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&screens);
    }
    const xcb_window_t root = screens.data->root;
    if (colourShown(c, root, rgb) != XCB_NONE) {
        std::fprintf(stderr, "content_shown: the colour is on the screen already\n");
        return 2;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const double start = nowMs();
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[3], &actions, nullptr, argv + 3, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "content_shown: cannot run %s\n", argv[3]);
        return 2;
    }
    bool shown = false;
    double took = 0;
    const xcb_keycode_t right = next ? keycodeOf(c, 0xff53) : 0;  // XK_Right
    std::uint32_t awaited = rgb;
    double from = start;
    while (nowMs() - start < timeoutMs) {
        if (const xcb_window_t window = colourShown(c, root, awaited)) {
            if (next && awaited == rgb) {
                usleep(300000);  // a person looks before pressing
                awaited = *next;
                from = nowMs();
                typeKey(c, root, window, right);
                continue;
            }
            took = nowMs() - from;
            shown = true;
            break;
        }
        if (waitpid(child, nullptr, WNOHANG) == child) {
            child = -1;  // ended without showing it
            break;
        }
        usleep(500);
    }
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    // The next run starts on an empty screen.
    while (colourShown(c, root, rgb) != XCB_NONE ||
           (next && colourShown(c, root, *next) != XCB_NONE)) {
        usleep(1000);
    }
    xcb_disconnect(c);
    if (!shown) {
        std::fprintf(stderr, "content_shown: %s never showed the colour\n", argv[3]);
        return 1;
    }
    std::printf("%.2f\n", took);
    return 0;
}
