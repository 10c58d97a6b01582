// SPDX-License-Identifier: MIT
// Start to content, seen from the X server: runs a program and answers how long it took until
// a window of the display showed the colour RRGGBB at its centre, then kills the program. Any
// two programs are measured alike, whatever toolkit they use, so a viewer can be set against
// another program showing the same picture (whose centre has that colour).
//   content_shown RRGGBB TIMEOUT-MS PROGRAM [ARGUMENT...]
// Prints the milliseconds on standard output; exits 1 when the colour never came.
#include <xcb/xcb.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

// Whether a viewable top-level window (or a window one level inside it: a window manager's
// frame) shows the colour at its centre.
bool colourShown(xcb_connection_t *c, xcb_window_t root, std::uint32_t rgb)
{
    std::vector<xcb_window_t> windows;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr),
                                       &std::free);
    if (!tree) {
        return false;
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
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: content_shown RRGGBB TIMEOUT-MS PROGRAM [ARGUMENT...]\n");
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
    if (colourShown(c, root, rgb)) {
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
    while (nowMs() - start < timeoutMs) {
        if (colourShown(c, root, rgb)) {
            took = nowMs() - start;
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
    while (colourShown(c, root, rgb)) {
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
