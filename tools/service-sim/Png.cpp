/*
 * Draws the service's pictures in memory and encodes them as PNG, with zlib doing the compression
 * and the checksums. Images::find turns a file name into a call of drawBanner or drawAvatar; these
 * paint on a Canvas, whose png() hands the pixel buffer to encodePng. The finished bytes are
 * cached by name. Lookup and drawing share one lock, so simultaneous first requests for a picture
 * draw it once, and other callers wait meanwhile.
 */
#include "Png.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quorix::sim {

namespace {

// Writes the most significant byte first, as PNG requires: 720 becomes 00 00 02 D0.
void putUint32(std::string& out, std::uint32_t value)
{
    out += static_cast<char>((value >> 24) & 0xFF);
    out += static_cast<char>((value >> 16) & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

// The length field counts the data alone, but the checksum covers type and data, which is why the
// two are joined before crc32 runs. type must hold at least four characters.
void putChunk(std::string& out, const char* type, const std::string& data)
{
    putUint32(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    const auto crc = ::crc32(0L, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    putUint32(out, static_cast<std::uint32_t>(crc));
}

struct Rgb
{
    double r, g, b;
};

// t runs from 0, which gives a, to 1, which gives b.
Rgb mix(Rgb a, Rgb b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// An RGBA image stored row by row from the top, four bytes to a pixel, so pixel (x, y) starts at
// (y * width + x) * 4. It begins fully transparent.
class Canvas
{
public:
    Canvas(int width, int height)
        : _width(width)
        , _height(height)
        , _pixels(static_cast<std::size_t>(width) * height * 4, 0)
    {
    }

    // Blends color over what is already there, so the order of drawing matters. White at alpha
    // 0.14 over a channel of 100 gives 100 + 155 * 0.14 = 121.7, stored as 121. Points outside the
    // image are ignored, which lets callers draw shapes that cross the edge.
    void set(int x, int y, Rgb color, double alpha = 1.0)
    {
        if (x < 0 || y < 0 || x >= _width || y >= _height)
            return;
        auto* p = &_pixels[(static_cast<std::size_t>(y) * _width + x) * 4];
        auto blend = [alpha](std::uint8_t under, double over) {
            return static_cast<std::uint8_t>(std::clamp(under + (over - under) * alpha, 0.0, 255.0));
        };
        p[0] = blend(p[0], color.r);
        p[1] = blend(p[1], color.g);
        p[2] = blend(p[2], color.b);
        p[3] = static_cast<std::uint8_t>(std::clamp(p[3] + (255 - p[3]) * alpha, 0.0, 255.0));
    }

    void disc(double cx, double cy, double radius, Rgb color, double alpha)
    {
        // The box is one pixel wider on each side because the casts cut off fractions and the soft
        // edge reaches half a pixel past the radius.
        for (int y = static_cast<int>(cy - radius) - 1; y <= static_cast<int>(cy + radius) + 1; ++y) {
            for (int x = static_cast<int>(cx - radius) - 1; x <= static_cast<int>(cx + radius) + 1; ++x) {
                // Measures from the pixel's centre, hence the 0.5. Coverage is 1 up to radius -
                // 0.5, one half exactly at the radius, and 0 from radius + 0.5 on.
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                const double coverage = std::clamp(radius - d + 0.5, 0.0, 1.0); // soft edge
                if (coverage > 0)
                    set(x, y, color, alpha * coverage);
            }
        }
    }

    int width() const { return _width; }
    int height() const { return _height; }
    std::string png() const { return encodePng(_width, _height, _pixels); }

private:
    int _width;
    int _height;
    std::vector<std::uint8_t> _pixels;
};

// index counts from 0 and must not be negative, since it selects the palette by remainder.
std::string drawBanner(int index)
{
    static const Rgb palettes[][2] = {
        {{37, 99, 235}, {124, 58, 237}}, {{5, 150, 105}, {13, 148, 136}}, {{234, 88, 12}, {219, 39, 119}}};
    const auto& palette = palettes[index % 3];
    Canvas canvas(720, 300);
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            // Slanted gradient: t is 0 at the top left and (719 + 299 * 0.6) / 900, about 0.998,
            // at the bottom right, so it stays within the range mix expects.
            const double t = (x + y * 0.6) / (canvas.width() + canvas.height() * 0.6);
            canvas.set(x, y, mix(palette[0], palette[1], t));
        }
    }
    // A few translucent rings, placed differently per banner so they are told apart at a glance.
    for (int i = 0; i < 4; ++i) {
        // For index 1 the centres lie at x = 160, 320, 480 and 640, with radii 75, 90, 60 and 75.
        const double cx = 120 + 160 * i + 40 * index;
        const double cy = 150 + std::sin(i + index) * 70;
        canvas.disc(cx, cy, 60 + 15 * ((i + index) % 3), {255, 255, 255}, 0.14);
    }
    // One bar per banner number, bottom left.
    for (int bar = 0; bar <= index; ++bar) {
        for (int y = 230; y < 270; ++y) {
            // Bars are 16 pixels wide with gaps of 12: the first covers x 40 to 55, the second 68
            // to 83.
            for (int x = 40 + bar * 28; x < 56 + bar * 28; ++x)
                canvas.set(x, y, {255, 255, 255}, 0.9);
        }
    }
    return canvas.png();
}

// Painted from back to front: the round background, then the head, then the shoulders.
std::string drawAvatar()
{
    Canvas canvas(128, 128);
    canvas.disc(64, 64, 64, {71, 85, 105}, 1.0);
    canvas.disc(64, 50, 22, {226, 232, 240}, 1.0);
    // Shoulders: the top of a larger disc, clipped by the round frame.
    for (int y = 80; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const double frame = std::hypot(x + 0.5 - 64, y + 0.5 - 64);
            const double body = std::hypot(x + 0.5 - 64, y + 0.5 - 122);
            // Within 63.5 of the centre the background disc has full coverage, so the shoulders
            // never spill onto its soft rim.
            if (frame < 63.5 && body < 44)
                canvas.set(x, y, {226, 232, 240}, 1.0);
        }
    }
    return canvas.png();
}

} // namespace

std::string encodePng(int width, int height, const std::vector<std::uint8_t>& rgba)
{
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4)
        throw std::invalid_argument("pixel buffer does not match the size");
    std::string raw;
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    // Each row takes one extra byte for its filter type; a 128 by 128 image needs 513 * 128 =
    // 65664 bytes.
    raw.reserve((stride + 1) * height);
    for (int y = 0; y < height; ++y) {
        raw += '\0'; // filter type None
        raw.append(reinterpret_cast<const char*>(&rgba[y * stride]), stride);
    }
    // packedSize goes in as the buffer's capacity and comes back as the length actually used, so
    // the string is cut to it afterwards.
    uLongf packedSize = ::compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (::compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                    static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib could not compress the image");
    packed.resize(packedSize);

    std::string header;
    putUint32(header, static_cast<std::uint32_t>(width));
    putUint32(header, static_cast<std::uint32_t>(height));
    header += '\x08'; // bit depth
    header += '\x06'; // colour type RGBA
    header += '\0';   // compression
    header += '\0';   // filter
    header += '\0';   // no interlace

    // The fixed PNG signature. After it IHDR must come first and IEND, which carries no data,
    // last.
    std::string png("\x89PNG\r\n\x1a\n", 8);
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", packed);
    putChunk(png, "IEND", {});
    return png;
}

// The pointer stays usable after the lock is released because entries are never removed or
// replaced. Unknown names return null and are not stored, so they cannot make the cache grow.
const std::string* Images::find(const std::string& name)
{
    std::lock_guard lock(_mutex);
    if (const auto it = _files.find(name); it != _files.end())
        return &it->second;
    std::string png;
    if (name == "avatar.png") {
        png = drawAvatar();
    } else {
        for (int i = 0; i < kBannerCount; ++i) {
            // File names count from 1 and drawing from 0: "banner-1.png" is drawBanner(0).
            if (name == "banner-" + std::to_string(i + 1) + ".png")
                png = drawBanner(i);
        }
    }
    if (png.empty())
        return nullptr;
    return &(_files[name] = std::move(png)); // std::map keeps element addresses stable
}

} // namespace quorix::sim
