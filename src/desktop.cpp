// WM_CLASS for both windows, and the focus "result" must not keep.
#include "desktop.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <string>

namespace {
Display* desktop = nullptr;
Window corridorWindow = 0;
Window resultXWindow = 0;
std::string resultTitle;
int watchTicksLeft = 0;
FocusHolder lastHolder = FocusHolder::nobody;
Window lastOtherWindow = 0;
// Whatever held the focus as the program started (the terminal it was
// started from, say): still holding it is no move of the user's.
Window startFocus = None;

void nameForDesktop(Window window)
{
    XClassHint hint;
    hint.res_name = const_cast<char*>(windowInstance);
    hint.res_class = const_cast<char*>(windowClass);
    XSetClassHint(desktop, window, &hint);
}

bool ownedByThisProcess(Window window)
{
    const Atom pidAtom = XInternAtom(desktop, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const bool read = XGetWindowProperty(desktop, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                         &after, &data) == Success;
    const bool ours = read && data != nullptr && format == 32 && count == 1 &&
                      *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(getpid());
    if (data != nullptr)
        XFree(data);
    return ours;
}

// This process's window titled "result", searched for from `under` down
// (a window manager puts each window inside a frame of its own).
Window findResultUnder(Window under)
{
    char* name = nullptr;
    if (XFetchName(desktop, under, &name) != 0 && name != nullptr) {
        const bool titled = resultTitle == name;
        XFree(name);
        if (titled && ownedByThisProcess(under))
            return under;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(desktop, under, &root, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count && found == 0; ++i)
            found = findResultUnder(children[i]);
        if (children != nullptr)
            XFree(children);
    }
    return found;
}

Window currentFocus()
{
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(desktop, &focus, &revertTo);
    return focus;
}

// Who holds the focus when `focus` has it: the window or one it lies in.
FocusHolder holderOf(Window focus)
{
    const Window root = DefaultRootWindow(desktop);
    if (focus == None || focus == PointerRoot || focus == root || focus == startFocus)
        return FocusHolder::nobody;
    for (Window w = focus; w != 0 && w != root;) {
        if (w == corridorWindow)
            return FocusHolder::corridor;
        if (w == resultXWindow)
            return FocusHolder::result;
        Window treeRoot = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(desktop, w, &treeRoot, &parent, &children, &count) == 0)
            break;
        if (children != nullptr)
            XFree(children);
        w = parent;
    }
    return FocusHolder::other;
}

bool viewable(Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(desktop, window, &attributes) != 0 && attributes.map_state == IsViewable;
}
}  // namespace

FocusHolder focusHandOver(FocusHolder now, FocusHolder before)
{
    if (now != FocusHolder::result)
        return FocusHolder::nobody;
    return before == FocusHolder::other ? FocusHolder::other : FocusHolder::corridor;
}

void adoptCorridorWindow(Display* display, Window corridor)
{
    desktop = display;
    corridorWindow = corridor;
    nameForDesktop(corridor);
    startFocus = currentFocus();
    if (startFocus == corridor)
        startFocus = None;
}

void resultWindowOpening(const char* title)
{
    if (desktop == nullptr)
        return;
    resultTitle = title;
    // A "result" opened again, for a camera that came back, is a new window.
    resultXWindow = 0;
    const Window focus = currentFocus();
    lastHolder = holderOf(focus);
    if (lastHolder == FocusHolder::other)
        lastOtherWindow = focus;
    watchTicksLeft = resultFocusWatchTicks;
}

void watchResultFocus()
{
    if (watchTicksLeft == 0)
        return;
    --watchTicksLeft;
    if (resultXWindow == 0) {
        resultXWindow = findResultUnder(DefaultRootWindow(desktop));
        if (resultXWindow == 0)
            return;
        nameForDesktop(resultXWindow);
    }
    const Window focus = currentFocus();
    const FocusHolder now = holderOf(focus);
    const FocusHolder to = focusHandOver(now, lastHolder);
    if (to == FocusHolder::nobody) {
        lastHolder = now;
        if (now == FocusHolder::other)
            lastOtherWindow = focus;
        return;
    }
    const Window target = to == FocusHolder::corridor ? corridorWindow : lastOtherWindow;
    if (viewable(target))
        XSetInputFocus(desktop, target, RevertToParent, CurrentTime);
    XFlush(desktop);
    // Handed back once; whoever gives "result" the focus later means it.
    watchTicksLeft = 0;
}
