// --help, --version and --camera.
#include "options.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>

#include "tracking/camera.h"
#include "tracking/tracking.h"

const char* const programVersion = VELMORA_VERSION;

OwnOption ownOption(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0)
            return OwnOption::Help;
        if (std::strcmp(argv[i], "--version") == 0)
            return OwnOption::Version;
    }
    return OwnOption::None;
}

std::string cameraPath(const std::string& device)
{
    if (device.empty() || device.find_first_not_of("0123456789") != std::string::npos)
        return device;
    // 02 is camera 2; 0 and 00 are camera 0.
    return "/dev/video" + device.substr(std::min(device.find_first_not_of('0'), device.size() - 1));
}

CameraChoice takeCameraChoice(int& argc, char** argv)
{
    static constexpr char option[] = "--camera";
    static constexpr std::size_t optionLength = sizeof option - 1;
    CameraChoice choice;
    int kept = argc > 0 ? 1 : 0;
    for (int i = kept; i < argc; ++i) {
        const char* value = nullptr;
        if (std::strcmp(argv[i], option) == 0) {
            value = i + 1 < argc ? argv[++i] : "";
        } else if (std::strncmp(argv[i], option, optionLength) == 0 && argv[i][optionLength] == '=') {
            value = argv[i] + optionLength + 1;
        } else {
            argv[kept++] = argv[i];
            continue;
        }
        choice.valueMissing = *value == '\0';
        choice.device = choice.valueMissing ? std::nullopt : std::optional<std::string>(value);
    }
    if (kept < argc)
        argv[kept] = nullptr;
    argc = kept;
    return choice;
}

void printUsageLine(std::ostream& out, const char* programName)
{
    out << "Usage: " << programName << " [--camera DEVICE] [GLUT options]\n";
}

void printUsage(std::ostream& out, const char* programName)
{
    printUsageLine(out, programName);
    out << "       " << programName << " --help | --version\n"
        << "\n"
        << "Shows a lit, checkered corridor behind the screen and turns the view into it\n"
        << "as your face moves: every 50 ms it takes a picture from the camera (device 0\n"
        << "unless --camera names another) and finds your face in it. The corridor's\n"
        << "window is \"Velmora! (OpenGL/GLUT)\"; \"result\" shows each camera picture\n"
        << "with a blue circle round the face.\n"
        << "\n"
        << "Keys, in the corridor window:\n"
        << "  Up arrow (held)    walk into the corridor\n"
        << "  Down arrow (held)  walk back out\n"
        << "  e                  re-centre: where your face is now becomes straight ahead\n"
        << "  Esc                quit\n"
        << "\n"
        << "Messages on standard error; the corridor and the keys work either way:\n"
        << "  ERROR: Could not load classifier cascade\n"
        << "      the cascade file below is missing, unreadable or damaged; no tracking\n"
        << "  Capture from CAM didn't work\n"
        << "      the camera could not be opened (missing, busy, or not a V4L2 capture\n"
        << "      device); no tracking\n"
        << "The camera is looked for again every second: one plugged in or freed later\n"
        << "is followed, and one unplugged closes \"result\" until it is back.\n"
        << "\n"
        << "The face cascade is read from:\n"
        << "  " << cascadeName << "\n"
        << "\n"
        << "The replay build, velmora-replay, plays the video file or image sequence\n"
        << "named by the environment variable VELMORA_REPLAY in place of the camera.\n"
        << "\n"
        << "Options:\n"
        << "  --camera DEVICE  the camera to use: an index (2 for /dev/video2) or a path\n"
        << "                   (/dev/video2, /dev/v4l/by-id/...); without it, device 0.\n"
        << "                   v4l2-ctl --list-devices (v4l-utils) shows which is which.\n"
        << "                   The replay build ignores it.\n"
        << "  --help           show this and exit\n"
        << "  --version        show the version and exit\n"
        << "All other arguments go to GLUT, for instance -display NAME.\n"
        << "\n"
        << "Exit status: 0 after Esc, a closed window, --help or --version; 1 when the\n"
        << "display cannot be opened or is lost; 2 for --camera without a value.\n"
        << "The manual page, velmora(1) (man velmora), describes every option, key,\n"
        << "message, file and variable.\n";
}

void printVersion(std::ostream& out)
{
    out << "velmora " << programVersion << "\n";
}

std::optional<int> answerOwnOption(int& argc, char** argv)
{
    const CameraChoice camera = takeCameraChoice(argc, argv);
    // Named as it was started: velmora, or velmora-replay.
    const std::string path = argc > 0 ? argv[0] : "velmora";
    const std::string name = path.substr(path.rfind('/') + 1);
    if (camera.valueMissing) {
        printUsageLine(std::cerr, name.c_str());
        return 2;
    }
    switch (ownOption(argc, argv)) {
    case OwnOption::Help:
        printUsage(std::cout, name.c_str());
        break;
    case OwnOption::Version:
        printVersion(std::cout);
        break;
    case OwnOption::None:
        if (camera.device)
            cameraDevice = cameraPath(*camera.device);
        return std::nullopt;
    }
    std::cout << std::flush;
    return std::cout ? 0 : 1;
}
