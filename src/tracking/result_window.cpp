// The "result" window: its name and place, opening it, the scale it shows
// frames at, showing a picture and serving its events.
#include "tracking/result_window.h"

// Qt before X11, whose macros (None, Bool, Status) its headers would take.
#include <QGuiApplication>
#include <QWindow>

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <limits>

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "desktop.h"

namespace {
bool resultPlaced = false;
// Whether "result" is open, and whether the user closed it (through the
// window manager): that holds for the rest of the run.
bool resultOpen = false;
bool resultClosedByUser = false;
// The room of "result"'s place, in the screen's pixels: every frame is
// shown scaled to it.
cv::Size resultRoom;
// Qt's pixels to the screen's, fixed with the first frame.
double resultPixelRatio = 1.0;

// The largest scale, at most 1, at which the frame fits the room.
double scaleToFit(cv::Size frame, cv::Size room)
{
    return std::min(
        {1.0, static_cast<double>(room.width) / frame.width, static_cast<double>(room.height) / frame.height});
}

cv::Size scaled(cv::Size frame, double scale)
{
    return cv::Size(std::max(1, cvRound(frame.width * scale)), std::max(1, cvRound(frame.height * scale)));
}

// A place for "result": its corner and the room from there to `end`, the
// far corner that its frame keeps clear of by the frame allowance.
ResultPlace placeAt(cv::Point at, cv::Point end, cv::Size frame)
{
    const cv::Size room(std::max(0, end.x - resultFrameAllowance - at.x),
                        std::max(0, end.y - resultFrameAllowance - at.y));
    return ResultPlace{at, resultShownSize(frame, room), room};
}

bool showsLarger(const ResultPlace& a, const ResultPlace& b)
{
    return a.shown.area() > b.shown.area();
}

bool tooSmall(cv::Size shown)
{
    return shown.width < resultMinShownSide || shown.height < resultMinShownSide;
}
}  // namespace

cv::Size resultShownSize(cv::Size frame, cv::Size room)
{
    return scaled(frame, scaleToFit(frame, room));
}

ResultPlace resultWindowPlace(cv::Size frame, cv::Rect monitor)
{
    const cv::Rect corridor(windowX, windowY, windowWidth, windowHeight);
    const cv::Point corner = monitor.tl();
    const cv::Point end = monitor.br();
    // Beside and below keep the corridor's gaps to it, and start inside
    // the monitor.
    const cv::Point beside(std::max(corner.x, resultWindowX), std::max(corner.y, resultWindowY));
    const cv::Point below(std::max(corner.x, resultBelowX), std::max(corner.y, resultBelowY));
    const ResultPlace besidePlace = placeAt(beside, end, frame);
    const ResultPlace belowPlace = placeAt(below, end, frame);
    if (besidePlace.shown == frame)
        return besidePlace;
    const ResultPlace best = showsLarger(belowPlace, besidePlace) ? belowPlace : besidePlace;
    if (best.shown == frame || !tooSmall(best.shown))
        return best;
    // Above the corridor, and left of it, from the monitor's corner: the
    // corridor's own edge is the far one, less the frame allowance.
    const ResultPlace above = placeAt(corner, cv::Point(end.x, corridor.y), frame);
    const ResultPlace left = placeAt(corner, cv::Point(corridor.x, end.y), frame);
    ResultPlace largest = best;
    for (const ResultPlace& other : {above, left})
        if (showsLarger(other, largest))
            largest = other;
    return largest;
}

ResultPlace resultWindowPlace(cv::Size frame, cv::Size screen)
{
    return resultWindowPlace(frame, cv::Rect(cv::Point(0, 0), screen));
}

cv::Rect corridorMonitor(const std::vector<cv::Rect>& monitors, cv::Size screen)
{
    if (monitors.empty())
        return cv::Rect(cv::Point(0, 0), screen);
    const cv::Rect corridor(windowX, windowY, windowWidth, windowHeight);
    const cv::Rect* holder = &monitors.front();
    for (const cv::Rect& monitor : monitors)
        if ((monitor & corridor).area() > (*holder & corridor).area())
            holder = &monitor;
    return *holder;
}

namespace {
// The screen's monitors as RandR tells them; none without RandR 1.5.
std::vector<cv::Rect> screenMonitors(Display* display)
{
    std::vector<cv::Rect> monitors;
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XRRQueryExtension(display, &event, &error) || !XRRQueryVersion(display, &major, &minor) ||
        major * 100 + minor < 105)
        return monitors;
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    for (int i = 0; i < count; ++i)
        monitors.emplace_back(info[i].x, info[i].y, info[i].width, info[i].height);
    if (info != nullptr)
        XRRFreeMonitors(info);
    return monitors;
}

