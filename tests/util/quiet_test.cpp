// Keeping the libraries off stderr: a user's own logging switches win
// over the program's defaults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <opencv2/core/utils/logger.hpp>

#include "util/quiet.h"

namespace {

// One process, so the two cases run in this order: the user's settings
// first, then the defaults where there are none.
TEST(QuietLibraries, TheUsersOwnSwitchesWinOverTheDefaults)
{
    struct Setting {
        const char* variable;
        const char* users;
        const char* programs;
    };
    const Setting settings[] = {
        {"QT_LOGGING_RULES", "qt.qpa.*=true", "*=false"},
        {"OPENCV_FFMPEG_LOGLEVEL", "32", "-8"},
    };
    // As OpenCV sets its level from OPENCV_LOG_LEVEL when it starts.
    setenv("OPENCV_LOG_LEVEL", "INFO", 1);
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_INFO);
    for (const Setting& s : settings)
        setenv(s.variable, s.users, 1);
    quietLibraries();
    EXPECT_EQ(cv::utils::logging::getLogLevel(), cv::utils::logging::LOG_LEVEL_INFO);
    for (const Setting& s : settings)
        EXPECT_STREQ(std::getenv(s.variable), s.users) << s.variable;

    unsetenv("OPENCV_LOG_LEVEL");
    for (const Setting& s : settings)
        unsetenv(s.variable);
    quietLibraries();
    EXPECT_EQ(cv::utils::logging::getLogLevel(), cv::utils::logging::LOG_LEVEL_SILENT);
    for (const Setting& s : settings)
        EXPECT_STREQ(std::getenv(s.variable), s.programs) << s.variable;

    // A file of Qt rules named by the user is not outranked.
    unsetenv("QT_LOGGING_RULES");
    setenv("QT_LOGGING_CONF", "/etc/qtlogging.ini", 1);
    quietLibraries();
    EXPECT_EQ(std::getenv("QT_LOGGING_RULES"), nullptr);
    unsetenv("QT_LOGGING_CONF");
}

}  // namespace
