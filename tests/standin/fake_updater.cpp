// A stand-in for the firmware updater: one X window with the updater's title,
// taking WM_DELETE_WINDOW, as the real one does. It appends "start <pid>" and
// "close" to the file named by DUNAVELT_FAKE_UPDATER_LOG and ends on the close
// request. DUNAVELT_FAKE_UPDATER_TITLE replaces the title; DUNAVELT_FAKE_UPDATER_IGNORE=n
// makes it refuse the first n close requests, as an updater asking "are you sure" would.

#include <xcb/xcb.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
// Opens the log file for each line and closes it again, so every line is written out before the
// program goes on; with the variable unset, or the file not opening, nothing is logged.
void logLine(const char* text)
{
    const char* path = std::getenv("DUNAVELT_FAKE_UPDATER_LOG");
    if (!path)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", text);
        std::fclose(f);
    }
}

// Asks with only_if_exists 0, so the server creates the atom if it is new; with no reply, for
// instance on a broken connection, the result is 0.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
}
} // namespace

int main()
{
    const char* title = std::getenv("DUNAVELT_FAKE_UPDATER_TITLE");
    if (!title)
        title = "Dunavelt Firmware Update v1.1";
    // errno is cleared first so that sysErr holds only what the connect attempt set.
    errno = 0;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const int sysErr = errno;
    if (const int err = xcb_connection_has_error(c)) {
        char line[96];
        std::snprintf(line, sizeof line, "no display %s (error %d, %s)", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "-", err,
                      std::strerror(sysErr));
        logLine(line);
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    // The values must follow the mask's bit order: the back pixel first, then the event mask.
    const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 10, 10, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(std::strlen(title)), title);
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS"), del = atom(c, "WM_DELETE_WINDOW");
    // Listing WM_DELETE_WINDOW in WM_PROTOCOLS makes a close arrive as a client message rather
    // than as a cut connection.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, protocols, XCB_ATOM_ATOM, 32, 1, &del);
    const uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    char host[256] = {};
    // The zeroed buffer and the size one short keep the name terminated even when it is cut.
    gethostname(host, sizeof host - 1);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(std::strlen(host)), host);
    xcb_map_window(c, w);
    // The flush sends the window to the server before "start" is logged.
    xcb_flush(c);
    char line[64];
    std::snprintf(line, sizeof line, "start %u", pid);
    logLine(line);
    // A value that is not a number reads as 0, and a negative one refuses nothing, as only counts
    // above 0 are checked.
    int ignore = std::getenv("DUNAVELT_FAKE_UPDATER_IGNORE") ? std::atoi(std::getenv("DUNAVELT_FAKE_UPDATER_IGNORE")) : 0;
    // A null event means the connection is gone: the loop ends and the program returns 0 without
    // logging "close".
    while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
        // Masking with 0x7f clears the bit that marks events sent by another client, which is how
        // close requests arrive.
        const bool closing = (e->response_type & 0x7f) == XCB_CLIENT_MESSAGE
            && reinterpret_cast<xcb_client_message_event_t*>(e)->data.data32[0] == del;
        std::free(e);
        if (closing && ignore > 0) {
            --ignore;
            logLine("close refused");
        } else if (closing) {
            logLine("close");
            break;
        }
    }
    xcb_disconnect(c);
    return 0;
}
