// Damaged inputs, as a torn download, a full disk or a hostile edit leave
// them: copies of the real cascade that must count as a failed load, and
// encoded frames that no longer decode cleanly.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

struct DamagedCascade {
    std::string name;
    std::string text;
    bool brokeTheProgram;  // loading it, or detecting with it, crashed or froze the program
};

// Made from the text of the real cascade. Six crashed the library (an
// out-of-range feature index, the features cut to one, every leaf list
// emptied, nesting deeper than the XML reader's stack, a tree child whose
// negation overflows) and four froze detection (every window let through
// every stage, a first stage of 30,003 trees, a tree of 200,000 chained
// nodes every window walks, a first stage of 7,868 trees); the library
// took some of the rest silently although they break its own structure or
// cost a tick several times over, or hold numbers it cannot compare, and
// could not parse the others.
std::vector<DamagedCascade> damagedCascades(const std::string& real);

// The real cascade with its first tree asking for feature `index`.
std::string withFirstFeature(const std::string& real, long long index);
// The real cascade behind a stage of its own: one tree of `nodes` nodes,
// each leading to the next, that every window walks to its end.
std::string chainInFront(std::string text, int nodes);
// How many features the real cascade's list holds.
int featureCount(const std::string& real);

// A frame as PNG, cut off at a third of its bytes.
std::string truncatedPng(const cv::Mat& frame);
// A frame as JPEG with its picture data scribbled over and cut off in the
// middle: libjpeg still decodes it, with complaints.
std::string damagedJpeg(const cv::Mat& frame);

// The whole text of a file; empty if it cannot be read.
std::string readWholeFile(const std::string& path);
// Writes the file anew; throws if it cannot.
void writeWholeFile(const std::string& path, const std::string& bytes);
