// A drag source of its own for the end-to-end tests: drops files on a window the way a
// file manager does, through the X drag-and-drop protocol (XDND), with the files offered
// as a text/uri-list.
//
//   xdnd_drop WINDOW X Y PATH...
//
// WINDOW is the target's X window id, X and Y the drop point in its coordinates. The
// target is entered, moved over and dropped on; the list is handed over when it asks.
// Prints "accepted" or "refused" as the target's last answer says, and exits 0 when
// the drop was taken, 1 when it was refused, 2 when the drag could not be made (no X
// display, a target that takes no drops, no answer in time).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/select.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr long kVersion = 5;
// Generous: the target may run under a sanitizer on a loaded machine.
constexpr auto kAnswerTimeout = std::chrono::seconds(60);

struct Atoms {
    Atom aware, selection, enter, position, status, leave, drop, finished, actionCopy, uriList,
        targets;
};

Atoms internAtoms(Display* dpy) {
    auto a = [dpy](const char* name) { return XInternAtom(dpy, name, False); };
    return {a("XdndAware"),    a("XdndSelection"), a("XdndEnter"),      a("XdndPosition"),
            a("XdndStatus"),   a("XdndLeave"),     a("XdndDrop"),       a("XdndFinished"),
            a("XdndActionCopy"), a("text/uri-list"), a("TARGETS")};
}

// file:// URIs, one a line, with every byte outside the unreserved set escaped.
std::string uriList(const std::vector<std::string>& paths) {
    std::string list;
    for (const std::string& path : paths) {
        list += "file://";
        for (unsigned char c : path) {
            if (std::isalnum(c) || std::strchr("/-._~", c)) {
                list += char(c);
            } else {
                char escaped[4];
                std::snprintf(escaped, sizeof escaped, "%%%02X", c);
                list += escaped;
            }
        }
        list += "\r\n";
    }
    return list;
}

void sendClientMessage(Display* dpy, Window target, Atom type, const long (&data)[5]) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.display = dpy;
    ev.xclient.window = target;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    for (int i = 0; i < 5; ++i) ev.xclient.data.l[i] = data[i];
    XSendEvent(dpy, target, False, NoEventMask, &ev);
    XFlush(dpy);
}

// Hands the list (or the list of what is offered) to whoever asks for the selection.
void answerSelectionRequest(Display* dpy, const Atoms& atoms, const XSelectionRequestEvent& req,
                            const std::string& list) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = dpy;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    reply.xselection.time = req.time;
    reply.xselection.property = None;
    const Atom property = req.property != None ? req.property : req.target;
    if (req.target == atoms.uriList) {
        XChangeProperty(dpy, req.requestor, property, atoms.uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
        reply.xselection.property = property;
    } else if (req.target == atoms.targets) {
        const Atom offered[] = {atoms.targets, atoms.uriList};
        XChangeProperty(dpy, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 2);
        reply.xselection.property = property;
    }
    XSendEvent(dpy, req.requestor, False, NoEventMask, &reply);
    XFlush(dpy);
}

// The next event, or false once the deadline passed.
bool nextEvent(Display* dpy, std::chrono::steady_clock::time_point deadline, XEvent* ev) {
    while (!XPending(dpy)) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::seconds(0)) return false;
        const int fd = ConnectionNumber(dpy);
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        timeval tv{0, 100000};
        select(fd + 1, &fds, nullptr, nullptr, &tv);
    }
    XNextEvent(dpy, ev);
    return true;
}

// A server timestamp: the time of a property change of our own.
Time serverTime(Display* dpy, Window source) {
    XSelectInput(dpy, source, PropertyChangeMask);
    const Atom stamp = XInternAtom(dpy, "XDND_DROP_STAMP", False);
    XChangeProperty(dpy, source, stamp, XA_STRING, 8, PropModeReplace, nullptr, 0);
    XFlush(dpy);
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    XEvent ev;
    while (nextEvent(dpy, deadline, &ev))
        if (ev.type == PropertyNotify && ev.xproperty.atom == stamp) return ev.xproperty.time;
    return CurrentTime;
}

int fail(const char* why) {
    std::fprintf(stderr, "xdnd_drop: %s\n", why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return fail("usage: xdnd_drop WINDOW X Y PATH...");
    const Window target = Window(std::strtoul(argv[1], nullptr, 0));
    const int x = std::atoi(argv[2]);
    const int y = std::atoi(argv[3]);
    const std::string list = uriList(std::vector<std::string>(argv + 4, argv + argc));

    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return fail("cannot open the display");
    const Atoms atoms = internAtoms(dpy);
    const Window root = DefaultRootWindow(dpy);

    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(dpy, target, atoms.aware, 0, 1, False, XA_ATOM, &type, &format, &count,
                           &after, &value) != Success ||
        count == 0)
        return fail("the window takes no drops (no XdndAware)");
    const long version = std::min(kVersion, long(*reinterpret_cast<Atom*>(value)));
    XFree(value);

    int rootX = 0, rootY = 0;
    Window child = None;
    XTranslateCoordinates(dpy, target, root, x, y, &rootX, &rootY, &child);

    const Window source = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
    const Time time = serverTime(dpy, source);
    XSetSelectionOwner(dpy, atoms.selection, source, time);
    if (XGetSelectionOwner(dpy, atoms.selection) != source)
        return fail("cannot own the drag's selection");

    const long src = long(source);
    sendClientMessage(dpy, target, atoms.enter, {src, version << 24, long(atoms.uriList), 0, 0});
    sendClientMessage(dpy, target, atoms.position,
                      {src, 0, (long(rootX) << 16) | (rootY & 0xFFFF), long(time),
                       long(atoms.actionCopy)});

    // The target answers the position with a status; the drop follows once it has.
    auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    bool statusCame = false, willTake = false;
    XEvent ev;
    while (!statusCame) {
        if (!nextEvent(dpy, deadline, &ev)) return fail("no status from the target");
        if (ev.type == SelectionRequest) {
            answerSelectionRequest(dpy, atoms, ev.xselectionrequest, list);
        } else if (ev.type == ClientMessage && ev.xclient.message_type == atoms.status &&
                   Window(ev.xclient.data.l[0]) == target) {
            statusCame = true;
            willTake = ev.xclient.data.l[1] & 1;
        }
    }
    if (!willTake) {
        sendClientMessage(dpy, target, atoms.leave, {src, 0, 0, 0, 0});
        std::puts("refused");
        return 1;
    }
    sendClientMessage(dpy, target, atoms.drop, {src, 0, long(time), 0, 0});

    deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    for (;;) {
        if (!nextEvent(dpy, deadline, &ev)) return fail("the target did not finish the drop");
        if (ev.type == SelectionRequest) {
            answerSelectionRequest(dpy, atoms, ev.xselectionrequest, list);
        } else if (ev.type == ClientMessage && ev.xclient.message_type == atoms.finished &&
                   Window(ev.xclient.data.l[0]) == target) {
            const bool taken = ev.xclient.data.l[1] & 1;
            std::puts(taken ? "accepted" : "refused");
            XCloseDisplay(dpy);
            return taken ? 0 : 1;
        }
    }
}
