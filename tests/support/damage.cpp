/*
 * Makes broken test inputs by editing text and bytes: the cascade through searches for its literal
 * tags and numbers, frames by encoding them and then spoiling the result. Most of the cascade
 * edits throw when the text they look for is missing, so that a different cascade file is noticed
 * instead of passing through undamaged. damagedCascades puts the edits together into one named
 * table, and the small helpers before it each make one kind of damage.
 */
#include "support/damage.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>

namespace {

// Replaces one occurrence only, the first, and throws if there is none.
std::string replaceFirst(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("the real cascade lacks \"" + from + "\"");
    return text.replace(at, from.size(), to);
}

// Whatever stands between each opening and closing tag named `tag`
// replaced by `value`.
std::string setEvery(std::string text, const std::string& tag, const std::string& value)
{
    const std::string open = "<" + tag + ">";
    const std::string close = "</" + tag + ">";
    // Searching on from at + 1 steps past the tag just handled, so the loop ends even when the
    // value is empty.
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const std::size_t end = text.find(close, at);
        text.replace(at + open.size(), end - at - open.size(), value);
    }
    return text;
}

// Stage `index`'s first tree, copied `copies` times after itself, with
// the stage's count of trees to match.
std::string stageTreeCopied(std::string text, int index, int copies)
{
    const std::string list = "<weakClassifiers>";
    const std::string count = "<maxWeakCount>";
    // Each round finds the next count tag after <stages>, so index 0 takes one round and index 2
    // three. Running out of stages leaves npos, which is reported below.
    std::size_t counted = text.find("<stages>");
    for (int i = 0; i <= index && counted != std::string::npos; ++i)
        counted = text.find(count, counted + 1);
    const std::size_t first = counted == std::string::npos ? counted : text.find(list, counted);
    if (counted == std::string::npos || first == std::string::npos)
        throw std::runtime_error("the real cascade has no stage " + std::to_string(index));
    const std::size_t from = first + list.size();
    // The tree ends at the first "</_>", 4 characters long. This relies on a tree holding no "<_>"
    // entries of its own.
    const std::size_t end = text.find("</_>", from) + 4;
    const std::string tree = text.substr(from, end - from);
    std::string trees;
    trees.reserve(tree.size() * static_cast<std::size_t>(copies));
    for (int i = 0; i < copies; ++i)
        trees += tree;
    text.insert(end, trees);
    // The count stands before the list of trees, so the insertion has not moved it. stoi stops at
    // the "<" that follows the digits.
    const std::size_t number = counted + count.size();
    const int had = std::stoi(text.substr(number));
    return text.replace(number, text.find('<', number) - number, std::to_string(had + copies));
}

std::string firstTreeCopied(const std::string& text, int copies)
{
    return stageTreeCopied(text, 0, copies);
}

// `copies` trees more, shared out over the stages from `from` on, which
// few windows reach.
std::string laterTreesCopied(std::string text, int from, int copies)
{
    const int stages = std::stoi(text.substr(text.find("<stageNum>") + 10));
    // The remainder goes one each to the earliest stages. With 8,800 copies from stage 10 of 22,
    // twelve stages share them: 733 each with 4 left over, so stages 10 to 13 get 734.
    for (int s = from; s < stages; ++s)
        text = stageTreeCopied(text, s, copies / (stages - from) + (s - from < copies % (stages - from) ? 1 : 0));
    return text;
}

// The <features> list cut after its first entry.
std::string oneFeature(const std::string& text)
{
    const std::size_t list = text.find("<features>");
    // The rectangles of a feature are "<_>" entries too, so the search first leaves </rects>, then
    // the feature's own "</_>", and takes the next "<_>" as the second feature. A failed step
    // gives npos, which the later ones pass on.
    const std::size_t second = text.find("<_>", text.find("</_>", text.find("</rects>", list)));
    const std::size_t end = text.find("</features>");
    if (list == std::string::npos || second == std::string::npos || end == std::string::npos)
        throw std::runtime_error("the real cascade has no <features> list");
    return text.substr(0, second) + text.substr(end);
}

