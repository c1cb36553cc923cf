/*
 * Makes random camera frames, and encoded and often damaged copies of frames, from a seed and an
 * input number. randomShot sets up a fresh Generator for each call, so one input can be made again
 * without those before it. make chooses between a failed read, an empty frame, plain content and a
 * pasted face, and writes its choices into what. The draws share one stream, so adding, removing
 * or moving one changes what the same seed gives from there on. randomEncoding seeds a stream of
 * its own and takes nothing from the Generator but the frame.
 */
#include "support/random_frames.h"

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// A face counts as whole when this many sides round its centre, half a
// side plus a third for hair and neck, lie in the frame.
constexpr double wholeMargin = 0.5 + 1.0 / 3;
constexpr int maxWidth = 1000;
constexpr int maxHeight = 800;

// make picks from this list with uniform(0, 7), so the bound there has to follow its length.
const int depths[] = {CV_8U, CV_8S, CV_16U, CV_16S, CV_32S, CV_16F, CV_32F, CV_64F};

// The default stands for CV_64F, so a depth added to the list needs a case of its own or it is
// reported under the wrong name.
const char* depthName(int depth)
{
    switch (depth) {
    case CV_8U:
        return "8U";
    case CV_8S:
        return "8S";
    case CV_16U:
        return "16U";
    case CV_16S:
        return "16S";
    case CV_32S:
        return "32S";
    case CV_16F:
        return "16F";
    case CV_32F:
        return "32F";
    default:
        return "64F";
    }
}

// The value range a camera of that depth would use for its pixels.
struct Range {
    double low, high;
};
// Gives the scale and offset with which patterns and photographs are brought to a depth. The
// floating-point depths share the default of 0 to 1.
Range fullRange(int depth)
{
    switch (depth) {
    case CV_8U:
        return {0, 255};
    case CV_8S:
        return {-128, 127};
    case CV_16U:
        return {0, 65535};
    case CV_16S:
        return {-32768, 32767};
    case CV_32S:
        return {-2147483648.0, 2147483647.0};
    default:
        return {0, 1};
    }
}

class Generator {
public:
    Generator(std::uint64_t seed, int input, const FacePhoto& photo) : photo_(photo)
    {
        // seed_seq keeps 32 bits of each value, so the seed goes in as two halves; otherwise 5 and
        // 2^32 + 5 would give the same shots.
        std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                          static_cast<std::uint32_t>(input)};
        rng_.seed(seq);
        // OpenCV's generator does the noise fills. Seeding it from the first draw of rng_ makes
        // the noise repeat with the seed too.
        cvRng_ = cv::RNG(rng_());
    }

    RandomShot make()
    {
        RandomShot shot;
        // Read as a percentage: 0 to 5 is a failed read, 6 and 7 a stale frame, 8 to 10 an empty
        // one, 11 to 59 plain content and 60 to 99 a face, so 6, 2, 3, 49 and 40 in a hundred.
        const int kind = uniform(0, 99);
        if (kind < 6) {
            shot.delivered = false;
            shot.what = "failed read";
            return shot;
        }
        if (kind < 8) {
            // A driver that says no but leaves its last buffer behind.
            shot.delivered = false;
            shot.frame = cv::Mat(480, 640, CV_8UC3, cv::Scalar(90, 90, 90));
            shot.what = "failed read with a stale frame";
            return shot;
        }
        if (kind < 11) {
            shot.what = "empty frame";
            return shot;
        }

        const bool faceFrame = kind >= 60;
        // Faces want room; most face frames get it.
        const cv::Size size =
            faceFrame && uniform(0, 2) > 0 ? cv::Size(uniform(240, maxWidth), uniform(240, maxHeight)) : pickSize();
        int channels = uniform(1, 4);
        int depth = depths[uniform(0, 7)];
        // Half the face frames are forced to 8-bit colour, the one form that can be marked
        // clearFace; the others keep the drawn form.
        if (faceFrame && uniform(0, 1) == 0) {
            channels = 3;
            depth = CV_8U;
        }
        shot.what = std::to_string(size.width) + "x" + std::to_string(size.height) + " " + depthName(depth) + "C" +
                    std::to_string(channels);

        cv::Mat pixels;
        // pickSize can return a width or height of 0, and a face cannot be placed in such a frame.
        if (faceFrame && !size.empty())
            pixels = faceContent(size, channels, depth, shot);
        else
            pixels = plainContent(size, channels, depth, shot.what);

        // Now and then a view into a larger buffer, rows not contiguous.
        if (!pixels.empty() && uniform(0, 6) == 0) {
            const int left = uniform(1, 16), top = uniform(0, 8);
            // At least one spare column on each side makes the buffer's rows longer than the
            // view's; above and below the margin may be 0.
            cv::Mat buffer(pixels.rows + top + uniform(0, 8), pixels.cols + left + uniform(1, 16), pixels.type(),
                           cv::Scalar::all(0));
            cv::Mat view = buffer(cv::Rect(left, top, pixels.cols, pixels.rows));
            // The view already has the right size and type, so copyTo writes into the buffer
            // instead of allocating. The view shares ownership of the buffer, which therefore
            // lives on after this block.
            pixels.copyTo(view);
            pixels = view;
            shot.what += ", strided";
        }
        shot.frame = pixels;
        return shot;
    }

