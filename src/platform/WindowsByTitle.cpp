/*
 * Finds and drives other programs' top-level windows over xcb. Each public call builds its own
 * Connection, which locates the root of the screen DISPLAY names, and topLevels pairs every child
 * of that root with the client found under it by WM_STATE. Titles, process ids and protocols are
 * read as properties of the client. raise and requestClose go through lookUp first, so they act
 * only on ids that topLevels lists as clients.
 */
#include "platform/WindowsByTitle.h"

#include <xcb/xcb.h>

#include <QByteArray>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace topwindows {
namespace {

struct Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;

    Connection()
    {
        int screenNo = 0;
        // xcb_connect returns an object even on failure, and that object must still be freed;
        // screenNo receives the screen part of DISPLAY, e.g. 1 for :0.1.
        c = xcb_connect(nullptr, &screenNo);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            c = nullptr;
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; it.rem && i < screenNo; ++i)
            xcb_screen_next(&it);
        // A screen number past the list leaves root at 0, and ok() then refuses the connection.
        if (it.rem)
            root = it.data->root;
    }
    ~Connection()
    {
        if (c) {
            // A round trip: the server has handled every request before the connection goes.
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            xcb_disconnect(c);
        }
    }
    bool ok() const { return c && root; }

    xcb_atom_t atom(const char* name) const
    {
        // With only_if_exists at 0, a name the server does not know yet is created rather than
        // returned as none.
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name),
                                        nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

    // The property's bytes, empty when it is not set.
    QByteArray property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) const
    {
        if (prop == XCB_ATOM_NONE)
            return {};
        // The length is counted in 32-bit units, so at most 16384 bytes are read. A property of
        // another type than the one asked for comes back with no value, so it reads as empty.
        auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, 4096), nullptr);
        QByteArray out;
        if (r && r->type != XCB_ATOM_NONE)
            out = QByteArray(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
        std::free(r);
        return out;
    }

    std::vector<xcb_window_t> children(xcb_window_t w) const
    {
        std::vector<xcb_window_t> out;
        // The reply lists children from the bottom of the stack up, and every search here keeps
        // that order.
        auto* r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!r)
            return out;
        const xcb_window_t* kids = xcb_query_tree_children(r);
        out.assign(kids, kids + xcb_query_tree_children_length(r));
        std::free(r);
        return out;
    }
};

// A top-level window as the user sees it: the client window (the one with WM_STATE)
// and the child of the root that holds it (its frame, or the window itself without
// a window manager).
struct TopLevel {
    xcb_window_t client;
    xcb_window_t frame;
};

std::vector<TopLevel> topLevels(const Connection& x)
{
    const xcb_atom_t wmState = x.atom("WM_STATE");
    std::vector<TopLevel> out;
    for (xcb_window_t frame : x.children(x.root)) {
        xcb_window_t client = 0;
        // A reparenting window manager puts the client one or two levels down.
        std::vector<xcb_window_t> level{frame};
        for (int depth = 0; depth < 3 && !client && !level.empty(); ++depth) {
            std::vector<xcb_window_t> next;
            for (xcb_window_t w : level) {
                if (!x.property(w, wmState, XCB_ATOM_ANY).isEmpty()) {
                    client = w;
                    break;
                }
                const auto kids = x.children(w);
                next.insert(next.end(), kids.begin(), kids.end());
            }
            level = std::move(next);
        }
        out.push_back({client ? client : frame, frame});
    }
    return out;
}

QString title(const Connection& x, xcb_window_t w)
{
    // _NET_WM_NAME in UTF-8 wins; otherwise WM_NAME is read only when its type is STRING, and
    // taken as Latin-1.
    const QByteArray utf8 = x.property(w, x.atom("_NET_WM_NAME"), x.atom("UTF8_STRING"));
    if (!utf8.isEmpty())
        return QString::fromUtf8(utf8);
    return QString::fromLatin1(x.property(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING));
}

std::optional<TopLevel> lookUp(const Connection& x, WindowId id)
{
    // Only the client id matches: a frame's id finds nothing.
    for (const TopLevel& t : topLevels(x))
        if (t.client == id)
            return t;
    return std::nullopt;
}

void sendClientMessage(const Connection& x, xcb_window_t to, xcb_window_t about, xcb_atom_t type,
                       std::initializer_list<uint32_t> data, uint32_t mask)
{
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = about;
    ev.type = type;
    int i = 0;
    for (uint32_t d : data)
        ev.data.data32[i++] = d;
    xcb_send_event(x.c, 0, to, mask, reinterpret_cast<const char*>(&ev));
}

} // namespace

WindowId findByTitle(const QString& wanted)
{
    const Connection x;
    if (!x.ok())
        return 0;
    for (const TopLevel& t : topLevels(x))
        if (title(x, t.client) == wanted)
            return t.client;
    return 0;
}

std::vector<WindowId> findByProcess(int64_t pid)
{
    std::vector<WindowId> out;
    const Connection x;
    if (!x.ok() || pid <= 0)
        return out;
    char host[256] = {};
    // One byte is held back so the name stays terminated even when it fills the buffer.
    gethostname(host, sizeof host - 1);
    const xcb_atom_t pidAtom = x.atom("_NET_WM_PID");
    for (const TopLevel& t : topLevels(x)) {
        const QByteArray p = x.property(t.client, pidAtom, XCB_ATOM_CARDINAL);
        if (p.size() < 4)
            continue;
        uint32_t value = 0;
        // xcb hands CARDINAL data over in this host's byte order; only the first word is read.
        std::memcpy(&value, p.constData(), 4);
        // Process ids name a process only on their own host.
        const QByteArray machine = x.property(t.client, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING);
        if (value == pid && (machine.isEmpty() || machine == QByteArray(host)))
            out.push_back(t.client);
    }
    return out;
}

bool raise(WindowId window)
{
    const Connection x;
    if (!x.ok() || window == 0)
        return false;
    const auto t = lookUp(x, window);
    if (!t)
        return false;
    // The frame is restacked because it is the root's child; restacking a client inside its frame
    // would not lift the window among the others.
    xcb_map_window(x.c, t->client);
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    // Without a window manager this takes effect at once; with one, the request is redirected to
    // it.
    xcb_configure_window(x.c, t->frame, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    // With a window manager, activation goes through it (source 1: an application).
    sendClientMessage(x, x.root, t->client, x.atom("_NET_ACTIVE_WINDOW"), {1, XCB_CURRENT_TIME, 0},
                      XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    return true;
}

bool requestClose(WindowId window)
{
    const Connection x;
    if (!x.ok() || window == 0 || !lookUp(x, window))
        return false;
    const xcb_atom_t protocols = x.atom("WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = x.atom("WM_DELETE_WINDOW");
    const QByteArray list = x.property(window, protocols, XCB_ATOM_ATOM);
    bool takesIt = false;
    for (int i = 0; i + 4 <= list.size(); i += 4) {
        xcb_atom_t a = 0;
        std::memcpy(&a, list.constData() + i, 4);
        takesIt = takesIt || a == deleteWindow;
    }
    // A window that does not list WM_DELETE_WINDOW gets nothing, as does a server on which the
    // atom could not be interned.
    if (!takesIt || deleteWindow == XCB_ATOM_NONE)
        return false;
    // Sent to the window itself with an empty mask, the message reaches the program that created
    // it.
    sendClientMessage(x, window, window, protocols, {deleteWindow, XCB_CURRENT_TIME}, XCB_EVENT_MASK_NO_EVENT);
    return true;
}

} // namespace topwindows
