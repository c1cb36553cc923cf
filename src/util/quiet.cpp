// Keeping the libraries' own lines off stderr.
#include "util/quiet.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <opencv2/core/utils/logger.hpp>

void quietLibraries()
{
    // setenv without overwriting: the user's own setting stays.
    setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);
    // Rules in the environment outrank Qt's configuration files: a user
    // who points QT_LOGGING_CONF at a file of rules keeps those.
    if (std::getenv("QT_LOGGING_CONF") == nullptr)
        setenv("QT_LOGGING_RULES", "*=false", 0);
    if (std::getenv("OPENCV_LOG_LEVEL") == nullptr)
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
}

void withoutLibraryStderr(const std::function<void()>& work)
{
    std::fflush(stderr);
    const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved < 0 || devNull < 0) {
        // Without a way back, leave stderr alone.
        if (saved >= 0)
            close(saved);
        if (devNull >= 0)
            close(devNull);
        work();
        return;
    }
    dup2(devNull, STDERR_FILENO);
    close(devNull);
    const auto restore = [saved] {
        dup2(saved, STDERR_FILENO);
        close(saved);
    };
    try {
        work();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}
