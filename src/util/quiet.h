// Keeping stderr the program's own: the libraries behind the camera, the
// cascade and the "result" window write lines of their own there.
#pragma once

// Turns the libraries' logging off inside this process: OpenCV's, FFmpeg's
// (behind recordings) and Qt's (behind "result": a missing or open
// runtime folder, errors about a window another client destroyed). Each
// library keeps its own switch: a user who sets OPENCV_LOG_LEVEL,
// OPENCV_FFMPEG_LOGLEVEL, QT_LOGGING_RULES or QT_LOGGING_CONF gets what
// they asked for.
// Called before any of these libraries is first used.
void quietLibraries();
