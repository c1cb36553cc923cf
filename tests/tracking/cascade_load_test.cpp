// Loading the classifier: the shipped cascade loads, and every file the
// library cannot make a cascade of is a failed load, never an exception.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tracking/tracking.h"

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

class CascadeLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/velmora-cascade-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override
    {
        for (const std::string& f : files_)
            std::remove(f.c_str());
        rmdir((folder_ + "/folder").c_str());
        rmdir(folder_.c_str());
    }
    std::string file(const std::string& name, const std::string& bytes)
    {
        const std::string path = folder_ + "/" + name;
        writeAll(path, bytes);
        files_.push_back(path);
        return path;
    }

    std::string folder_;
    std::vector<std::string> files_;
};

TEST_F(CascadeLoad, TheShippedCascadeLoads)
{
    cv::CascadeClassifier classifier;
    EXPECT_TRUE(cvLoadCascade(classifier, cascadeName)) << cascadeName;
    EXPECT_FALSE(classifier.empty());
}

TEST_F(CascadeLoad, AnythingButACascadeIsAFailedLoad)
{
    const std::string real = readAll(cascadeName);
    ASSERT_GT(real.size(), 100000u) << "shipped cascade missing: " << cascadeName;

    std::mt19937 random(20110301);
    std::string noise(64 * 1024, '\0');
    for (char& c : noise)
        c = static_cast<char>(random() & 0xff);

    ASSERT_EQ(mkdir((folder_ + "/folder").c_str(), 0755), 0);
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"missing file", folder_ + "/absent.xml"},
        {"empty file", file("empty.xml", "")},
        {"cascade cut in half", file("half.xml", real.substr(0, real.size() / 2))},
        {"cascade cut after its header", file("head.xml", real.substr(0, 400))},
        {"random bytes", file("noise.xml", noise)},
        {"well-formed storage without a cascade", file("other.xml", "<?xml version=\"1.0\"?>\n<opencv_storage>\n"
                                                                    "<answer>42</answer>\n</opencv_storage>\n")},
        {"a folder", folder_ + "/folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::CascadeClassifier classifier;
        bool loaded = true;
        EXPECT_NO_THROW(loaded = cvLoadCascade(classifier, c.path));
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(classifier.empty());
    }
}

}  // namespace
