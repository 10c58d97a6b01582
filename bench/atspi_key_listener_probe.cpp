// SPDX-License-Identifier: MIT
// What an AT-SPI keystroke listener sees of Space, and what its "consumed" answer does, in a
// desktop session whose applications forward their key events to the accessibility registry
// (bench/atspi_key_listener.sh drives it against each file manager on a headless Wayland
// compositor).
//
//   atspi_key_listener_probe listen [--consume] [--no-focus-events] SECONDS
//       Registers a synchronous listener that may consume, for Space with no modifier but the
//       lock keys (the modifier sets of the X11 key watch's grab), presses and releases, and
//       prints one line per event: "event TYPE KEYSYM MODIFIERS IS_TEXT REALTIME_SECONDS",
//       TYPE press or release. With --consume each one is answered "consumed". Unless
//       --no-focus-events, it also listens to focus changes, as the agent's focus watch does:
//       Qt's bridge forwards keys only while some client listens to its events.
//   atspi_key_listener_probe selected APPLICATION
//       Prints "selected N" for the first view of the application (by its accessible name)
//       that offers the Selection interface, or "selected none".
//   atspi_key_listener_probe text APPLICATION
//       Prints "text 'CONTENT'" of the focused editable text of the application, or
//       "text none".
#include <atspi/atspi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

bool consume = false;

double realtimeSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

gboolean onKey(AtspiDeviceEvent *event, gpointer)
{
    const double when = realtimeSeconds();
    std::printf("event %s %d %d %d %.6f\n",
                event->type == ATSPI_KEY_PRESSED_EVENT ? "press" : "release", event->id,
                event->modifiers, event->is_text ? 1 : 0, when);
    std::fflush(stdout);
    return consume ? TRUE : FALSE;
}

// The events themselves are not looked at (the simple callback's event is not ours to free).
void onFocusEvent(const AtspiEvent *) {}

gboolean quit(gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop *>(loop));
    return G_SOURCE_REMOVE;
}

int listen(double seconds, bool focusEvents)
{
    if (focusEvents) {
        AtspiEventListener *focus = atspi_event_listener_new_simple(onFocusEvent, nullptr);
        atspi_event_listener_register(focus, "object:state-changed:focused", nullptr);
    }
    AtspiDeviceListener *listener = atspi_device_listener_new(onKey, nullptr, nullptr);
    GArray *keys = g_array_new(FALSE, TRUE, sizeof(AtspiKeyDefinition));
    AtspiKeyDefinition space{};
    space.keysym = 0x20;
    g_array_append_val(keys, space);
    // Plain Space in the four lock combinations: none, Caps Lock, Num Lock (Mod2), both.
    for (const unsigned mask : {0u, 2u, 16u, 18u}) {
        GError *error = nullptr;
        atspi_register_keystroke_listener(
            listener, keys, mask, (1 << ATSPI_KEY_PRESSED_EVENT) | (1 << ATSPI_KEY_RELEASED_EVENT),
            static_cast<AtspiKeyListenerSyncType>(ATSPI_KEYLISTENER_SYNCHRONOUS |
                                                  ATSPI_KEYLISTENER_CANCONSUME),
            &error);
        // libatspi 2.46 answers false here even when the registry took the listener (it reads
        // a reply the registry does not send); only an error counts.
        if (error) {
            std::fprintf(stderr, "probe: could not register: %s\n", error->message);
            return 1;
        }
    }
    std::printf("listening\n");
    std::fflush(stdout);
    GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
    g_timeout_add(static_cast<guint>(seconds * 1000), quit, loop);
    g_main_loop_run(loop);
    return 0;
}

AtspiAccessible *findApplication(const char *name)
{
    AtspiAccessible *desktop = atspi_get_desktop(0);
    const gint count = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible *application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!application) {
            continue;
        }
        gchar *applicationName = atspi_accessible_get_name(application, nullptr);
        const bool match = applicationName && g_ascii_strcasecmp(applicationName, name) == 0;
        g_free(applicationName);
        if (match) {
            return application;
        }
        g_object_unref(application);
    }
    return nullptr;
}

