/*
 * Finds windows by walking the server's window tree from the root and comparing titles, then reads
 * their place and pixels over one Xlib connection held by XClient. The free functions at the end
 * need no XClient: they take the window ids it finds, or key names, and hand them to xdotool. Key
 * functions name no window, so focusWindow or activateWindow has to come first. Constructing an
 * XClient also silences Xlib errors, which lets a query about a vanished window come back as a
 * zero or null result that the methods here check for.
 */
#include "support/xwindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <ostream>
#include <stdexcept>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "support/program_process.h"

std::ostream& operator<<(std::ostream& out, const WindowGeometry& g)
{
    return out << g.width << "x" << g.height << " at (" << g.x << ", " << g.y << ")";
}

namespace {

// Windows come and go under our feet (the program may be ending); a
// request about one that is gone fails quietly instead of ending the test.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// Reads at most 1024 units of 32 bits, so 4096 bytes; a longer title is cut and won't match in
// full. A property that is missing, or has another type or format, gives nullopt rather than an
// empty string, so searching for an empty title does not pick up windows without one.
std::optional<std::string> stringProperty(Display* d, Window w, Atom property, Atom type)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 1024, False, type, &actualType, &format, &count, &after, &data) !=
            Success ||
        data == nullptr)
        return std::nullopt;
    std::optional<std::string> value;
    if (actualType == type && format == 8)
        value = std::string(reinterpret_cast<const char*>(data), count);
    XFree(data);
    return value;
}

// Tests the window itself, then goes down into its children, since a window manager's frame puts a
// client's window deeper than the root's direct children. A window matching by both properties is
// still added once. One that vanishes during the walk is skipped along with its subtree.
void collect(Display* d, Window w, const std::string& title, bool viewableOnly, Atom netName, Atom utf8,
             std::vector<XWindowId>& found)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, w, &attributes) == 0)
        return;
    const bool viewable = attributes.map_state == IsViewable;
    if (viewable || !viewableOnly) {
        if (stringProperty(d, w, XA_WM_NAME, XA_STRING) == title || stringProperty(d, w, netName, utf8) == title)
            found.push_back(w);
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count) == 0)
        return;
    for (unsigned int i = 0; i < count; ++i)
        collect(d, children[i], title, viewableOnly, netName, utf8, found);
    if (children != nullptr)
        XFree(children);
}

void xdotool(const std::vector<std::string>& args)
{
    runTool("xdotool", args);
}

}  // namespace

XClient::XClient()
{
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr)
        throw std::runtime_error("cannot open the X display");
    // Xlib's default handler would end the process on a protocol error. The handler is set for the
    // whole process, not for this connection, and stays after the object goes.
    XSetErrorHandler(ignoreXError);
}

XClient::~XClient()
{
    if (display_ != nullptr)
        XCloseDisplay(display_);
}

std::vector<XWindowId> XClient::windowsTitled(const std::string& title, bool viewableOnly)
{
    std::vector<XWindowId> found;
    const Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    collect(display_, DefaultRootWindow(display_), title, viewableOnly, netName, utf8, found);
    XSync(display_, False);
    return found;
}

// Searches before looking at the clock, so even a zero timeout gets one try. Two matches throw at
// once, because picking either could send a test to the wrong window.
std::optional<XWindowId> XClient::waitForWindow(const std::string& title, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::vector<XWindowId> found = windowsTitled(title);
        if (found.size() == 1)
            return found.front();
        if (found.size() > 1)
            throw std::runtime_error("more than one window titled \"" + title + "\"");
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

WindowGeometry XClient::geometry(XWindowId window)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window, &attributes) == 0)
        throw std::runtime_error("window is gone");
    // As xwininfo does it: the outer corner, border included.
    int x = 0;
    int y = 0;
    Window child = 0;
    // A window's own origin lies inside its border, hence the negative offsets: with a border of 2
    // and contents starting at (102, 102), this yields (100, 100). The width and height returned
    // leave the border out.
    XTranslateCoordinates(display_, window, attributes.root, -attributes.border_width, -attributes.border_width, &x, &y,
                          &child);
    return WindowGeometry{x, y, attributes.width, attributes.height};
}

