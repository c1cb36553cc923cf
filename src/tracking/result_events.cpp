// Serving the "result" window's events: its repaints, moves and keys.
#include <QCoreApplication>

#include <opencv2/highgui.hpp>

#include "tracking/result_window.h"

void serveResultEvents()
{
    // With Qt under the image library, its pump (pollKey) arms a 1 ms timer
    // and naps 1 ms until it fires: about 2 ms asleep in every tick, on the
    // way from the camera's frame to the corridor's picture. Qt's own call
    // serves what is waiting, paints included, and returns at once. Any
    // other window system gets the library's pump.
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::processEvents();
    else
        cv::pollKey();
}
