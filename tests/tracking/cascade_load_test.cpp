// Loading the classifier: the shipped cascade loads, and every file the
// library cannot make a sound cascade of is a failed load: never an
// exception, a crash or a wait.
#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "support/damage.h"
#include "support/temp_dir.h"
#include "tracking/cascade.h"
#include "tracking/tracking.h"

namespace {

class CascadeLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        real_ = readWholeFile(cascadeName);
        ASSERT_GT(real_.size(), 100000u) << "shipped cascade missing: " << cascadeName;
    }
    std::string file(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir_.path() + "/" + name;
        writeWholeFile(path, bytes);
        return path;
    }
    std::string fifo(const std::string& name)
    {
        const std::string path = dir_.path() + "/" + name;
        if (mkfifo(path.c_str(), 0600) != 0)
            throw std::runtime_error("cannot make the FIFO " + path);
        return path;
    }

    TempDir dir_;
    std::string real_;
};

TEST_F(CascadeLoad, SoundCascadesLoad)
{
    const std::string debian = VELMORA_DEBIAN_CASCADES;
    struct Case {
        std::string name;
        std::string path;
    };
    const Case cases[] = {
        {"the shipped cascade", cascadeName},
        // Nothing hangs on the path.
        {"a copy elsewhere", file("copy.xml", real_)},
        {"the last feature asked for", file("last.xml", withFirstFeature(real_, featureCount(real_) - 1))},
        {"Debian's frontalface_default", debian + "/haarcascade_frontalface_default.xml"},
        {"Debian's frontalface_alt2", debian + "/haarcascade_frontalface_alt2.xml"},
        // The most nodes of Debian's, and the costliest for every window.
        {"Debian's frontalface_alt_tree", debian + "/haarcascade_frontalface_alt_tree.xml"},
        {"Debian's upperbody", debian + "/haarcascade_upperbody.xml"},
        // Trees of three nodes; tilted features.
        {"Debian's eye_tree_eyeglasses", debian + "/haarcascade_eye_tree_eyeglasses.xml"},
        {"Debian's frontalcatface_extended", debian + "/haarcascade_frontalcatface_extended.xml"},
        {"Debian's eye", debian + "/haarcascade_eye.xml"},
        {"Debian's frontalcatface", debian + "/haarcascade_frontalcatface.xml"},
        {"Debian's fullbody", debian + "/haarcascade_fullbody.xml"},
        {"Debian's lefteye_2splits", debian + "/haarcascade_lefteye_2splits.xml"},
        {"Debian's lowerbody", debian + "/haarcascade_lowerbody.xml"},
        {"Debian's profileface", debian + "/haarcascade_profileface.xml"},
        {"Debian's righteye_2splits", debian + "/haarcascade_righteye_2splits.xml"},
        {"Debian's russian_plate_number", debian + "/haarcascade_russian_plate_number.xml"},
        {"Debian's smile", debian + "/haarcascade_smile.xml"},
        // Some chained nodes every window walks still fit the tick.
        {"a tree of 40 chained nodes in front of its stages", file("chain.xml", chainInFront(real_, 40))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::CascadeClassifier classifier;
        EXPECT_TRUE(loadCascade(classifier, c.path)) << c.path;
        EXPECT_FALSE(classifier.empty());
    }
}

TEST_F(CascadeLoad, AnythingButASoundCascadeIsAFailedLoad)
{
    ASSERT_EQ(mkdir((dir_.path() + "/folder").c_str(), 0755), 0);
    struct Case {
        std::string name;
        std::string path;
    };
    std::vector<Case> cases = {
        {"missing file", dir_.path() + "/absent.xml"},
        {"a folder", dir_.path() + "/folder"},
        {"a FIFO without a writer", fifo("fifo.xml")},
        {"a FIFO whose writer sends nothing", fifo("silent.xml")},
        {"a device", "/dev/zero"},
    };
    // Held open for writing, without a word, for the rest of the test.
    const int silentWriter = open((dir_.path() + "/silent.xml").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(silentWriter, 0);
    int n = 0;
    for (const DamagedCascade& damaged : damagedCascades(real_))
        cases.push_back({damaged.name, file("damaged" + std::to_string(n++) + ".xml", damaged.text)});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::CascadeClassifier classifier;
        bool loaded = true;
        EXPECT_NO_THROW(loaded = loadCascade(classifier, c.path));
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(classifier.empty());
    }
    close(silentWriter);
}

// Random damage to the real cascade: whatever loads must detect without
// fault (the sanitized build sees every stray read), whatever does not
// load is a plain failed load.
TEST_F(CascadeLoad, RandomlyDamagedCascadesLoadSoundOrNotAtAll)
{
    std::mt19937 random(20261222);
    cv::Mat picture(240, 320, CV_8UC1);
    cv::randu(picture, 0, 256);
    const char digits[] = "0123456789-";
    int loaded = 0;
    const int copies = 60;
    for (int i = 0; i < copies; ++i) {
        std::string text = real_;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // Mostly digits in the numbers, now and then markup.
            const std::size_t at = 2000 + random() % (text.size() - 2000);
            if (random() % 4 == 0)
                text.erase(at, 1 + random() % 40);
            else
                text[at] = std::isdigit(static_cast<unsigned char>(text[at])) != 0 ? digits[random() % 11] : text[at];
        }
        SCOPED_TRACE("copy " + std::to_string(i));
        cv::CascadeClassifier classifier;
        bool ok = false;
        EXPECT_NO_THROW(ok = loadCascade(classifier, file("random" + std::to_string(i) + ".xml", text)));
        if (!ok)
            continue;
        ++loaded;
        std::vector<cv::Rect> faces;
        EXPECT_NO_THROW(classifier.detectMultiScale(picture, faces, 1.1, 2, 0, cv::Size(30, 30)));
    }
    // Most edits change a number and leave a cascade that still loads.
    EXPECT_GT(loaded, copies / 4);
    EXPECT_LT(loaded, copies);
}

}  // namespace
