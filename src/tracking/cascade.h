// Loading the face cascade, and telling one the classifier can run from a
// damaged one before the library sees it. The library
// trusts what it loads: a feature index out of range, a tree short of
// leaves or a rectangle outside the detection window sends it outside its
// own tables (a crash while loading or at the first tick), and its XML
// reader goes one call deeper per nested element (a stack overflow on a
// deeply nested file). So the text is bounded before the reader sees it,
// and the parsed cascade is checked against its own counts before the
// classifier is built from it. Taken is the library's own cascade format
// with Haar features, as the program ships it.
//
// Checked rather than tried out in a child process: a trial detection on
// one picture walks only the branches that picture leads to, and a bad
// index further on would still crash the program on some later frame. So
// the counts need checking anyway, and once they are, the library is
// never handed an index outside its own tables.
#pragma once

#include <cstddef>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

// The shipped cascade is 0.7 MB and nests 7 elements deep.
constexpr std::size_t cascadeMaxBytes = std::size_t{32} << 20;
constexpr int cascadeMaxDepth = 16;
// Weak classifiers (trees) in all stages together. The shipped cascade
// has 2,135, the largest frontal-face one Debian ships 2,913, the largest
// of all its cascades (frontalface_alt_tree) 8,468: room for every one of
// them, and a third of what takes seconds a frame.
constexpr std::size_t cascadeMaxWeakClassifiers = 10000;

// True when the XML text nests its elements at most `maxDepth` deep. Text
// whose markup the count cannot follow for sure (quotes outside a tag,
// declarations other than <?...?> and comments, an unclosed tag) is false.
bool cvXmlWithinDepth(const std::string& text, int maxDepth);

// True when the parsed cascade is one the classifier can run on any frame:
// boosted stages of trees over Haar features, every count as the file
// states it, every feature a tree asks for present, every child of a tree
// node a later node or one of its tree's leaves, every rectangle inside
// the detection window, and no more weak classifiers than
// cascadeMaxWeakClassifiers.
bool cvCascadeIsSound(const cv::FileNode& cascade);

// True when the loaded classifier finds a face in a flat grey picture: it
// lets (nearly) every window through every stage, so that each tick would
// walk the whole cascade at every place and scale. The picture is two
// detection windows across: about a millisecond, even then.
bool cvFindsFaceInFlatGrey(cv::CascadeClassifier& classifier);

// Loads the classifier. Anything but a regular file holding a sound
// cascade (missing, empty, truncated, damaged, a folder, a FIFO) counts as
// a failed load: never a crash, never a wait.
bool cvLoadCascade(cv::CascadeClassifier& classifier, const std::string& path);
