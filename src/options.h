// The program's own options, answered or taken out before GLUT is
// started: --help and --version need no display, open no window and no
// camera; --camera DEVICE chooses the camera. Every other argument is
// GLUT's.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

extern const char* const programVersion;

// What the command line asks of the program itself.
enum class OwnOption { None, Help, Version };

// The first --help or --version among the arguments after the program's
// name; None when neither is there.
OwnOption ownOption(int argc, const char* const* argv);

// What --camera asked for, taken out of the arguments.
struct CameraChoice {
    std::optional<std::string> device;  // the last value given; none: device 0
    bool valueMissing = false;          // --camera last, or with an empty value
};

// The device path of a --camera value: an index n (digits only) is
// /dev/videon, as the capture library numbers cameras; anything else is a
// path already.
std::string cameraPath(const std::string& device);

// Takes every --camera DEVICE (or --camera=DEVICE) out of argv, moving the
// other arguments up in order, so that GLUT never sees them.
CameraChoice takeCameraChoice(int& argc, char** argv);

// Writes the usage: what the program does, the keys, the messages, the
// replay build's variable and where this build looks for its cascade.
void printUsage(std::ostream& out, const char* programName);
void printVersion(std::ostream& out);

// The usage's first line, alone: what a wrong command line gets on stderr.
void printUsageLine(std::ostream& out, const char* programName);

// Takes the program's own options out of argv. Answers --help or --version
// on stdout, or a --camera without a value with the usage line on stderr
// (status 2), and gives the exit status; nothing when the program is to
// start, with the chosen camera in cameraDevice.
std::optional<int> answerOwnOption(int& argc, char** argv);
