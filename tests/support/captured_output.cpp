/*
 * Diverts one stream while the object lives: std::cout by swapping its stream buffer, standard
 * error by pointing descriptor 2 at a temporary file. The destructor puts back what it found, so
 * nested captures of one stream must end in reverse order.
 */
#include "support/captured_output.h"

#include <unistd.h>

#include <iostream>
#include <stdexcept>

CapturedOutput::CapturedOutput(Stream stream) : stream_(stream)
{
    if (stream_ == standardOutput) {
        savedBuffer_ = std::cout.rdbuf(text_.rdbuf());
        return;
    }
    std::fflush(stderr);
    file_.reset(std::tmpfile());
    if (file_ == nullptr)
        throw std::runtime_error("tmpfile failed");
    savedDescriptor_ = dup(STDERR_FILENO);
    dup2(fileno(file_.get()), STDERR_FILENO);
}

CapturedOutput::~CapturedOutput()
{
    if (stream_ == standardOutput) {
        std::cout.rdbuf(savedBuffer_);
        return;
    }
    std::fflush(stderr);
    dup2(savedDescriptor_, STDERR_FILENO);
    close(savedDescriptor_);
}

std::string CapturedOutput::take()
{
    if (stream_ == standardOutput) {
        std::string text = text_.str();
        text_.str("");
        return text;
    }
    std::fflush(stderr);
    std::string text;
    std::fseek(file_.get(), taken_, SEEK_SET);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_.get())) > 0)
        text.append(buffer, n);
    // Both descriptors share one file offset; having read to the end leaves it where the next
    // write belongs.
    taken_ = std::ftell(file_.get());
    return text;
}
