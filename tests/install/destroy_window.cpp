// Destroys an X window by its id, as any other X client may: what the tool and its message box
// helper must survive by ending.
//   destroy-window ID      (the display from DISPLAY)
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WINDOW-ID\n", argv[0]);
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(xcb_connect(nullptr, nullptr),
                                                                                   xcb_disconnect);
    if (xcb_connection_has_error(connection.get())) {
        std::fprintf(stderr, "%s: no X display\n", argv[0]);
        return 1;
    }
    const std::unique_ptr<xcb_generic_error_t, void (*)(void*)> error(
        xcb_request_check(connection.get(), xcb_destroy_window_checked(connection.get(), window)), std::free);
    if (error) {
        std::fprintf(stderr, "%s: window %s not destroyed (X error %d)\n", argv[0], argv[1], error->error_code);
        return 1;
    }
    return 0;
}
