// Keeping the libraries' own lines off stderr.
#include "util/quiet.h"

#include <cstdlib>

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