bool isView(AtspiRole role)
{
    return role == ATSPI_ROLE_TABLE || role == ATSPI_ROLE_TREE_TABLE ||
           role == ATSPI_ROLE_LAYERED_PANE || role == ATSPI_ROLE_LIST || role == ATSPI_ROLE_TREE ||
           role == ATSPI_ROLE_LIST_BOX;
}

// Depth-first; visits at most a few thousand objects.
template <typename Visit>
AtspiAccessible *findDescendant(AtspiAccessible *object, const Visit &matches, int depth,
                                int &budget)
{
    if (!object || depth > 30 || --budget < 0) {
        return nullptr;
    }
    if (matches(object)) {
        return static_cast<AtspiAccessible *>(g_object_ref(object));
    }
    const gint count = std::min(atspi_accessible_get_child_count(object, nullptr), 200);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(object, i, nullptr);
        AtspiAccessible *found = findDescendant(child, matches, depth + 1, budget);
        if (child) {
            g_object_unref(child);
        }
        if (found) {
            return found;
        }
    }
    return nullptr;
}

bool showing(AtspiAccessible *object)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(object);
    const bool result = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    if (states) {
        g_object_unref(states);
    }
    return result;
}

int printSelected(const char *name)
{
    AtspiAccessible *application = findApplication(name);
    int budget = 5000;
    AtspiAccessible *view = findDescendant(
        application,
        [](AtspiAccessible *object) {
            if (!isView(atspi_accessible_get_role(object, nullptr)) || !showing(object)) {
                return false;
            }
            AtspiSelection *selection = atspi_accessible_get_selection_iface(object);
            if (selection) {
                g_object_unref(selection);
            }
            return selection != nullptr;
        },
        0, budget);
    if (!view) {
        std::printf("selected none\n");
        return 1;
    }
    AtspiSelection *selection = atspi_accessible_get_selection_iface(view);
    std::printf("selected %d\n", atspi_selection_get_n_selected_children(selection, nullptr));
    return 0;
}

int printFocusedText(const char *name)
{
    AtspiAccessible *application = findApplication(name);
    int budget = 5000;
    AtspiAccessible *field = findDescendant(
        application,
        [](AtspiAccessible *object) {
            AtspiStateSet *states = atspi_accessible_get_state_set(object);
            const bool focusedEditable = states &&
                                         atspi_state_set_contains(states, ATSPI_STATE_FOCUSED) &&
                                         atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
            if (states) {
                g_object_unref(states);
            }
            return focusedEditable;
        },
        0, budget);
    AtspiText *text = field ? atspi_accessible_get_text_iface(field) : nullptr;
    if (!text) {
        std::printf("text none\n");
        return 1;
    }
    gchar *content = atspi_text_get_text(text, 0, -1, nullptr);
    std::printf("text '%s'\n", content ? content : "");
    g_free(content);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (atspi_init() < 0) {
        std::fprintf(stderr, "probe: no accessibility bus\n");
        return 1;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "listen" && argc >= 3) {
        bool focusEvents = true;
        for (int i = 2; i < argc - 1; ++i) {
            consume = consume || std::strcmp(argv[i], "--consume") == 0;
            focusEvents = focusEvents && std::strcmp(argv[i], "--no-focus-events") != 0;
        }
        return listen(std::atof(argv[argc - 1]), focusEvents);
    }
    if (mode == "selected" && argc == 3) {
        return printSelected(argv[2]);
    }
    if (mode == "text" && argc == 3) {
        return printFocusedText(argv[2]);
    }
    std::fprintf(stderr,
                 "usage: atspi_key_listener_probe listen [--consume] [--no-focus-events] SECONDS\n"
                 "       atspi_key_listener_probe selected|text APPLICATION\n");
    return 2;
}
