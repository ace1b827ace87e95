#pragma once
// Keys and mouse clicks through the X server, as a user's keyboard and mouse make them:
// the XTEST extension's fake input, so that the server's own auto-repeat, focus and
// pointer rules apply. The one request used is written out here from the protocol.

#include <QPoint>
#include <QThread>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

class XServerInput {
public:
    // Keysyms of the keys the tests use.
    static constexpr uint32_t kTab = 0xff09, kReturn = 0xff0d, kSpace = 0x20, kShift = 0xffe1, kControl = 0xffe3,
                              kBackSpace = 0xff08;

    XServerInput()
    {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_))
            return;
        const xcb_setup_t* setup = xcb_get_setup(c_);
        root_ = xcb_setup_roots_iterator(setup).data->root;
        auto* ext = xcb_query_extension_reply(c_, xcb_query_extension(c_, 5, "XTEST"), nullptr);
        ok_ = ext && ext->present;
        std::free(ext);
        // The keysym of each keycode's first column.
        minCode_ = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* map = xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, setup->min_keycode,
                                                                                 static_cast<uint8_t>(count)),
                                                   nullptr);
        if (map) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
            for (int i = 0; i < count && i < 256; ++i)
                firstSym_[i] = syms[i * map->keysyms_per_keycode];
            std::free(map);
        }
    }
    ~XServerInput()
    {
        if (c_)
            xcb_disconnect(c_);
    }
    XServerInput(const XServerInput&) = delete;
    XServerInput& operator=(const XServerInput&) = delete;

    bool ok() const { return ok_; }

    // The server repeats held keys (ChangeKeyboardControl, auto-repeat mode).
    void setAutoRepeat(bool on)
    {
        const uint32_t mode = on ? XCB_AUTO_REPEAT_MODE_ON : XCB_AUTO_REPEAT_MODE_OFF;
        xcb_change_keyboard_control(c_, XCB_KB_AUTO_REPEAT_MODE, &mode);
        sync();
    }

    void keyDown(uint32_t keysym) { fake(2, keycode(keysym), QPoint()); }
    void keyUp(uint32_t keysym) { fake(3, keycode(keysym), QPoint()); }
    void tap(uint32_t keysym)
    {
        keyDown(keysym);
        keyUp(keysym);
    }
    // A character key by its Latin-1 keysym ('0'..'9' are their own keysyms).
    void type(const char* text)
    {
        for (const char* p = text; *p; ++p)
            tap(static_cast<uint8_t>(*p));
    }

    void moveTo(QPoint global) { fake(6, 0, global); }
    void click(QPoint global)
    {
        moveTo(global);
        fake(4, 1, QPoint());
        fake(5, 1, QPoint());
    }

    // Everything sent has reached the server.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

private:
    uint8_t keycode(uint32_t keysym) const
    {
        for (int i = 0; i < 256; ++i)
            if (firstSym_[i] == keysym)
                return static_cast<uint8_t>(minCode_ + i);
        return 0;
    }

    // FakeInput: type 2 key press, 3 key release, 4 button press, 5 button release,
    // 6 motion to an absolute root position.
    void fake(uint8_t type, uint8_t detail, QPoint at)
    {
        struct Request {
            uint8_t major, minor;
            uint16_t length;
            uint8_t type, detail;
            uint16_t pad0;
            uint32_t time;
            uint32_t root;
            uint8_t pad1[8];
            int16_t rootX, rootY;
            uint8_t pad2[7];
            uint8_t deviceId;
        } req;
        static_assert(sizeof(Request) == 36);
        std::memset(&req, 0, sizeof req);
        req.type = type;
        req.detail = detail;
        req.root = type == 6 ? root_ : 0;
        req.rootX = static_cast<int16_t>(at.x());
        req.rootY = static_cast<int16_t>(at.y());
        static xcb_extension_t xtest = {"XTEST", 0};
        const xcb_protocol_request_t proto = {1, &xtest, 2, 1};   // one part, minor opcode 2, no reply
        iovec parts[3];
        parts[2].iov_base = &req;
        parts[2].iov_len = sizeof req;
        xcb_send_request(c_, 0, parts + 2, &proto);
        sync();
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    bool ok_ = false;
    int minCode_ = 8;
    xcb_keysym_t firstSym_[256] = {};
};
