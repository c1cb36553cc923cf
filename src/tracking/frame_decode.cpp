// Decoding frames, silently: TurboJPEG for JPEG, libpng for PNG.
#include "tracking/frame_decode.h"

#include <climits>
#include <csetjmp>
#include <cstring>
#include <memory>

#include <png.h>
#include <turbojpeg.h>

namespace {

bool sizeWithinLimit(long long width, long long height, long long maxPixels)
{
    return width > 0 && height > 0 && width <= INT_MAX && height <= INT_MAX && width * height <= maxPixels;
}

// libjpeg writes 10 scans for a progressive colour picture; other
// encoders a few more.
constexpr int jpegMaxScans = 64;

bool startsWith(const std::string& bytes, const char* signature, std::size_t length)
{
    return bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0;
}

// What a JPEG's markers say of it: whether its frame header is a
// progressive one, and how many scans it holds.
struct JpegScans {
    bool progressive = false;
    int scans = 0;
};

// Walks the segments from the start to the end of the picture, and the
// data of each scan to the marker after it (in scan data a 0xff byte is
// followed by 0 or by a restart marker).
JpegScans jpegScans(const unsigned char* bytes, std::size_t size)
{
    JpegScans found;
    std::size_t at = 2;
    while (at + 4 <= size && bytes[at] == 0xff) {
        const unsigned marker = bytes[at + 1];
        if (marker == 0xff) {
            ++at;
            continue;
        }
        if (marker == 0xd9)
            break;
        // The frame headers: all of C0 to CF but the tables C4, C8 and CC.
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
            found.progressive = marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
        at += 2 + ((std::size_t{bytes[at + 2]} << 8) | bytes[at + 3]);
        if (marker != 0xda)
            continue;
        ++found.scans;
        for (; at + 1 < size; ++at) {
            const auto* next = static_cast<const unsigned char*>(std::memchr(bytes + at, 0xff, size - 1 - at));
            if (next == nullptr) {
                at = size;
                break;
            }
            at = static_cast<std::size_t>(next - bytes);
            if (bytes[at + 1] != 0 && (bytes[at + 1] & 0xf8) != 0xd0)
                break;
        }
    }
    return found;
}

// Chunks about how to show a picture, not what its samples are: skipped
// unread, as OpenCV's own reader leaves them unused. Nor can their
// contents then complain (a profile libpng disowns) or cost time
// (compressed text and profiles).
constexpr png_byte ignoredChunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0"
                                     "sRGB\0tEXt\0tIME\0zTXt";
constexpr int ignoredChunkCount = sizeof ignoredChunks / 5;

// One PNG being read: its bytes, how far libpng has taken them, and how
// far the picture has come.
struct PngRead {
    const unsigned char* bytes;
    std::size_t size;
    std::size_t at = 0;
    long long rowsWanted = 0;  // rows holding samples, over every pass
    long long rowsIn = 0;
    bool warned = false;
    bool full() const { return rowsWanted > 0 && rowsIn >= rowsWanted; }
};

PngRead& readOf(png_structp png)
{
    return *static_cast<PngRead*>(png_get_io_ptr(png));
}

void pngBytes(png_structp png, png_bytep out, png_size_t length)
{
    PngRead& read = readOf(png);
    // Once every row is in, what follows is not read: image data that
    // went on would otherwise be inflated to its end, however far.
    if (read.full())
        png_error(png, "picture complete");
    if (length > read.size - read.at)
        png_error(png, "cut short");
    std::memcpy(out, read.bytes + read.at, length);
    read.at += length;
}

// libpng's errors must not return: they end in the long jump back to
// readPngRows.
void pngError(png_structp png, png_const_charp /*message*/)
{
    png_longjmp(png, 1);
}

void pngWarning(png_structp png, png_const_charp /*message*/)
{
    static_cast<PngRead*>(png_get_error_ptr(png))->warned = true;
}

// Called as each row's samples are ready, before they are stored.
void pngRowIn(png_structp png, png_row_infop /*row*/, png_bytep /*samples*/)
{
    ++readOf(png).rowsIn;
}

// Rows that hold samples in an interlaced picture's passes, or its height.
long long rowsOverPasses(png_uint_32 width, png_uint_32 height, int interlace)
{
    if (interlace == PNG_INTERLACE_NONE)
        return height;
    long long rows = 0;
    for (int pass = 0; pass < 7; ++pass)
        if (PNG_PASS_COLS(width, pass) != 0)
            rows += PNG_PASS_ROWS(height, pass);
    return rows;
}

// The header, then the rows straight into `image`. libpng's errors land
// at the setjmp here, so nothing in this function needs a destructor.
// True once every row is in.
bool readPngRows(png_structp png, png_infop info, long long maxPixels, PngRead& read, cv::Mat& image)
{
    if (setjmp(png_jmpbuf(png)) != 0)
        return read.full() && !image.empty();
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, ignoredChunks, ignoredChunkCount);
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colourType = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    // A header that promises too much is refused before any row is read.
    if (read.warned || !sizeWithinLimit(width, height, maxPixels))
        return false;
    // Samples as the file holds them, no gamma or colour management
    // applied, as OpenCV's own reader gives them: palettes and low depths
    // widened to 8 bits, transparency as an alpha channel, grey with
    // transparency as BGRA, 16 bits in the machine's order.
    const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool colour = (colourType & PNG_COLOR_MASK_COLOR) != 0 || alpha;
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0)
        png_set_tRNS_to_alpha(png);
    if (colour && (colourType & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(png);
    if (colour)
        png_set_bgr(png);
    if (depth == 16)
        png_set_swap(png);
    const int passes = png_set_interlace_handling(png);
    png_set_read_user_transform_fn(png, pngRowIn);
    png_read_update_info(png, info);
    const int channels = (colour ? 3 : 1) + (alpha ? 1 : 0);
    image.create(static_cast<int>(height), static_cast<int>(width),
                 CV_MAKETYPE(depth == 16 ? CV_16U : CV_8U, channels));
    if (png_get_channels(png, info) != channels || png_get_rowbytes(png, info) != image.step[0])
        return false;
    read.rowsWanted = rowsOverPasses(width, height, interlace);
    for (int pass = 0; pass < passes; ++pass)
        for (int row = 0; row < image.rows; ++row) {
            png_read_row(png, image.ptr(row), nullptr);
            // A warning among the rows counts as damage, as for JPEG.
            if (read.warned && !read.full())
                return false;
        }
    return read.full();
}

// Releases what libpng holds for a picture, however reading ends.
struct PngRelease {
    png_structp png;
    png_infop info;
    ~PngRelease() { png_destroy_read_struct(&png, &info, nullptr); }
};

}  // namespace