// The tags are balanced, so depth is the only thing wrong with the text.
std::string nested(int depth)
{
    std::string text = "<?xml version=\"1.0\"?>\n<opencv_storage>\n<cascade>";
    for (int i = 0; i < depth; ++i)
        text += "<_>";
    for (int i = 0; i < depth; ++i)
        text += "</_>";
    return text + "</cascade>\n</opencv_storage>\n";
}

}  // namespace

// The first tree's node exactly as the real cascade writes it: two children, a feature index and a
// threshold. Children of 0 and below are leaves, so 0 and -1 stand for leaves 0 and 1.
const std::string firstNode = "0 -1 0 4.0141958743333817e-03";

std::string chainInFront(std::string text, int nodes)
{
    std::string stage = "<_><maxWeakCount>1</maxWeakCount><stageThreshold>0.</stageThreshold>"
                        "<weakClassifiers><_><internalNodes>";
    // Three nodes come out as "1 -1 0 1e30", "2 -2 0 1e30" and "0 -3 0 1e30". The huge threshold
    // sends a window to the first child, which is the next node until the last one points at leaf
    // 0. A chain of n nodes needs n + 1 leaves, and each holds 1, above the stage's threshold of
    // 0.
    for (int i = 0; i < nodes; ++i)
        stage += std::to_string(i + 1 < nodes ? i + 1 : 0) + " " + std::to_string(-(i + 1)) + " 0 1e30\n";
    stage += "</internalNodes><leafValues>";
    for (int i = 0; i <= nodes; ++i)
        stage += "1. ";
    stage += "</leafValues></_></weakClassifiers></_>\n";
    const std::size_t stages = text.find("<stages>");
    const std::size_t counted = text.find("<stageNum>");
    if (stages == std::string::npos || counted == std::string::npos)
        throw std::runtime_error("the real cascade has no stages");
    // 8 is the length of "<stages>". The position of the stage count was found before this
    // insertion and is used after it, so <stageNum> has to stand ahead of <stages>.
    text.insert(stages + 8, stage);
    const std::size_t number = counted + 10;
    const int had = std::stoi(text.substr(number));
    return text.replace(number, text.find('<', number) - number, std::to_string(had + 1));
}

// The index is the node's third number; the children and the threshold stay as they were.
std::string withFirstFeature(const std::string& real, long long index)
{
    return replaceFirst(real, firstNode, "0 -1 " + std::to_string(index) + " 4.0141958743333817e-03");
}

int featureCount(const std::string& real)
{
    const std::size_t list = real.find("<features>");
    const std::size_t end = real.find("</features>", list);
    if (list == std::string::npos || end == std::string::npos)
        throw std::runtime_error("the real cascade has no <features> list");
    int count = 0;
    // Each feature has one <rects> tag. A search that finds nothing returns npos, which is not
    // below end, so it stops the loop as well.
    for (std::size_t at = real.find("<rects>", list); at < end; at = real.find("<rects>", at + 1))
        ++count;
    return count;
}

