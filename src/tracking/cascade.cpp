// Loading the face cascade: its text bounded, its counts checked, then
// the classifier built from that very text.
#include "tracking/cascade.h"

#include <cmath>
#include <limits>
#include <vector>

#include "tracking/detect.h"
#include "util/input_file.h"

namespace {

// What the library's Haar features and trees hold.
constexpr std::size_t rectsPerFeature = 3;
constexpr std::size_t valuesPerRect = 5;  // x, y, width, height, weight
constexpr std::size_t valuesPerNode = 4;  // left, right, feature, threshold
constexpr int maxWindowSide = 1024;

// The classifier keeps its thresholds, leaves and weights in single
// precision. NaN, an infinity (.Inf, or 1e309 as it reads) or a value
// beyond single precision makes comparisons fail: a cascade that loads
// and never finds a face.
bool isNumber(const cv::FileNode& node)
{
    if (node.isInt())
        return true;
    if (!node.isReal())
        return false;
    const double value = node.real();
    return std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max();
}

bool isText(const cv::FileNode& node, const char* text)
{
    return node.isString() && node.string() == text;
}

std::vector<cv::FileNode> elementsOf(const cv::FileNode& seq)
{
    std::vector<cv::FileNode> elements;
    if (!seq.isSeq())
        return elements;
    elements.reserve(seq.size());
    for (cv::FileNodeIterator it = seq.begin(); it != seq.end(); ++it)
        elements.push_back(*it);
    return elements;
}

// A count the file gives must be there and match what it holds.
bool countMatches(const cv::FileNode& count, std::size_t held)
{
    return count.isInt() && static_cast<int>(count) >= 0 && static_cast<std::size_t>(static_cast<int>(count)) == held;
}

bool soundRect(const cv::FileNode& rect, cv::Size window, bool tilted)
{
    const std::vector<cv::FileNode> v = elementsOf(rect);
    if (v.size() != valuesPerRect || !isNumber(v[4]))
        return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (!v[i].isInt())
            return false;
    const long long x = static_cast<int>(v[0]);
    const long long y = static_cast<int>(v[1]);
    const long long w = static_cast<int>(v[2]);
    const long long h = static_cast<int>(v[3]);
    if (w <= 0 || h <= 0 || x < 0 || y < 0)
        return false;
    // A tilted rectangle stands on its corner (x, y) and reaches h to the
    // left, w to the right and w + h down.
    if (tilted)
        return x - h >= 0 && x + w <= window.width && y + w + h <= window.height;
    return x + w <= window.width && y + h <= window.height;
}

bool soundFeature(const cv::FileNode& feature, cv::Size window)
{
    if (!feature.isMap())
        return false;
    const cv::FileNode tiltedNode = feature["tilted"];
    if (!tiltedNode.empty() && !tiltedNode.isInt())
        return false;
    const bool tilted = !tiltedNode.empty() && static_cast<int>(tiltedNode) != 0;
    const std::vector<cv::FileNode> rects = elementsOf(feature["rects"]);
    if (rects.empty() || rects.size() > rectsPerFeature)
        return false;
    for (const cv::FileNode& rect : rects)
        if (!soundRect(rect, window, tilted))
            return false;
    return true;
}

// The classifier walks a tree from node 0: a child above 0 is a node, one
// of 0 or below is leaf -child. Children further on keep every walk short.
// Wide enough that -child holds for every int the file may give.
bool soundChild(long long child, long long node, long long nodes)
{
    return child > 0 ? child > node && child < nodes : -child <= nodes;
}

// `nodes` gets the tree's node count.
bool soundTree(const cv::FileNode& tree, int features, std::size_t& nodes)
{
    if (!tree.isMap())
        return false;
    const std::vector<cv::FileNode> values = elementsOf(tree["internalNodes"]);
    const std::vector<cv::FileNode> leaves = elementsOf(tree["leafValues"]);
    if (values.empty() || values.size() % valuesPerNode != 0)
        return false;
    nodes = values.size() / valuesPerNode;
    if (leaves.size() != nodes + 1)
        return false;
    for (const cv::FileNode& leaf : leaves)
        if (!isNumber(leaf))
            return false;
    const long long count = static_cast<long long>(nodes);
    for (long long node = 0; node < count; ++node) {
        const cv::FileNode* v = &values[static_cast<std::size_t>(node) * valuesPerNode];
        if (!v[0].isInt() || !v[1].isInt() || !v[2].isInt() || !isNumber(v[3]))
            return false;
        const int feature = static_cast<int>(v[2]);
        if (feature < 0 || feature >= features)
            return false;
        if (!soundChild(static_cast<int>(v[0]), node, count) || !soundChild(static_cast<int>(v[1]), node, count))
            return false;
    }
    return true;
}

// What the stages so far cost: their nodes, the nodes an ordinary window
// walks in them, and the share of windows the next stage is given.
struct CascadeCost {
    std::size_t nodes = 0;
    double perWindow = 0.0;
    double reaching = 1.0;
};

// Adds the stage to `cost`; false once the cascade costs too much.
bool soundStage(const cv::FileNode& stage, int features, CascadeCost& cost)
{
    if (!stage.isMap() || !isNumber(stage["stageThreshold"]))
        return false;
    const cv::FileNode list = stage["weakClassifiers"];
    // Counted before they are read, so that a huge list is refused cheaply.
    if (!list.isSeq() || list.size() > cascadeMaxWeakClassifiers - cost.nodes)
        return false;
    const std::vector<cv::FileNode> trees = elementsOf(list);
    if (trees.empty() || !countMatches(stage["maxWeakCount"], trees.size()))
        return false;
    std::size_t stageNodes = 0;
    for (const cv::FileNode& tree : trees) {
        std::size_t nodes = 0;
        if (!soundTree(tree, features, nodes))
            return false;
        stageNodes += nodes;
    }
    // Carried across the stages: the limits hold for the whole cascade.
    cost.nodes += stageNodes;
    cost.perWindow += static_cast<double>(stageNodes) * cost.reaching;
    cost.reaching /= 2.0;
    return cost.nodes <= cascadeMaxNodes && cost.perWindow <= cascadeMaxWindowCost;
}

}  // namespace

