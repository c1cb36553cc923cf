// The program's own two options, --help and --version, answered before
// GLUT is started: they need no display, open no window and no camera.
// Every other argument is GLUT's.
#pragma once

#include <iosfwd>
#include <optional>

extern const char* const programVersion;

// What the command line asks of the program itself.
enum class OwnOption { None, Help, Version };

// The first --help or --version among the arguments after the program's
// name; None when neither is there.
OwnOption ownOption(int argc, const char* const* argv);

// Writes the usage: what the program does, the keys, the messages, the
// replay build's variable and where this build looks for its cascade.
void printUsage(std::ostream& out, const char* programName);
void printVersion(std::ostream& out);

// Answers --help or --version on stdout and gives the exit status; nothing
// when the program is to start.
std::optional<int> answerOwnOption(int argc, const char* const* argv);
