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
// Tree nodes in all stages together: what a window that looks like a
// face walks, and what the classifier holds. The shipped cascade has
// 2,135, the largest of Debian's (frontalface_alt_tree) 8,468: room for
// every one of them. A tree of chained nodes costs a window each node,
// so nodes are counted, not trees.
constexpr std::size_t cascadeMaxNodes = 10000;
// Every tree holds a node at least: the trees are bounded as well, and a
// list longer than this is refused before it is read.
constexpr std::size_t cascadeMaxWeakClassifiers = cascadeMaxNodes;
// The nodes an ordinary window walks: every window pays the first stage,
// and each stage of a face detector lets through at most about half the
// windows it is given, so stage k weighs 2^-k. The shipped cascade costs
// 26, the costliest of Debian's (upperbody) 55; a first stage of 1,000
// more nodes takes the tick's detection from about 11 ms to about 110 ms.
constexpr double cascadeMaxWindowCost = 100.0;

// True when the XML text nests its elements at most `maxDepth` deep. Text
// whose markup the count cannot follow for sure (quotes outside a tag,
// declarations other than <?...?> and comments, an unclosed tag) is false.
bool xmlWithinDepth(const std::string& text, int maxDepth);

// True when the parsed cascade is one the classifier can run on any frame:
// boosted stages of trees over Haar features, every count as the file
// states it, every feature a tree asks for present, every child of a tree
// node a later node or one of its tree's leaves, every rectangle inside
// the detection window, every number finite in single precision (the
// classifier's own), no more nodes than cascadeMaxNodes and no more
// than cascadeMaxWindowCost for an ordinary window.
bool cascadeIsSound(const cv::FileNode& cascade);

// True when the loaded classifier finds a face in a flat grey picture: it
// lets (nearly) every window through every stage, so that each tick would
// walk the whole cascade at every place and scale. The picture is two
// detection windows across: about a millisecond, even then.
bool findsFaceInFlatGrey(cv::CascadeClassifier& classifier);

// Loads the classifier. Anything but a regular file holding a sound
// cascade (missing, empty, truncated, damaged, a folder, a FIFO) counts as
// a failed load: never a crash, never a wait.
bool loadCascade(cv::CascadeClassifier& classifier, const std::string& path);