bool xmlWithinDepth(const std::string& text, int maxDepth)
{
    int depth = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        // The reader's quoted strings may hold markup the count would miss.
        if (c == '"' || c == '\'')
            return false;
        if (c != '<') {
            ++at;
            continue;
        }
        if (text.compare(at, 4, "<!--") == 0) {
            const std::size_t end = text.find("-->", at + 4);
            if (end == std::string::npos)
                return false;
            at = end + 3;
            continue;
        }
        const bool declaration = text.compare(at, 2, "<?") == 0;
        const bool closing = text.compare(at, 2, "</") == 0;
        if (text.compare(at, 2, "<!") == 0 || (declaration && depth != 0))
            return false;
        // To the end of the tag, over quoted attribute values.
        std::size_t end = at + 1;
        char quote = 0;
        for (; end < text.size(); ++end) {
            const char t = text[end];
            if (t == '<')
                return false;
            if (quote != 0) {
                if (t == quote)
                    quote = 0;
            } else if (t == '"' || t == '\'') {
                if (closing)
                    return false;
                quote = t;
            } else if (t == '>' && (!declaration || text[end - 1] == '?')) {
                break;
            }
        }
        if (end >= text.size())
            return false;
        if (closing) {
            if (--depth < 0)
                return false;
        } else if (!declaration && text[end - 1] != '/') {
            if (++depth > maxDepth)
                return false;
        }
        at = end + 1;
    }
    return depth == 0;
}

bool cascadeIsSound(const cv::FileNode& cascade)
{
    if (!cascade.isMap() || !isText(cascade["stageType"], "BOOST") || !isText(cascade["featureType"], "HAAR"))
        return false;
    const cv::FileNode width = cascade["width"];
    const cv::FileNode height = cascade["height"];
    if (!width.isInt() || !height.isInt())
        return false;
    const cv::Size window(static_cast<int>(width), static_cast<int>(height));
    if (window.width < 1 || window.height < 1 || window.width > maxWindowSide || window.height > maxWindowSide)
        return false;
    // Haar trees split on ordered values only: no categories.
    const cv::FileNode featureParams = cascade["featureParams"];
    if (!featureParams.isMap() || !countMatches(featureParams["maxCatCount"], 0))
        return false;

    const std::vector<cv::FileNode> features = elementsOf(cascade["features"]);
    const std::vector<cv::FileNode> stages = elementsOf(cascade["stages"]);
    if (features.empty() || stages.empty() || !countMatches(cascade["stageNum"], stages.size()))
        return false;
    for (const cv::FileNode& feature : features)
        if (!soundFeature(feature, window))
            return false;
    CascadeCost cost;
    for (const cv::FileNode& stage : stages)
        if (!soundStage(stage, static_cast<int>(features.size()), cost))
            return false;
    return true;
}

bool findsFaceInFlatGrey(cv::CascadeClassifier& classifier)
{
    // The library skips a window whose grey levels vary by less than about
    // 10 as featureless, so mid grey is dithered by 16 from pixel to pixel:
    // still flat to every Haar feature, which sums whole rectangles.
    const cv::Size window = classifier.getOriginalWindowSize();
    cv::Mat grey(window * 2, CV_8UC1);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            grey.at<uchar>(y, x) = static_cast<uchar>((x + y) % 2 == 0 ? 128 - 16 : 128 + 16);
    std::vector<cv::Rect> faces;
    // No neighbours asked for: a single window let through counts.
    classifier.detectMultiScale(grey, faces, detectScaleFactor, 0, cv::CASCADE_SCALE_IMAGE, window);
    return !faces.empty();
}

bool loadCascade(cv::CascadeClassifier& classifier, const std::string& path)
{
    // The file is read once, checked, and the classifier built from the
    // very text that was checked (see cascade.h for why).
    std::string text;
    if (readInputFile(path, cascadeMaxBytes, text) != InputFile::read)
        return false;
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos || text.compare(start, 5, "<?xml") != 0 || !xmlWithinDepth(text, cascadeMaxDepth))
        return false;
    try {
        const cv::FileStorage storage(text,
                                      cv::FileStorage::READ | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_XML);
        const cv::FileNode root = storage.getFirstTopLevelNode();
        if (cascadeIsSound(root) && classifier.read(root) && !findsFaceInFlatGrey(classifier))
            return true;
    } catch (const cv::Exception&) {
    }
    // What a failed load leaves is an empty classifier.
    classifier = cv::CascadeClassifier();
    return false;
}
