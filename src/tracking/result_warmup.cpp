// Bringing up the window system "result" opens on before there is a
// window to show, for a camera that comes after start-up.
#include <QApplication>
#include <QWidget>

#include "desktop.h"
#include "tracking/result_window.h"

void prepareResultWindow()
{
    // The program's Qt application, as "result"'s first opening would make
    // it: on X11 and the corridor's display whatever the session says.
    startResultApplication(desktopDisplayName());
    if (QApplication::instance() == nullptr)
        return;
    // A widget shown off the screen: the first shown widget of a process
    // loads the styles, fonts and backing store that every later one
    // shares, about three quarters of the cost of "result"'s first
    // opening. Nothing is mapped.
    QWidget warmUp;
    warmUp.setAttribute(Qt::WA_DontShowOnScreen);
    warmUp.show();
    QCoreApplication::processEvents();
}
