// The program's own options, answered or taken out before GLUT is
// started: --help and --version need no display, open no window and no
// camera; --camera DEVICE chooses the camera, --quiet keeps standard
// output empty. Arguments with one dash are GLUT's.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

extern const char* const programVersion;

// What the command line asks of the program itself.
enum class OwnOption { none, help, version, camera, quiet };

// One of the program's own options: parsing and --help both read these.
struct OwnOptionEntry {
    OwnOption option;
    const char* name;        // as typed: --camera
    const char* valueName;   // the value it takes, in --help: DEVICE; null for none
    const char* help;        // --help's description, lines split by '\n'
    const char* replayHelp;  // the replay build's, where it differs; null otherwise
};
extern const OwnOptionEntry ownOptions[];
extern const int ownOptionCount;

// What the command line chose, taken out of the arguments.
struct CommandLine {
    OwnOption answer = OwnOption::none;       // the first --help or --version
    std::optional<std::string> cameraDevice;  // the path of the last --camera; none: device 0
    bool quiet = false;                       // --quiet
    // The command line is wrong: --camera without a value, an argument
    // starting with -- that is no option of the program's, or -iconic,
    // with which GLUT would wait for good for a window manager that
    // starts the window iconified.
    bool refused = false;
};

// The device path of a --camera value: an index n (digits only) is
// /dev/videon, as the capture library numbers cameras; anything else is a
// path already.
std::string cameraPath(const std::string& device);

// Reads the program's options and takes them out of argv, moving the
// other arguments up in order, so that GLUT never sees them. The value of
// an option (--camera's, or GLUT's -display NAME and -geometry WxH+X+Y) is
// never read as an option itself.
CommandLine readCommandLine(int& argc, char** argv);

// Writes the usage: what the program does, the keys, the messages, the
// replay build's variable and where this build looks for its cascade.
void printUsage(std::ostream& out, const char* programName);
void printVersion(std::ostream& out);

// The usage's first line, alone: what a wrong command line gets on stderr.
void printUsageLine(std::ostream& out, const char* programName);

// Takes the program's own options out of argv. Answers --help or --version
// on stdout, or a wrong command line with the usage line on stderr
// (status 2), and gives the exit status; nothing when the program is to
// start, with what the command line chose in `chosen`.
std::optional<int> answerOwnOption(int& argc, char** argv, CommandLine& chosen);