bool decodeJpegFrame(const unsigned char* bytes, std::size_t size, cv::Size expected, cv::Mat& bgr, long long maxPixels)
{
    if (size == 0 || size > ULONG_MAX)
        return false;
    // Webcams send baseline frames. A progressive one can hold thousands
    // of scans, each a pass over the whole picture: a file is refused
    // beyond a bound far above what encoders write, a camera's frame at
    // once.
    const JpegScans scans = jpegScans(bytes, size);
    if (scans.scans > jpegMaxScans || (!expected.empty() && scans.progressive))
        return false;
    // Released on every path.
    const std::unique_ptr<void, int (*)(tjhandle)> decoder(tjInitDecompress(), tjDestroy);
    if (!decoder)
        return false;
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(decoder.get(), bytes, static_cast<unsigned long>(size), &width, &height, &subsampling,
                            &colourspace) != 0)
        return false;
    // A header that lies about the size would have the frame decoded at
    // that size, however large.
    if (!expected.empty() && cv::Size(width, height) != expected)
        return false;
    if (!sizeWithinLimit(width, height, maxPixels))
        return false;
    cv::Mat decoded(height, width, CV_8UC3);
    // The first warning is the first sign of damage: decoding stops there.
    // The library's own bound on scans backs the count above.
    if (tjDecompress2(decoder.get(), bytes, static_cast<unsigned long>(size), decoded.data, width,
                      static_cast<int>(decoded.step), height, TJPF_BGR, TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0)
        return false;
    bgr = decoded;
    return true;
}

bool decodePngFrame(const unsigned char* bytes, std::size_t size, cv::Mat& image, long long maxPixels)
{
    PngRead read{bytes, size};
    PngRelease release{png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, pngError, pngWarning), nullptr};
    if (release.png == nullptr)
        return false;
    release.info = png_create_info_struct(release.png);
    if (release.info == nullptr)
        return false;
    png_set_read_fn(release.png, &read, pngBytes);
    cv::Mat decoded;
    if (!readPngRows(release.png, release.info, maxPixels, read, decoded))
        return false;
    image = decoded;
    return true;
}

cv::Mat decodeFrameFile(const std::string& bytes, long long maxPixels)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    cv::Mat frame;
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n", 8))
        decodePngFrame(data, bytes.size(), frame, maxPixels);
    else if (startsWith(bytes, "\xff\xd8\xff", 3))
        decodeJpegFrame(data, bytes.size(), cv::Size(), frame, maxPixels);
    return frame;
}