private:
    // Both ends are included, so uniform(0, 1) is a coin toss. real leaves its upper end out.
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    double real(double low, double high) { return std::uniform_real_distribution<double>(low, high)(rng_); }

    // Four draws in ten go to the special shapes, a tenth to each, and six to the default. Only
    // case 0 can give an empty size.
    cv::Size pickSize()
    {
        switch (uniform(0, 9)) {
        case 0:  // tiny, down to nothing
            return cv::Size(uniform(0, 3), uniform(0, 3));
        case 1:  // one row or column or a few
            return uniform(0, 1) ? cv::Size(uniform(1, maxWidth), uniform(1, 3))
                                 : cv::Size(uniform(1, 3), uniform(1, maxHeight));
        case 2:  // very wide or very tall
            return uniform(0, 1) ? cv::Size(uniform(400, maxWidth), uniform(4, 40))
                                 : cv::Size(uniform(4, 40), uniform(300, maxHeight));
        case 3: {  // what cameras deliver
            const cv::Size usual[] = {{640, 480}, {320, 240}, {160, 120}, {800, 600}, {960, 720}, {1000, 562}};
            return usual[uniform(0, 5)];
        }
        default:
            return cv::Size(uniform(2, maxWidth), uniform(2, maxHeight));
        }
    }

    // Values in [0, 1] of one of the calm patterns, one channel, doubles.
    cv::Mat unitPattern(cv::Size size, std::string& what)
    {
        cv::Mat unit(size, CV_64FC1);
        const int pattern = uniform(0, 3);
        // All three values are drawn whichever pattern uses them: the checks need all of them, the
        // ramps a and b, the constant just a.
        const double a = real(0, 1), b = real(0, 1);
        const int cell = uniform(1, 64);
        what += pattern == 0   ? ", constant"
                : pattern == 1 ? ", ramp across"
                : pattern == 2 ? ", ramp down"
                               : ", checks";
        for (int y = 0; y < size.height; ++y) {
            double* row = unit.ptr<double>(y);
            for (int x = 0; x < size.width; ++x) {
                switch (pattern) {
                case 0:
                    row[x] = a;
                    break;
                case 1:
                    // Dividing by width - 1 makes the last column reach b: from 0.2 to 0.8 over 4
                    // columns, x = 1 gives 0.4 and x = 3 gives 0.8. A single column would divide
                    // by zero and takes a instead.
                    row[x] = size.width > 1 ? a + (b - a) * x / (size.width - 1) : a;
                    break;
                case 2:
                    row[x] = size.height > 1 ? a + (b - a) * y / (size.height - 1) : a;
                    break;
                default:
                    // With cell 8, the pixel (10, 3) lies in square 1 + 0, which is odd and gets
                    // a; (10, 9) lies in 1 + 1, which is even and gets b.
                    row[x] = ((x / cell + y / cell) % 2) ? a : b;
                    break;
                }
            }
        }
        return unit;
    }

    // Noise over the depth's whole range, a calm pattern per channel, or
    // for floating-point frames values far outside [0, 1], NaN and infinity.
    cv::Mat plainContent(cv::Size size, int channels, int depth, std::string& what)
    {
        // Half floats are made as floats and narrowed at the end.
        const bool half = depth == CV_16F;
        if (half)
            depth = CV_32F;
        cv::Mat m(size, CV_MAKETYPE(depth, channels));
        // Leaves early, with the wanted type still set, because the steps below draw positions up
        // to total - 1 and need at least one element.
        if (size.empty())
            return half ? cv::Mat(size, CV_MAKETYPE(CV_16F, channels)) : m;
        const Range r = fullRange(depth);
        const int content = uniform(0, 9);
        if (content < 4) {
            what += ", noise";
            const bool floating = depth == CV_32F || depth == CV_64F;
            // One floating-point noise frame in three reaches about a million beyond the range at
            // both ends; integer depths get no extra span.
            const double span = floating && uniform(0, 2) == 0 ? 1e6 : 0;
            cvRng_.fill(m, cv::RNG::UNIFORM, cv::Scalar::all(r.low - span), cv::Scalar::all(r.high + span));
        } else {
            std::vector<cv::Mat> planes;
            for (int c = 0; c < channels; ++c) {
                cv::Mat plane;
                // Maps 0 to 1 onto the depth's range: for CV_8S the factor is 255 and the offset
                // -128, so 0 becomes -128 and 1 becomes 127. Each channel draws its own pattern,
                // and what names them in channel order.
                unitPattern(size, what).convertTo(plane, depth, r.high - r.low, r.low);
                planes.push_back(plane);
            }
            cv::merge(planes, m);
        }
        // Half floats take part as well, since depth reads CV_32F for them here.
        if ((depth == CV_32F || depth == CV_64F) && uniform(0, 3) == 0) {
            what += ", NaN and infinity";
            const double odd[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), 1e300};
            // One row and one channel over the same memory, so that a single index reaches any
            // value of any channel and writes go through to m. This works because m is continuous.
            cv::Mat flat = m.reshape(1, 1);
            // One value in fifty, but at least one: 10 x 10 pixels of 3 channels make 300 values
            // and 6 draws. Positions may repeat.
            const int n = std::max(1, static_cast<int>(flat.total() / 50));
            for (int i = 0; i < n; ++i) {
                const int at = uniform(0, static_cast<int>(flat.total()) - 1);
                const double v = odd[uniform(0, 3)];
                if (depth == CV_32F)
                    flat.at<float>(0, at) = static_cast<float>(v);
                else
                    flat.at<double>(0, at) = v;
            }
        }
        // Narrowing comes after the odd values are planted, so NaN and infinity are carried over
        // into the half floats.
        if (half) {
            cv::Mat narrowed;
            m.convertTo(narrowed, CV_16F);
            return narrowed;
        }
        return m;
    }

    // The photograph's face pasted at a random place and size on a plain,
    // ramped or noisy 8-bit colour frame, then brought to the wanted
    // channel count and depth the way a camera of that kind would show it.
    cv::Mat faceContent(cv::Size size, int channels, int depth, RandomShot& shot)
    {
        cv::Mat colour(size, CV_8UC3);
        const int background = uniform(0, 3);
        // Stays true for every background but noise, on which a face is never marked as clear.
        bool calm = true;
        if (background == 0) {
            colour.setTo(plainBackground);
            shot.what += ", plain";
        } else if (background == 1) {
            colour.setTo(cv::Scalar(uniform(0, 255), uniform(0, 255), uniform(0, 255)));
            shot.what += ", flat colour";
        } else if (background == 2) {
            std::vector<cv::Mat> planes;
            for (int c = 0; c < 3; ++c) {
                cv::Mat plane;
                unitPattern(size, shot.what).convertTo(plane, CV_8U, 255);
                planes.push_back(plane);
            }
            cv::merge(planes, colour);
        } else {
            // The upper bound is exclusive for integer fills, so 256 lets 255 occur.
            cvRng_.fill(colour, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
            shot.what += ", noise";
            calm = false;
        }

        // Half the faces lie wholly inside the frame where it has room,
        // the others anywhere, of any size, cut off by the border or not.
        const double longest = std::max(size.width, size.height);
        // The largest side whose margins still fit the shorter edge: for 640 x 480 it is 480 / (2
        // * 0.833), or 288.
        const double roomy = std::min(size.width, size.height) / (2 * wholeMargin);
        double side;
        cv::Point2d centre;
        // The bound of 70 keeps roomy above the 60 that the next line draws from. Smaller frames
        // always take the other branch.
        if (roomy >= 70 && uniform(0, 1) == 0) {
            // Where there is room, a coin toss draws the side from clearFaceMinSide upwards, so
            // the face is large enough to count as clear.
            side = roomy > clearFaceMinSide && uniform(0, 1) ? real(clearFaceMinSide, roomy) : real(60, roomy);
            // A side of 120 needs 100 pixels each way, so in a 640 x 480 frame the centre falls
            // between 100 and 540 across and 100 and 380 down.
            const double reach = wholeMargin * side;
            centre = cv::Point2d(real(reach, size.width - reach), real(reach, size.height - reach));
        } else {
            // The floor of 40 keeps the upper bound above 20 in small frames: with a longest edge
            // of 10, 0.7 of it would be only 7. The centre may lie up to a tenth of the frame
            // outside it.
            side = real(20, std::max(40.0, 0.7 * longest));
            centre = cv::Point2d(real(-0.1, 1.1) * size.width, real(-0.1, 1.1) * size.height);
        }
        // From here on the place and size that paste returns are used, not the ones asked for.
        shot.face = photo_.paste(colour, centre, side);
        shot.hasFace = true;
        shot.what += ", face " + std::to_string(cvRound(shot.face.side)) + " px at (" +
                     std::to_string(cvRound(shot.face.centre.x)) + ", " + std::to_string(cvRound(shot.face.centre.y)) +
                     ")";

        // Measured afresh for both branches, since a face placed anywhere can also turn out whole.
        const double reach = shot.face.side * wholeMargin;
        const bool whole = shot.face.centre.x - reach >= 0 && shot.face.centre.y - reach >= 0 &&
                           shot.face.centre.x + reach <= size.width && shot.face.centre.y + reach <= size.height;
        const bool clear = calm && whole && shot.face.side >= clearFaceMinSide;
        // At most one of the two marks is set: clearFace for frames that are already 8-bit colour,
        // clearConverted for the other forms. A two-channel frame gets neither.
        shot.clearFace = clear && channels == 3 && depth == CV_8U;
        shot.clearConverted = clear && channels != 2 && !shot.clearFace;

        cv::Mat shaped;
        switch (channels) {
        case 1:
            cv::cvtColor(colour, shaped, cv::COLOR_BGR2GRAY);
            break;
        case 2: {
            cv::Mat grey;
            cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
            // The same grey goes into both channels; cvtColor is not used to make a two-channel
            // picture.
            cv::merge(std::vector<cv::Mat>{grey, grey}, shaped);
            break;
        }
        case 3:
            shaped = colour;
            break;
        default:
            cv::cvtColor(colour, shaped, cv::COLOR_BGR2BGRA);
            break;
        }
        // 0 to 255 onto the depth's whole range (0 to 1 for floating point).
        const Range r = fullRange(depth);
        cv::Mat out;
        // For CV_16U the factor is 65535 / 255 = 257, so 255 becomes 65535; for CV_8S it is 1 with
        // an offset of -128, so 255 becomes 127. A fourth channel is scaled along with the
        // colours.
        shaped.convertTo(out, depth, (r.high - r.low) / 255, r.low);
        return out;
    }

    // Held by reference: the caller's photograph must outlive the Generator, which in randomShot
    // lasts for one expression.
    const FacePhoto& photo_;
    std::mt19937_64 rng_;
    cv::RNG cvRng_;
};

}  // namespace