// The screen's pixels to one of Qt's, for "result": more than 1 when Qt
// scales its windows (QT_SCALE_FACTOR and the like); 1 without Qt.
double qtPixelRatio()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return 1.0;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->title() == QLatin1String(resultWindowTitle))
            return window->devicePixelRatio();
    return qGuiApp->devicePixelRatio();
}

// Qt places and sizes its windows in its own pixels.
cv::Point inQtPixels(cv::Point at)
{
    return cv::Point(cvRound(at.x / resultPixelRatio), cvRound(at.y / resultPixelRatio));
}
}  // namespace

void placeResultWindow(cv::Size frame)
{
    resultPlaced = true;
    resultPixelRatio = qtPixelRatio();
    // The screen is GLUT's; without GLUT there is no screen to fit.
    Display* display = glutGet(GLUT_INIT_STATE) == 0 ? nullptr : glXGetCurrentDisplay();
    if (display == nullptr) {
        resultRoom = cv::Size(std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
        return;
    }
    const cv::Size screen(glutGet(GLUT_SCREEN_WIDTH), glutGet(GLUT_SCREEN_HEIGHT));
    const ResultPlace place = resultWindowPlace(frame, corridorMonitor(screenMonitors(display), screen));
    resultRoom = place.room;
    if (inQtPixels(place.at) != inQtPixels(cv::Point(resultWindowX, resultWindowY)) || resultPixelRatio != 1.0)
        cv::moveWindow(resultWindowTitle, inQtPixels(place.at).x, inQtPixels(place.at).y);
}

void openResultWindow()
{
    if (resultClosedByUser)
        return;
    resultOpen = true;
    startResultApplication(desktopDisplayName());
    resultWindowOpening(resultWindowTitle);
    // GUI_NORMAL: no toolbar or status bar round the picture.
    cv::namedWindow(resultWindowTitle, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
    // Without a window manager it would open over the corridor.
    resultPixelRatio = qtPixelRatio();
    const cv::Point at = inQtPixels(cv::Point(resultWindowX, resultWindowY));
    cv::moveWindow(resultWindowTitle, at.x, at.y);
    resultPlaced = false;
}

void closeResultWindow()
{
    if (!resultOpen)
        return;
    resultOpen = false;
    // Placed again, for the frames of the camera that comes next.
    resultPlaced = false;
    try {
        cv::destroyWindow(resultWindowTitle);
    } catch (const cv::Exception&) {
        // Already gone with the window system's last window.
    }
}

namespace {
// Whether the user closed "result": the window manager's close hides it,
// and the library's next show would map it again, focus and all.
bool closedByUser()
{
    if (resultClosedByUser)
        return true;
    try {
        // 0: there and hidden, or gone. Minimised counts as visible; a
        // window system that cannot tell says -1.
        resultClosedByUser = cv::getWindowProperty(resultWindowTitle, cv::WND_PROP_VISIBLE) == 0;
    } catch (const cv::Exception&) {
        resultClosedByUser = true;
    }
    if (resultClosedByUser)
        closeResultWindow();
    return resultClosedByUser;
}
}  // namespace

void showInResultWindow(const cv::Mat& marked, const FaceCircle* face)
{
    if (!resultOpen || closedByUser()) {
        serveResultEvents();
        return;
    }
    if (!resultPlaced)
        placeResultWindow(marked.size());
    // Each frame scaled to the room, whatever the first frame's size; Qt
    // then shows each of its pixels as resultPixelRatio of the screen's.
    const cv::Size shown = resultShownSize(marked.size(), resultRoom);
    const cv::Size picture(std::max(1, cvRound(shown.width / resultPixelRatio)),
                           std::max(1, cvRound(shown.height / resultPixelRatio)));
    // Shown size over frame size.
    const double scale = static_cast<double>(picture.width) / marked.cols;
    if (picture == marked.size()) {
        cv::imshow(resultWindowTitle, marked);
    } else {
        // Detection and the observation keep the whole frame; only the
        // picture shrinks.
        cv::Mat scaledDown;
        cv::resize(marked, scaledDown, picture, 0, 0, cv::INTER_AREA);
        if (face != nullptr)
            drawFaceCircle(scaledDown, *face, scale);
        cv::imshow(resultWindowTitle, scaledDown);
    }
    // "result" repaints only while its events are served; keys typed
    // there are not the program's and are dropped.
    serveResultEvents();
}