std::vector<DamagedCascade> damagedCascades(const std::string& real)
{
    // The first tree grown to two nodes over three leaves, its second
    // child the lowest int: -child does not fit in an int.
    const std::string lowestChild = replaceFirst(
        replaceFirst(real, firstNode, "1 -2147483648 0 4.0141958743333817e-03 0 -1 0 4.0141958743333817e-03"),
        "8.3781069517135620e-01</leafValues>", "8.3781069517135620e-01 8.3781069517135620e-01</leafValues>");
    // A fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 random(20110301);
    std::string noise(64 * 1024, '\0');
    for (char& c : noise)
        c = static_cast<char>(random() & 0xff);
    // The tree counts in the names include those already there: 7,865 copies beside the first
    // stage's own 3 make 7,868.
    return {
        {"a feature index far out of range", withFirstFeature(real, 2000000000), true},
        {"a negative feature index", withFirstFeature(real, -5), true},
        {"the features cut to the first", oneFeature(real), true},
        {"every leaf list emptied", setEvery(real, "leafValues", ""), true},
        {"200,000 nested tags", nested(200000), true},
        {"a tree child of the lowest int", lowestChild, true},
        {"every stage threshold -1e30: every window a face", setEvery(real, "stageThreshold", "-1e30"), true},
        {"the first stage's first tree copied 30,000 times", firstTreeCopied(real, 30000), true},
        {"a tree of 200,000 chained nodes in front of its stages", chainInFront(real, 200000), true},
        {"a first stage of 7,868 trees, 10,000 in all", firstTreeCopied(real, 7865), true},
        {"a tree of 1,000 chained nodes in front of its stages", chainInFront(real, 1000), false},
        {"10,935 trees, the extra ones over the later stages", laterTreesCopied(real, 10, 8800), false},
        {"a tree threshold .Nan", replaceFirst(real, firstNode, "0 -1 0 .Nan"), false},
        {"a tree threshold -.Inf", replaceFirst(real, firstNode, "0 -1 0 -.Inf"), false},
        {"a tree threshold 1e309", replaceFirst(real, firstNode, "0 -1 0 1e309"), false},
        {"a leaf value beyond single precision",
         replaceFirst(real, "8.3781069517135620e-01</leafValues>", "1e39</leafValues>"), false},
        {"a stage threshold .Nan", replaceFirst(real, "<stageThreshold>8.2268941402435303e-01", "<stageThreshold>.Nan"),
         false},
        {"a rectangle weight .Inf", replaceFirst(real, "3 7 14 4 -1.", "3 7 14 4 .Inf"), false},
        {"a feature index equal to the feature count", withFirstFeature(real, featureCount(real)), false},
        {"a rectangle outside the window", replaceFirst(real, "3 7 14 4 -1.", "3 7 40 4 -1."), false},
        {"four rectangles in a feature",
         replaceFirst(real, "3 9 14 2 2.</_>", "3 9 14 2 2.</_><_>0 0 1 1 1.</_><_>0 0 1 1 1.</_>"), false},
        {"a tree node whose child is itself", replaceFirst(real, firstNode, "1 -1 0 4.0141958743333817e-03"), false},
        {"the stage count off by one", replaceFirst(real, "<stageNum>22</stageNum>", "<stageNum>23</stageNum>"), false},
        {"empty file", "", false},
        {"cut in half", real.substr(0, real.size() / 2), false},
        {"cut after its header", real.substr(0, 400), false},
        {"random bytes", noise, false},
        {"well-formed storage without a cascade",
         "<?xml version=\"1.0\"?>\n<opencv_storage>\n<answer>42</answer>\n</opencv_storage>\n", false},
    };
}

std::string readWholeFile(const std::string& path)
{
    // If the file did not open, the first iterator already equals the end one and the string is
    // empty.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {
std::string encoded(const cv::Mat& frame, const char* extension)
{
    std::vector<uchar> bytes;
    if (!cv::imencode(extension, frame, bytes))
        throw std::runtime_error(std::string("cannot encode a frame as ") + extension);
    return std::string(bytes.begin(), bytes.end());
}
}  // namespace

std::string truncatedPng(const cv::Mat& frame)
{
    const std::string png = encoded(frame, ".png");
    return png.substr(0, png.size() / 3);
}

std::string damagedJpeg(const cv::Mat& frame)
{
    // The headers stay whole, so the decoder gets as far as the picture.
    const std::string jpeg = encoded(frame, ".jpg");
    const std::size_t scan = jpeg.find("\xff\xda");
    if (scan == std::string::npos)
        throw std::runtime_error("a JPEG without a scan");
    // For a JPEG with three components the scan header takes 14 bytes: 2 of marker, 2 of length, 1
    // of count, 6 for the components and 3 of parameters. The picture data begins after it, so the
    // frame must be in colour.
    const std::size_t data = scan + 14;
    std::string damaged = jpeg.substr(0, data + (jpeg.size() - data) / 2);
    // Inside picture data, 0xff followed by anything but a zero byte reads as a marker, which
    // upsets the decoder again and again.
    for (std::size_t at = data + 2; at < damaged.size(); at += 7)
        damaged[at] = static_cast<char>(0xff);
    return damaged;
}

void writeWholeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}
