// A camera that hands out a script, for in-process runs of the tick: a
// frame, a failed read or an empty frame per read, as a header over the
// script's pixels the way a camera hands out its own buffer.
#pragma once

#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

class ScriptedCapture : public cv::VideoCapture {
public:
    struct Shot {
        bool delivered;  // what read() returns
        cv::Mat frame;   // what read() hands out (may be empty)
    };
    static Shot frame(const cv::Mat& m) { return Shot{true, m}; }
    static Shot failedRead() { return Shot{false, cv::Mat()}; }
    static Shot emptyFrame() { return Shot{true, cv::Mat()}; }

    // What happens once the script has run out: failed reads, as from a
    // camera that stopped, or the script again from its start.
    enum class AtEnd { stop, repeat };

    explicit ScriptedCapture(std::vector<Shot> script = {}, AtEnd atEnd = AtEnd::stop)
        : script_(std::move(script)), atEnd_(atEnd)
    {
    }

    bool isOpened() const override { return true; }
    bool read(cv::OutputArray image) override;
    // Reads so far.
    int reads() const { return reads_; }
    // A new script, played from its start.
    void play(std::vector<Shot> script);

private:
    std::vector<Shot> script_;
    AtEnd atEnd_;
    int reads_ = 0;
    std::size_t next_ = 0;
};
