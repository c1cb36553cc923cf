/*
 * Brings the program's tracking globals up once per process and gives tests a second, separate
 * route to the expected detections. startTracking provides the display first, then initTracking
 * runs the real cvInit against a one-frame replay. After that, tests drain peekQue, inspect the
 * result window, and compare faces found by a separate classifier, with circleFor mapping them to
 * frame coordinates.
 */
#include "support/in_process_tracking.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <unistd.h>

#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "support/face_recording.h"
#include "support/photos.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "tracking/result_window.h"
#include "tracking/tracking.h"

namespace {

void setUpOnce()
{
    // A replay of one small frame stands in for camera 0.
    const TempDir folder("velmora-tracking");
    const std::string still = sequenceFrame(folder.path(), 0);
    if (!cv::imwrite(still, plainFrame(cv::Size(64, 48))))
        throw std::runtime_error("cannot write " + still);
    // Has to be set before cvInit runs, which opens the replay.
    setenv("VELMORA_REPLAY", sequencePattern(folder.path()).c_str(), 1);

    CapturedOutput err(CapturedOutput::standardError);
    cvInit();
    const std::string said = err.take();

    // The outcome is noted before the capture is deleted, and both checks wait until the capture
    // and the variable are cleared, so a failed check leaves neither behind.
    const bool opened = capture != nullptr;
    delete capture;
    capture = nullptr;
    unsetenv("VELMORA_REPLAY");

    if (!said.empty())
        throw std::runtime_error("cvInit wrote to stderr: " + said);
    if (!opened || cascade.empty())
        throw std::runtime_error("cvInit did not load the cascade and open the replay");
}

cv::CascadeClassifier& ownCascade()
{
    static cv::CascadeClassifier classifier(cascadeName);
    return classifier;
}

}  // namespace

void initTracking()
{
    // The static initialiser runs setUpOnce on the first call only; if it throws, the next call
    // tries again.
    static const bool ready = (setUpOnce(), true);
    (void)ready;
}

void startTracking()
{
    // Being static, the server outlives this call and keeps serving the window that cvInit makes.
    static PrivateXServer server;
    useFreshRuntimeDir();
    initTracking();
}

std::vector<FaceObservation> takeQueued()
{
    std::vector<FaceObservation> queued;
    for (; !peekQue.empty(); peekQue.pop())
        queued.push_back(peekQue.front());
    return queued;
}

cv::Size shownSize()
{
    cv::pollKey();
    return cv::getWindowImageRect(resultWindowTitle).size();
}

cv::Size showPlaceholder()
{
    const cv::Size size(200, 150);
    cv::imshow(resultWindowTitle, cv::Mat(size, CV_8UC3, cv::Scalar(0, 200, 0)));
    cv::pollKey();
    return size;
}

std::vector<cv::Rect> halfSizeFaces(const cv::Mat& frame, int minSide)
{
    return facesAtSize(frame, cv::Size(frame.cols / 2, frame.rows / 2), minSide);
}

std::vector<cv::Rect> facesAtSize(const cv::Mat& frame, cv::Size detectSize, int minSide)
{
    cv::Mat grey;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    cv::Mat half;
    cv::resize(grey, half, detectSize, 0, 0, cv::INTER_LINEAR);
    cv::equalizeHist(half, half);
    std::vector<cv::Rect> faces;
    ownCascade().detectMultiScale(half, faces, 1.1, 2, cv::CASCADE_SCALE_IMAGE, cv::Size(minSide, minSide));
    return faces;
}

ExpectedCircle circleFor(const cv::Rect& f)
{
    // (w + h) / 2 with a half going to the even neighbour.
    const int sides = f.width + f.height;
    int radius = sides / 2;
    // Sides 30 and 31 give 30.5, which stays 30; 31 and 32 give 31.5, which becomes 32.
    if (sides % 2 != 0 && radius % 2 != 0)
        ++radius;
    // Doubling the half-size centre x + w / 2 gives 2x + w, which stays whole: x = 10, w = 31
    // gives 51.
    return ExpectedCircle{cv::Point(2 * f.x + f.width, 2 * f.y + f.height), radius};
}
