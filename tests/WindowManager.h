#pragma once
// openbox, a real window manager, on a test's own X server: it frames, places and
// focuses windows and sends WM_DELETE_WINDOW for a close, as a user's desktop does.

#include <QString>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

// An X property of the root window holds a window: a manager has taken the screen.
inline bool managerRunning(xcb_connection_t* c, xcb_window_t root)
{
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 24, "_NET_SUPPORTING_WM_CHECK"), nullptr);
    if (!atom)
        return false;
    auto* prop = xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool found = prop && xcb_get_property_value_length(prop) >= 4;
    std::free(prop);
    std::free(atom);
    return found;
}

// openbox on the server, ended with the test program.
class WindowManager {
public:
    explicit WindowManager(const QString& display)
    {
        const QByteArray d = display.toLatin1();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            setenv("DISPLAY", d.constData(), 1);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        xcb_connection_t* c = xcb_connect(d.constData(), nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        for (int i = 0; i < 200 && !ok_; ++i) {
            ok_ = managerRunning(c, root);
            if (!ok_)
                usleep(25000);
            int status = 0;
            if (!ok_ && pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;   // not installed, or it could not take the screen
                break;
            }
        }
        xcb_disconnect(c);
    }
    ~WindowManager()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return ok_; }

private:
    pid_t pid_ = 0;
    bool ok_ = false;
};

