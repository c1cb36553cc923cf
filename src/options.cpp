// The program's own options: one table for reading them and for --help.
#include "options.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>

#include "tracking/camera.h"
#include "tracking/tracking.h"

// Goes through the command line once, takes the program's own options out of argv and leaves the
// other words for GLUT. answerOwnOption is the way in: it calls readCommandLine, then either
// prints and returns an exit status or returns nothing so that the program starts. The ownOptions
// table feeds the matching, the usage line and the option list, while an option's effect sits in
// readCommandLine's switch, so a new option needs a row and a case. It has to run before glutInit,
// which reads the same argc and argv.
const char* const programVersion = VELMORA_VERSION;

// Row order is the order --help prints. A non-null valueName makes the parser take a value for the
// option.
const OwnOptionEntry ownOptions[] = {
    {OwnOption::camera, "--camera", "DEVICE",
     "the camera to use: an index (2 for /dev/video2) or a path\n"
     "(/dev/video2, /dev/v4l/by-id/...); without it, device 0.\n"
     "v4l2-ctl --list-devices (v4l-utils) shows which is which.\n"
     "The replay build ignores it.",
     "ignored: this build plays the recording VELMORA_REPLAY\n"
     "names in place of a camera."},
    {OwnOption::quiet, "--quiet", nullptr,
     "write no faceRadius or reshape lines on standard output\n"
     "(the menu's entry starts the program so); messages still\n"
     "come on standard error. Those lines are left out, too,\n"
     "when standard output is the systemd journal.",
     nullptr},
    {OwnOption::help, "--help", nullptr, "show this and exit", nullptr},
    {OwnOption::version, "--version", nullptr, "show the version and exit", nullptr},
};
// Other files see the array declared without a size, so the count has to be worked out here.
const int ownOptionCount = static_cast<int>(sizeof ownOptions / sizeof ownOptions[0]);