RandomShot randomShot(std::uint64_t seed, int input, const FacePhoto& photo)
{
    return Generator(seed, input, photo).make();
}

std::optional<EncodedFrame> randomEncoding(std::uint64_t seed, int input, const cv::Mat& frame)
{
    const int cn = frame.channels();
    // PNG holds 8 and 16 bits with one, three or four channels. Other frames return nothing before
    // any draw is made.
    if (frame.empty() || frame.dims != 2 || (frame.depth() != CV_8U && frame.depth() != CV_16U) || cn == 2)
        return std::nullopt;
    // The fourth word separates this stream from the Generator's for the same seed and input, so
    // the damage does not follow the draws that made the frame.
    std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                      static_cast<std::uint32_t>(input), 0x5eedu};
    std::mt19937_64 rng(seq);
    const auto uniform = [&](long low, long high) { return std::uniform_int_distribution<long>(low, high)(rng); };
    if (uniform(0, 1) == 0)
        return std::nullopt;
    // JPEG is left to 8-bit frames of one or three channels, and there a coin toss decides; 16-bit
    // and four-channel frames have to be PNG.
    const bool png = frame.depth() != CV_8U || cn == 4 || uniform(0, 1) == 0;
    std::vector<uchar> buffer;
    if (!cv::imencode(png ? ".png" : ".jpg", frame, buffer))
        return std::nullopt;
    EncodedFrame encoded;
    encoded.bytes.assign(buffer.begin(), buffer.end());
    encoded.what = png ? "PNG" : "JPEG";
    std::string& b = encoded.bytes;
    // Reads the size at the moment of the call and needs a non-empty b. The result is at most size
    // - 1, so a cut to it removes at least one byte and may leave none.
    const auto at = [&] { return static_cast<std::size_t>(uniform(0, static_cast<long>(b.size()) - 1)); };
    switch (uniform(0, 4)) {
    case 0:
        // Says that the bytes are untouched, not that decoding gives back equal pixels: JPEG loses
        // detail.
        encoded.intact = true;
        encoded.what += ", intact";
        break;
    case 1:
        b.resize(at());
        encoded.what += ", cut short";
        break;
    case 2:
        // A byte may be hit twice or be given the value it had, so intact stays unset even if
        // nothing really changed.
        for (long n = uniform(1, 20); n > 0; --n)
            b[at()] = static_cast<char>(uniform(0, 255));
        encoded.what += ", bytes flipped";
        break;
    case 3: {
        const std::size_t from = at();
        // The run stops at the end of the data: from byte 80 of 100, 20 bytes are zeroed instead
        // of 64.
        std::fill(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(std::min(b.size(), from + 64)), 0);
        encoded.what += ", a run zeroed";
        break;
    }
    default:
        // The cut may leave b empty, so the loop only appends and does not call at again.
        b.resize(at());
        for (long n = uniform(1, 200); n > 0; --n)
            b += static_cast<char>(uniform(0, 255));
        encoded.what += ", junk after a cut";
        break;
    }
    return encoded;
}
