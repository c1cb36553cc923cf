// What is written to standard output or standard error while a capture
// lives, for the tests to compare with what the program should say.
#pragma once

#include <cstdio>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>

class CapturedOutput {
public:
    enum Stream {
        // What goes through std::cout, as the callbacks write their lines;
        // GoogleTest's own report still reaches the terminal.
        standardOutput,
        // Everything written to file descriptor 2: the image library, Qt
        // and the program all write there.
        standardError,
    };

    explicit CapturedOutput(Stream stream);
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // What was written since the capture began or since the last take.
    std::string take();

private:
    Stream stream_;
    std::ostringstream text_;
    std::streambuf* savedBuffer_ = nullptr;
    int savedDescriptor_ = -1;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, std::fclose};
    long taken_ = 0;
};
