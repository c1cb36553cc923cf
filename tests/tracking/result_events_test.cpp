// How "result"'s events are served under Qt: through Qt's own call, never
// through the image library's pump (pollKey, waitKey), which naps a
// millisecond or more on the way to every picture. The library's two
// pumps are counted here: this test program's own definitions take the
// place of the library's for every caller in it, and hand on to them.
#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <opencv2/highgui.hpp>

#include "support/in_process_tracking.h"
#include "tracking/result_window.h"

namespace {
int pumpCalls = 0;

template <class Function>
Function libraryFunction(const char* symbol)
{
    void* found = dlsym(RTLD_NEXT, symbol);
    if (found == nullptr)
        throw std::runtime_error(std::string("no ") + symbol + " in the image library");
    return reinterpret_cast<Function>(found);
}
}  // namespace

int cv::pollKey()
{
    ++pumpCalls;
    static const auto library = libraryFunction<int (*)()>("_ZN2cv7pollKeyEv");
    return library();
}

int cv::waitKey(int delay)
{
    ++pumpCalls;
    static const auto library = libraryFunction<int (*)(int)>("_ZN2cv7waitKeyEi");
    return library(delay);
}

namespace {

TEST(ResultEvents, ServedThroughQtNotThroughTheImageLibrarysPump)
{
    startTracking();
    ASSERT_NE(QCoreApplication::instance(), nullptr) << "no Qt application behind \"result\"";
    // Something waiting for the window system to serve, as a repaint is.
    bool served = false;
    QTimer::singleShot(0, [&served] { served = true; });
    pumpCalls = 0;
    const cv::Mat frame(240, 320, CV_8UC3, cv::Scalar(40, 90, 160));
    showInResultWindow(frame, nullptr);
    EXPECT_TRUE(served) << "showing a frame left what was waiting unserved";
    EXPECT_EQ(pumpCalls, 0) << "the image library's pump served \"result\"";
}

}  // namespace
