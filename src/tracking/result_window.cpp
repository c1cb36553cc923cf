// The "result" window: its name and place, opening it, the scale it shows
// frames at, showing a picture and serving its events.
#include "tracking/result_window.h"

#include <GL/freeglut.h>

#include <algorithm>

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "desktop.h"

namespace {
bool resultPlaced = false;
// Shown size over frame size, fixed with the first frame.
double resultScale = 1.0;

int placeAlong(int wanted, int picture, int screen)
{
    return std::max(0, std::min(wanted, screen - picture));
}

// The largest scale, at most 1, at which the frame fits the room from
// `at` to the screen's right and bottom edges less the frame allowance.
double scaleToFit(cv::Size frame, cv::Point at, cv::Size screen)
{
    const double width = screen.width - at.x - resultFrameAllowance;
    const double height = screen.height - at.y - resultFrameAllowance;
    return std::min({1.0, width / frame.width, height / frame.height});
}

cv::Size scaled(cv::Size frame, double scale)
{
    return cv::Size(cvRound(frame.width * scale), cvRound(frame.height * scale));
}
}  // namespace

ResultPlace resultWindowPlace(cv::Size frame, cv::Size screen)
{
    const cv::Point beside(resultWindowX, resultWindowY);
    const cv::Point below(resultBelowX, resultBelowY);
    const double besideScale = scaleToFit(frame, beside, screen);
    const double belowScale = scaleToFit(frame, below, screen);
    const bool goBelow = belowScale > besideScale;
    const ResultPlace best{goBelow ? below : beside, scaled(frame, goBelow ? belowScale : besideScale)};
    if (best.shown == frame || (best.shown.width >= resultMinShownSide && best.shown.height >= resultMinShownSide))
        return best;
    return ResultPlace{cv::Point(placeAlong(resultWindowX, frame.width, screen.width),
                                 placeAlong(resultWindowY, frame.height, screen.height)),
                       frame};
}

namespace {
// Moves "result" to its place for the first frame, and never again.
void placeResultWindow(cv::Size frame)
{
    if (resultPlaced)
        return;
    resultPlaced = true;
    // The screen is GLUT's; without GLUT there is no screen to fit.
    if (glutGet(GLUT_INIT_STATE) == 0)
        return;
    const ResultPlace place =
        resultWindowPlace(frame, cv::Size(glutGet(GLUT_SCREEN_WIDTH), glutGet(GLUT_SCREEN_HEIGHT)));
    resultScale = static_cast<double>(place.shown.width) / frame.width;
    if (place.at != cv::Point(resultWindowX, resultWindowY))
        cv::moveWindow(resultWindow, place.at.x, place.at.y);
}
}  // namespace

void openResultWindow()
{
    startResultApplication(desktopDisplayName());
    resultWindowOpening(resultWindow);
    // GUI_NORMAL: no toolbar or status bar round the picture.
    cv::namedWindow(resultWindow, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
    // Without a window manager it would open over the corridor.
    cv::moveWindow(resultWindow, resultWindowX, resultWindowY);
}

void showInResultWindow(const cv::Mat& marked, const FaceCircle* face)
{
    placeResultWindow(marked.size());
    if (resultScale >= 1.0) {
        cv::imshow(resultWindow, marked);
    } else {
        // Detection and the observation keep the whole frame; only the
        // picture shrinks.
        cv::Mat shown;
        cv::resize(marked, shown, scaled(marked.size(), resultScale), 0, 0, cv::INTER_AREA);
        if (face != nullptr)
            drawFaceCircle(shown, *face, resultScale);
        cv::imshow(resultWindow, shown);
    }
    // "result" repaints only while its events are served; keys typed
    // there are not the program's and are dropped.
    serveResultEvents();
}
