// Keeping the libraries off stderr: what a decoder writes while fd 2 is
// shut goes nowhere, stderr comes back whole afterwards, and a user's own
// logging switches win over the program's defaults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include <opencv2/core/utils/logger.hpp>

#include "support/tracking.h"
#include "util/quiet.h"

namespace {

void writeToFd2(const std::string& text)
{
    ASSERT_EQ(write(STDERR_FILENO, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST(WithoutLibraryStderr, WhatIsWrittenMeanwhileGoesNowhereAndStderrComesBack)
{
    StderrCapture err;
    writeToFd2("before\n");
    withoutLibraryStderr([] { writeToFd2("libpng error: Read Error\n"); });
    writeToFd2("between\n");
    EXPECT_THROW(withoutLibraryStderr([] {
                     writeToFd2("Premature end of JPEG file\n");
                     throw std::runtime_error("the decoder gave up");
                 }),
                 std::runtime_error);
    writeToFd2("after\n");
    EXPECT_EQ(err.text(), "before\nbetween\nafter\n");
}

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
