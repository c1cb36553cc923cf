// WM_CLASS for both windows, and the focus "result" must not keep.
#include "desktop.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <string>

namespace {
// Null until adoptCorridorWindow. While it is null resultWindowOpening returns early, so ticksLeft
// stays 0 and watchResultFocus stops before it makes an Xlib call.
Display* desktopDisplay = nullptr;
Window corridorWindow = 0;
// 0 means not found yet: watchResultFocus then searches the window tree again at each tick of the
// watch.
Window resultXWindow = 0;
std::string resultTitle;
FocusWatch watch;

void nameForDesktop(Window window)
{
    XClassHint hint;
    hint.res_name = const_cast<char*>(windowInstance);
    hint.res_class = const_cast<char*>(windowClass);
    XSetClassHint(desktopDisplay, window, &hint);
}

bool ownedByThisProcess(Window window)
{
    const Atom pidAtom = XInternAtom(desktopDisplay, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const bool read = XGetWindowProperty(desktopDisplay, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                                         &count, &after, &data) == Success;
    // Xlib hands back format 32 items as C longs, eight bytes each on 64-bit Linux, hence the cast
    // to unsigned long rather than to a 32-bit type.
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
    // Depth first, and the first match ends the search. A window with the right title but another
    // process's pid is not taken, yet its children are still searched.
    char* name = nullptr;
    if (XFetchName(desktopDisplay, under, &name) != 0 && name != nullptr) {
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
    if (XQueryTree(desktopDisplay, under, &root, &parent, &children, &count) != 0) {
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
    XGetInputFocus(desktopDisplay, &focus, &revertTo);
    return focus;
}

// Who holds the focus when `focus` has it: the window or one it lies in.
FocusHolder holderOf(Window focus)
{
    const Window root = DefaultRootWindow(desktopDisplay);
    if (focus == None || focus == PointerRoot || focus == root)
        return FocusHolder::nobody;
    // The focus may sit on a child of a window, so the walk climbs parent by parent until it meets
    // a known window. Reaching the root, or failing to query a window, gives other.
    for (Window w = focus; w != 0 && w != root;) {
        if (w == corridorWindow)
            return FocusHolder::corridor;
        if (w == resultXWindow)
            return FocusHolder::result;
        Window treeRoot = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(desktopDisplay, w, &treeRoot, &parent, &children, &count) == 0)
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
    return XGetWindowAttributes(desktopDisplay, window, &attributes) != 0 && attributes.map_state == IsViewable;
}
}  // namespace

FocusHolder focusHandOver(FocusHolder now, FocusHolder before)
{
    if (now != FocusHolder::result)
        return FocusHolder::nobody;
    return before == FocusHolder::other ? FocusHolder::other : FocusHolder::corridor;
}

namespace {
// Who holds the focus as the watch counts it: the start focus, nobody.
FocusHolder countedHolder(const FocusWatch& watch, Window focus, FocusHolder holder)
{
    // A None focus must not match a startFocus of None, which means that there is no start focus
    // to discount.
    return focus != None && focus == watch.startFocus ? FocusHolder::nobody : holder;
}

void noteHolder(FocusWatch& watch, Window focus, FocusHolder holder)
{
    watch.lastHolder = holder;
    // lastOther changes only here, together with lastHolder, so a lastHolder of other always has
    // its window in lastOther.
    if (holder == FocusHolder::other)
        watch.lastOther = focus;
}
}  // namespace

void focusWatchStart(FocusWatch& watch, Window focus, FocusHolder holder)
{
    noteHolder(watch, focus, countedHolder(watch, focus, holder));
    watch.shownTicks = 0;
    watch.ticksLeft = resultFocusWatchTicks;
}

FocusHolder focusWatchTick(FocusWatch& watch, const FocusLook& look)
{
    if (watch.ticksLeft == 0)
        return FocusHolder::nobody;
    // Ticks in which "result" is not found yet are spent too, so the watch ends after 40 ticks
    // even if the window never appears.
    --watch.ticksLeft;
    if (!look.resultFound)
        return FocusHolder::nobody;
    const FocusHolder now = look.focus != None && look.focus == watch.startFocus ? FocusHolder::nobody : look.holder;
    const FocusHolder to = focusHandOver(now, watch.lastHolder);
    if (to != FocusHolder::nobody) {
        // Handed back once; whoever gives "result" the focus later means it.
        watch.ticksLeft = 0;
        return to;
    }
    // Ticks with "result" hidden neither add to the count nor reset it. With a limit of 4, the
    // fourth shown tick without the focus ends the watch.
    if (look.resultShown && ++watch.shownTicks >= resultShownWatchTicks)
        watch.ticksLeft = 0;
    // Reached only when "result" does not hold the focus, so lastHolder still tells who had it
    // before "result" took it.
    noteHolder(watch, look.focus, now);
    return FocusHolder::nobody;
}

void adoptCorridorWindow(Display* display, Window corridor)
{
    desktopDisplay = display;
    corridorWindow = corridor;
    nameForDesktop(corridor);
    watch.startFocus = currentFocus();
    // Were the corridor kept as the start focus, its holding the focus later would count as
    // nobody.
    if (watch.startFocus == corridor)
        watch.startFocus = None;
}

const char* desktopDisplayName()
{
    return desktopDisplay != nullptr ? DisplayString(desktopDisplay) : nullptr;
}

void resultWindowOpening(const char* title)
{
    if (desktopDisplay == nullptr)
        return;
    resultTitle = title;
    // A "result" opened again is a new window, to be found again.
    resultXWindow = 0;
    // Read before the new window exists, so that this is the holder from before "result" could
    // take the focus.
    const Window focus = currentFocus();
    focusWatchStart(watch, focus, holderOf(focus));
}

void watchResultFocus()
{
    if (watch.ticksLeft == 0)
        return;
    if (resultXWindow == 0) {
        resultXWindow = findResultUnder(DefaultRootWindow(desktopDisplay));
        if (resultXWindow != 0)
            nameForDesktop(resultXWindow);
    }
    FocusLook look;
    look.resultFound = resultXWindow != 0;
    if (look.resultFound) {
        look.focus = currentFocus();
        look.holder = holderOf(look.focus);
        look.resultShown = viewable(resultXWindow);
    }
    const FocusHolder to = focusWatchTick(watch, look);
    if (to == FocusHolder::nobody)
        return;
    const Window target = to == FocusHolder::corridor ? corridorWindow : watch.lastOther;
    // The X server answers XSetInputFocus with a BadMatch error when the target is not viewable,
    // for example minimised or unmapped. The hand-over is then dropped, since the watch has
    // already ended.
    if (viewable(target))
        XSetInputFocus(desktopDisplay, target, RevertToParent, CurrentTime);
    // Xlib buffers requests; the flush sends the focus change now instead of with some later call.
    XFlush(desktopDisplay);
}
