// The viewpoint filter: a tenth of the way towards each observation, in
// the filter's own mix of single and double precision.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "view/FaceObservation.h"
#include "view/viewpoint.h"

namespace {

std::string hex(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(v));
    return text;
}

::testing::AssertionResult sameBits(float seen, float expected)
{
    if (seen == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "saw " << hex(seen) << ", expected " << hex(expected);
}

// The two ways of getting the filter step nearly right.
float allDouble(float current, float target)
{
    return static_cast<float>(static_cast<double>(current) +
                              (static_cast<double>(target) - static_cast<double>(current)) * 0.1);
}

float allSingle(float current, float target)
{
    return current + 0.1f * (target - current);
}

TEST(ViewpointFilter, WorkedExampleFromTheStartViewpoint)
{
    const FaceObservation seen{80.0f, 120.0f, -60.0f};
    const Viewpoint first = filterViewpoint(Viewpoint{0.0f, 0.0f, 1.0f}, seen);
    EXPECT_EQ(first.faceX, 1.0f);
    EXPECT_EQ(first.faceY, -1.0f);
    EXPECT_EQ(first.faceRadius, 5.9f);

    const Viewpoint second = filterViewpoint(first, seen);
    EXPECT_EQ(second.faceX, 1.9f);
    EXPECT_EQ(second.faceY, -1.9f);
}

TEST(ViewpointFilter, SmallFacesDriveTheRadiusBelowZero)
{
    const FaceObservation seen{20.0f, 0.0f, 0.0f};
    const Viewpoint first = filterViewpoint(Viewpoint{0.0f, 0.0f, 1.0f}, seen);
    EXPECT_EQ(first.faceRadius, -0.1f);
    const Viewpoint second = filterViewpoint(first, seen);
    // The nearest float to -1.09 is one step further out.
    EXPECT_TRUE(sameBits(second.faceRadius, -0x1.170a3cp+0f));
    EXPECT_FLOAT_EQ(second.faceRadius, -1.09f);
}

// Viewpoints and whole-pixel observations for which the filter's mixed
// precision lands on a different last bit than an all-double or an
// all-single update, in all three values at once.
struct PrecisionCase {
    const char* name;
    Viewpoint from;
    FaceObservation seen;
    Viewpoint expected;
};

const std::vector<PrecisionCase> precisionCases = {
    {"face left of and above the reference, large",
     {0x1.9c6d3ap+2f, 0x1.701b4ep+2f, -0x1.7b374ap+4f},
     {184.0f, -238.0f, -231.0f},
     {0x1.e88058p+1f, 0x1.53957ep+0f, -0x1.7b93d4p+2f}},
    {"face right of and below the reference",
     {-0x1.b22224p+0f, 0x1.733332p-1f, -0x1.72e978p+4f},
     {195.0f, 228.0f, 83.0f},
     {0x1.7eb84ap-2f, 0x1.04962ep+1f, -0x1.17487ap+2f}},
    {"small face, left and above",
     {0x1.bdf92ep+2f, -0x1.7962fcp+1f, 0x1.624dd2p+3f},
     {83.0f, -263.0f, -219.0f},
     {0x1.051bfep+2f, -0x1.936c8ap+2f, 0x1.e8793ep+3f}},
    {"radius rising towards zero",
     {-0x1.e962fcp+0f, 0x1.88da72p+2f, -0x1.2af1aap+4f},
     {197.0f, -108.0f, -216.0f},
     {-0x1.4f6c8ap+1f, 0x1.ecac02p+0f, -0x1.d97eccp-4f}},
};

TEST(ViewpointFilter, MixedPrecisionBitForBit)
{
    for (const PrecisionCase& c : precisionCases) {
        SCOPED_TRACE(c.name);
        struct Value {
            const char* name;
            float current;
            float target;
            float expected;
        };
        const Value values[] = {
            {"faceX", c.from.faceX, c.seen.dx / 12.0f, c.expected.faceX},
            {"faceY", c.from.faceY, c.seen.dy / 6.0f, c.expected.faceY},
            {"faceRadius", c.from.faceRadius, c.seen.radius - 30.0f, c.expected.faceRadius},
        };
        for (const Value& v : values) {
            SCOPED_TRACE(v.name);
            EXPECT_TRUE(sameBits(smoothTowards(v.current, v.target), v.expected));
            // The case tells the precisions apart.
            EXPECT_NE(allDouble(v.current, v.target), v.expected) << hex(v.expected);
            EXPECT_NE(allSingle(v.current, v.target), v.expected) << hex(v.expected);
        }
        const Viewpoint next = filterViewpoint(c.from, c.seen);
        EXPECT_TRUE(sameBits(next.faceX, c.expected.faceX));
        EXPECT_TRUE(sameBits(next.faceY, c.expected.faceY));
        EXPECT_TRUE(sameBits(next.faceRadius, c.expected.faceRadius));
    }
}

}  // namespace