cv::Mat XClient::capture(XWindowId window)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window, &attributes) == 0)
        return {};
    // The server also refuses this for a window that isn't viewable; with the error silenced, that
    // shows up as null and gives an empty Mat.
    XImage* image = XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    cv::Mat bgr(image->height, image->width, CV_8UC3);
    if (image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
        image->blue_mask == 0xff && image->byte_order == LSBFirst) {
        // Only a header over the XImage's memory, with its row stride because rows may be padded.
        // The conversion writes into bgr, which owns its pixels.
        const cv::Mat bgrx(image->height, image->width, CV_8UC4, image->data,
                           static_cast<std::size_t>(image->bytes_per_line));
        cv::cvtColor(bgrx, bgr, cv::COLOR_BGRA2BGR);
    } else {
        // Moves the mask down to bit 0, then scales the value to 0..255. For a red mask of 0xf800
        // the shift is 11 and the mask becomes 31, so 31 gives 255 and 16 gives 131. A zero mask
        // gives 0 and avoids dividing by zero.
        const auto channel = [](unsigned long pixel, unsigned long mask) {
            int shift = 0;
            while (mask != 0 && (mask & 1) == 0) {
                mask >>= 1;
                ++shift;
            }
            const unsigned long value = (pixel >> shift) & mask;
            return static_cast<unsigned char>(mask == 0 ? 0 : value * 255 / mask);
        };
        for (int row = 0; row < image->height; ++row) {
            for (int col = 0; col < image->width; ++col) {
                const unsigned long p = XGetPixel(image, col, row);
                bgr.at<cv::Vec3b>(row, col) =
                    cv::Vec3b(channel(p, image->blue_mask), channel(p, image->green_mask), channel(p, image->red_mask));
            }
        }
    }
    // Frees the pixel data too, so it must come after the last read of bgrx or image.
    XDestroyImage(image);
    return bgr;
}

XWindowId XClient::focused()
{
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display_, &focus, &revertTo);
    return focus;
}

void XClient::askToClose(XWindowId window)
{
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    message.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window, which decides itself whether to close.
    XSendEvent(display_, window, False, NoEventMask, &message);
    XSync(display_, False);
}

void XClient::destroy(XWindowId window)
{
    XDestroyWindow(display_, window);
    XSync(display_, False);
}

void closeWindow(XWindowId window)
{
    xdotool({"windowclose", std::to_string(window)});
}

void focusWindow(XWindowId window)
{
    // Waiting for the focus to arrive keeps the next key press from going to the previous window.
    xdotool({"windowfocus", "--sync", std::to_string(window)});
}

void activateWindow(XWindowId window)
{
    xdotool({"windowactivate", "--sync", std::to_string(window)});
}

void minimiseWindow(XWindowId window)
{
    xdotool({"windowminimize", "--sync", std::to_string(window)});
}

void pressKey(const std::string& key)
{
    xdotool({"key", key});
}

void keysDown(const std::vector<std::string>& keys)
{
    std::vector<std::string> args{"keydown", "--delay", "0"};
    args.insert(args.end(), keys.begin(), keys.end());
    xdotool(args);
}

void keysUp(const std::vector<std::string>& keys)
{
    std::vector<std::string> args{"keyup", "--delay", "0"};
    args.insert(args.end(), keys.begin(), keys.end());
    xdotool(args);
}

void keyStrokes(const std::vector<KeyStroke>& strokes)
{
    // One xdotool run, its commands chained.
    std::vector<std::string> args;
    // Strokes a down, b down, a up become "keydown --delay 0 a keydown --delay 0 b keyup --delay 0
    // a", so no process start falls between them.
    for (const KeyStroke& stroke : strokes)
        args.insert(args.end(), {stroke.down ? "keydown" : "keyup", "--delay", "0", stroke.key});
    if (!args.empty())
        xdotool(args);
}

void resizeWindow(XWindowId window, int width, int height)
{
    // Runs without --sync, so the new size may not be in place on return; poll geometry() before
    // relying on it. The same holds for moveWindow.
    xdotool({"windowsize", std::to_string(window), std::to_string(width), std::to_string(height)});
}

void moveWindow(XWindowId window, int x, int y)
{
    xdotool({"windowmove", std::to_string(window), std::to_string(x), std::to_string(y)});
}
