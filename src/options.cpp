// --help and --version.
#include "options.h"

#include <cstring>
#include <iostream>
#include <string>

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

void printUsage(std::ostream& out, const char* programName)
{
    out << "Usage: " << programName << " [GLUT options]\n"
        << "       " << programName << " --help | --version\n"
        << "\n"
        << "Shows a lit, checkered corridor behind the screen and turns the view into it\n"
        << "as your face moves: every 50 ms it takes a picture from camera device 0 and\n"
        << "finds your face in it. The corridor's window is \"Velmora! (OpenGL/GLUT)\";\n"
        << "\"result\" shows each camera picture with a blue circle round the face.\n"
        << "\n"
        << "Keys, in the corridor window:\n"
        << "  Up arrow (held)    walk into the corridor\n"
        << "  Down arrow (held)  walk back out\n"
        << "  e                  re-centre: where your face is now becomes straight ahead\n"
        << "  Esc                quit\n"
        << "\n"
        << "Messages on standard error; the corridor and the keys work either way:\n"
        << "  ERROR: Could not load classifier cascade\n"
        << "      the cascade file below is missing or unreadable; no tracking\n"
        << "  Capture from CAM didn't work\n"
        << "      camera device 0 could not be opened; no tracking\n"
        << "\n"
        << "The face cascade is read from:\n"
        << "  " << cascadeName << "\n"
        << "\n"
        << "The replay build, velmora-replay, plays the video file or image sequence\n"
        << "named by the environment variable VELMORA_REPLAY in place of the camera.\n"
        << "\n"
        << "Options:\n"
        << "  --help     show this and exit\n"
        << "  --version  show the version and exit\n"
        << "All other arguments go to GLUT, for instance -display NAME.\n";
}

void printVersion(std::ostream& out)
{
    out << "velmora " << programVersion << "\n";
}

std::optional<int> answerOwnOption(int argc, const char* const* argv)
{
    switch (ownOption(argc, argv)) {
    case OwnOption::Help: {
        // Named as it was started: velmora, or velmora-replay.
        const std::string path = argv[0];
        printUsage(std::cout, path.substr(path.rfind('/') + 1).c_str());
        break;
    }
    case OwnOption::Version:
        printVersion(std::cout);
        break;
    case OwnOption::None:
        return std::nullopt;
    }
    std::cout << std::flush;
    return std::cout ? 0 : 1;
}
