// Serving the "result" window's events: its repaints, moves and keys; and
// the Qt application behind it, made by the program before the image
// library would make one of its own.
#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <clocale>
#include <string>

#include <opencv2/highgui.hpp>

#include "corridor_window.h"
#include "desktop.h"
#include "tracking/result_window.h"

namespace {
// Qt keeps the count and the strings for the application's whole life.
// "result" goes where the corridor is: an X11 window on the corridor's
// display, whatever the session or QT_QPA_PLATFORM say.
int qtArgc = 0;
char qtProgram[] = "velmora";
char qtPlatformOption[] = "-platform";
char qtPlatform[] = "xcb";
char qtNameOption[] = "-name";
char qtDisplayOption[] = "-display";
std::string qtDisplay;
char* qtArgv[8] = {};

// Each window Qt shows for the program opens without taking the keyboard
// focus (on X11, a user time of 0 when it is mapped): the keys belong to
// the corridor. A window manager that honours it never gives "result" the
// focus, so that nothing has to be handed back.
class OpenWithoutFocus : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() && widget->windowHandle() != nullptr)
                widget->windowHandle()->setProperty("_q_showWithoutActivating", true);
        }
        return false;
    }
};
}  // namespace

void startResultApplication(const char* display)
{
    if (QCoreApplication::instance() != nullptr)
        return;
    qtArgv[qtArgc++] = qtProgram;
    qtArgv[qtArgc++] = qtPlatformOption;
    qtArgv[qtArgc++] = qtPlatform;
    qtArgv[qtArgc++] = qtNameOption;
    qtArgv[qtArgc++] = qtProgram;
    if (display != nullptr) {
        qtDisplay = display;
        qtArgv[qtArgc++] = qtDisplayOption;
        qtArgv[qtArgc++] = qtDisplay.data();
    }
    // Never deleted: the image library's windows live as long as the process.
    auto* application = new QApplication(qtArgc, qtArgv);
    // Qt takes the user's locale for the C library as well; numbers in the
    // files the libraries read (a cascade) keep the point as decimal sign.
    std::setlocale(LC_NUMERIC, "C");
    // The class of WM_CLASS; the instance is -name's.
    QCoreApplication::setApplicationName(windowClass);
    application->installEventFilter(new OpenWithoutFocus);
    // Qt puts its own handler of a lost X connection in place of the
    // program's; the program's goes back.
    watchXConnection();
}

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