namespace {

// GLUT's options that take the next argument as their value.
bool glutTakesValue(const char* word)
{
    // The whole word must match. readCommandLine then passes the next word on unread: in -display
    // --quiet, both go to GLUT and quiet stays false.
    return std::strcmp(word, "-display") == 0 || std::strcmp(word, "-geometry") == 0;
}

// GLUT starts a window iconic by asking the window manager to, then waits
// for it to be shown, which some window managers never do.
bool refusedGlutOption(const char* word)
{
    return std::strcmp(word, "-iconic") == 0;
}

// The option `word` is, with `value` pointing at an attached value
// (--camera=DEVICE); null when it is none of the program's.
const OwnOptionEntry* ownOptionOf(const char* word, const char*& value)
{
    value = nullptr;
    for (const OwnOptionEntry& entry : ownOptions) {
        const std::size_t length = std::strlen(entry.name);
        // Only a prefix test; the character after it decides. --camera=2 goes on with '=' and the
        // value 2, while --cameras matches no row and ends as null. So does --quiet=1, since
        // --quiet has no valueName.
        if (std::strncmp(word, entry.name, length) != 0)
            continue;
        if (word[length] == '\0')
            return &entry;
        if (word[length] == '=' && entry.valueName != nullptr) {
            // Points into argv itself, and at an empty string for a bare --camera=.
            value = word + length + 1;
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

std::string cameraPath(const std::string& device)
{
    // An empty string has to leave here, because the size() - 1 below would wrap round. For 00 no
    // other digit is found, so the min picks the last index, 1, and keeps one 0.
    if (device.empty() || device.find_first_not_of("0123456789") != std::string::npos)
        return device;
    // 02 is camera 2; 0 and 00 are camera 0.
    return "/dev/video" + device.substr(std::min(device.find_first_not_of('0'), device.size() - 1));
}

// Compacts argv in place: kept never passes i, so a write lands only on a slot already read. From
// velmora --quiet -display :1 --camera 2 it leaves velmora -display :1, with argc 3 and
// cameraDevice /dev/video2.
CommandLine readCommandLine(int& argc, char** argv)
{
    CommandLine line;
    // The program name stays in its slot; with argc 0 the loop does not run.
    int kept = argc > 0 ? 1 : 0;
    for (int i = kept; i < argc; ++i) {
        const char* word = argv[i];
        if (glutTakesValue(word)) {
            argv[kept++] = argv[i];
            if (i + 1 < argc)
                argv[kept++] = argv[++i];
            continue;
        }
        if (refusedGlutOption(word)) {
            line.refused = true;
            continue;
        }
        // A bare -- gets past this test, matches no row and is refused.
        if (std::strncmp(word, "--", 2) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        const char* value = nullptr;
        const OwnOptionEntry* entry = ownOptionOf(word, value);
        if (entry == nullptr) {
            line.refused = true;
            continue;
        }
        // The next word is taken whatever it looks like: --camera --quiet asks for a device called
        // --quiet. With no next word the value is empty, never null, so the camera case can read
        // its first character.
        if (entry->valueName != nullptr && value == nullptr)
            value = i + 1 < argc ? argv[++i] : "";
        switch (entry->option) {
        case OwnOption::help:
        case OwnOption::version:
            // The first one wins: --version --help prints the version.
            if (line.answer == OwnOption::none)
                line.answer = entry->option;
            break;
        case OwnOption::camera:
            if (*value == '\0')
                line.refused = true;
            else
                line.cameraDevice = cameraPath(value);
            break;
        case OwnOption::quiet:
            line.quiet = true;
            break;
        case OwnOption::none:
            break;
        }
    }
    // Ends the shortened list with the null that argv carries. When nothing was removed, the old
    // one still stands.
    if (kept < argc)
        argv[kept] = nullptr;
    argc = kept;
    return line;
}

void printUsageLine(std::ostream& out, const char* programName)
{
    out << "Usage: " << programName;
    for (const OwnOptionEntry& entry : ownOptions) {
        // Left out because printUsage gives these two a line of their own.
        if (entry.option == OwnOption::help || entry.option == OwnOption::version)
            continue;
        out << " [" << entry.name;
        if (entry.valueName != nullptr)
            out << " " << entry.valueName;
        out << "]";
    }
    out << " [GLUT options]\n";
}

namespace {

// "  --camera DEVICE  description", the description's lines in one column.
void printOptions(std::ostream& out)
{
    // Used for both measuring and printing, so the column always fits the text.
    const auto shown = [](const OwnOptionEntry& entry) {
        return std::string(entry.name) + (entry.valueName != nullptr ? std::string(" ") + entry.valueName : "");
    };
    // The widest entry, --camera DEVICE, has 15 characters, so with a margin of 2 and a gap of 2
    // descriptions start after 19.
    std::size_t width = 0;
    for (const OwnOptionEntry& entry : ownOptions)
        width = std::max(width, shown(entry).size());
    for (const OwnOptionEntry& entry : ownOptions) {
        const std::string help = replaysRecording && entry.replayHelp != nullptr ? entry.replayHelp : entry.help;
        std::string lead = "  " + shown(entry);
        lead.resize(width + 4, ' ');
        std::size_t start = 0;
        for (;;) {
            // On the last line end is npos, and substr cuts the oversized length to what is left.
            const std::size_t end = help.find('\n', start);
            out << lead << help.substr(start, end - start) << "\n";
            if (end == std::string::npos)
                break;
            start = end + 1;
            lead.assign(width + 4, ' ');
        }
    }
}

}  // namespace

void printUsage(std::ostream& out, const char* programName)
{
    printUsageLine(out, programName);
    out << "       " << programName << " --help | --version\n"
        << "\n"
        << "Shows a lit, checkered corridor behind the screen and turns the view into it\n";
    // Both branches stop in mid-sentence, at "The corridor's"; the text after them completes it,
    // so the three must be edited together.
    if (replaysRecording)
        out << "as your face moves: every 50 ms it takes a frame of the recording that\n"
            << "VELMORA_REPLAY names and finds the face in it. The corridor's\n";
    else
        out << "as your face moves: every 50 ms it takes a picture from the camera (device 0\n"
            << "unless --camera names another) and finds your face in it. The corridor's\n";
    out << "window is \"Velmora! (OpenGL/GLUT)\"; \"result\" shows each camera picture\n"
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
        << "      device); no tracking\n";
    if (!replaysRecording)
        out << "The camera is looked for again every second: one plugged in or freed later\n"
            << "is followed, and one unplugged closes \"result\" until it is back.\n";
    out << "\n"
        << "The face cascade is read from:\n"
        << "  " << cascadeName << "\n"
        << "\n"
        << "The replay build, velmora-replay, plays the video file or image sequence\n"
        << "named by the environment variable VELMORA_REPLAY in place of the camera.\n"
        << "When the recording ends, its last frame stays in \"result\" and the\n"
        << "program runs on until Esc.\n"
        << "\n"
        << "Options:\n";
    printOptions(out);
    out << "Other arguments starting with -- are refused. Arguments with one dash go\n"
        << "to GLUT, for instance -display NAME; -iconic is refused.\n"
        << "\n"
        << "Exit status: 0 after Esc, a closed window, --help or --version; 1 when the\n"
        << "display cannot be opened or is lost; 2 for a wrong command line: an\n"
        << "unknown --option, --camera without a value, or -iconic.\n"
        << "The manual page, velmora(1) (man velmora), describes every option, key,\n"
        << "message, file and variable.\n";
}

void printVersion(std::ostream& out)
{
    out << "velmora " << programVersion << "\n";
}

std::optional<int> answerOwnOption(int& argc, char** argv, CommandLine& chosen)
{
    // Named as it was started: velmora, or velmora-replay.
    const std::string path = argc > 0 ? argv[0] : "velmora";
    // Without a slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole name.
    const std::string name = path.substr(path.rfind('/') + 1);
    chosen = readCommandLine(argc, argv);
    // Tested before the answer, so --help beside an unknown option still gives the usage line and
    // status 2.
    if (chosen.refused) {
        printUsageLine(std::cerr, name.c_str());
        return 2;
    }
    switch (chosen.answer) {
    case OwnOption::help:
        printUsage(std::cout, name.c_str());
        break;
    case OwnOption::version:
        printVersion(std::cout);
        break;
    default:
        return std::nullopt;
    }
    // Flushed first so that a failed write, as on a full disk, shows in the stream's state and
    // turns the status into 1.
    std::cout << std::flush;
    return std::cout ? 0 : 1;
}
