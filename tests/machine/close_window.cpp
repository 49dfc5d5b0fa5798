// Closes the top-level X window with the given title as a window manager's close button does:
// WM_DELETE_WINDOW, which the window's program answers by closing it. Waits up to 60 s for the
// window to be there.
//   close-window TITLE      (the display from DISPLAY)
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

template <class T>
using Reply = std::unique_ptr<T, void (*)(void*)>;

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr), std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name) {
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                               nullptr),
        std::free);
    if (!reply)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       xcb_get_property_value_length(reply.get()));
}

// The top-level window titled `title`, or XCB_WINDOW_NONE.
xcb_window_t find(xcb_connection_t* connection, xcb_window_t root, const std::string& title) {
    const xcb_atom_t netName = atom(connection, "_NET_WM_NAME");
    const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr),
                                             std::free);
    if (!tree)
        return XCB_WINDOW_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        if (property(connection, children[i], netName) == title || property(connection, children[i], XCB_ATOM_WM_NAME) == title)
            return children[i];
    return XCB_WINDOW_NONE;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s TITLE\n", argv[0]);
        return 2;
    }
    const std::string title = argv[1];
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(xcb_connect(nullptr, nullptr),
                                                                                   xcb_disconnect);
    if (xcb_connection_has_error(connection.get())) {
        std::fprintf(stderr, "%s: no X display\n", argv[0]);
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data->root;
    xcb_window_t window = XCB_WINDOW_NONE;
    for (int tenth = 0; tenth < 600 && window == XCB_WINDOW_NONE; ++tenth) {
        window = find(connection.get(), root, title);
        if (window == XCB_WINDOW_NONE)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (window == XCB_WINDOW_NONE) {
        std::fprintf(stderr, "%s: no window \"%s\" in 60 s\n", argv[0], argv[1]);
        return 1;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(connection.get(), "WM_PROTOCOLS");
    event.data.data32[0] = atom(connection.get(), "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    const std::unique_ptr<xcb_generic_error_t, void (*)(void*)> error(
        xcb_request_check(connection.get(), xcb_send_event_checked(connection.get(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                                   reinterpret_cast<const char*>(&event))),
        std::free);
    if (error) {
        std::fprintf(stderr, "%s: the close was not sent (X error %d)\n", argv[0], error->error_code);
        return 1;
    }
    return 0;
}
