/*
 * Plays a list of shots back as camera reads, one per call, from a cursor that play() rewinds.
 */
#include "support/scripted_capture.h"

bool ScriptedCapture::read(cv::OutputArray image)
{
    ++reads_;
    if (next_ >= script_.size() && atEnd_ == AtEnd::repeat)
        next_ = 0;
    // Also reached under repeat when the script is empty.
    if (next_ >= script_.size()) {
        image.release();
        return false;
    }
    const Shot& shot = script_[next_++];
    if (shot.frame.empty())
        image.release();
    else
        image.assign(shot.frame);
    return shot.delivered;
}

void ScriptedCapture::play(std::vector<Shot> script)
{
    script_ = std::move(script);
    next_ = 0;
}
