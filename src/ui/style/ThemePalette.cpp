/*
 * Turns one seed colour into a dark QPalette by moving through CIE LCh, where hue, chroma and
 * lightness can be set apart from each other. The seed is taken to LCh once; its hue, with fixed
 * or floored chromas, then goes through toneColor at chosen tones, and the resulting colours are
 * assigned to palette roles. toneColor converts back to sRGB and lowers the chroma when the wanted
 * colour can't be shown. The helpers are pure functions with no shared state, but the forward and
 * inverse conversions must keep matching constants and thresholds.
 */
#include "ui/style/ThemePalette.h"

#include "ui/style/Paint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorix {
namespace {

struct Lch
{
    double lightness;
    double chroma;
    double hue; // degrees
};

// sRGB transfer function and its inverse.
double toLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The branch point is the image of the one in toLinear: 0.04045 / 12.92 is about 0.0031308. Change
// one without the other and a round trip no longer returns the same value.
double fromLinear(double c)
{
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// CIE Lab with the D65 white point.
constexpr double kWhiteX = 0.95047;
constexpr double kWhiteY = 1.0;
constexpr double kWhiteZ = 1.08883;
// The product of the two fractions is exactly 8, so labF's branches meet: at the threshold both
// the cube root and (8 + 16) / 116 give 6/29, about 0.207.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

double labF(double t)
{
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}

double labFInverse(double f)
{
    // Tests the cube, not f, so the same threshold serves both directions. For black, f is 16/116,
    // its cube of about 0.0026 falls below the threshold, and the linear branch returns 0.
    const double cube = f * f * f;
    return cube > kEpsilon ? cube : (116.0 * f - 16.0) / kKappa;
}

Lch toLch(const QColor& colour)
{
    const double r = toLinear(colour.redF());
    const double g = toLinear(colour.greenF());
    const double b = toLinear(colour.blueF());
    // Dividing by the white point makes x, y and z all about 1 for white, so a and b below come
    // out near zero for greys.
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / kWhiteX;
    const double y = (0.2126729 * r + 0.7151522 * g + 0.0721750 * b) / kWhiteY;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / kWhiteZ;
    const double fx = labF(x), fy = labF(y), fz = labF(z);
    const double l = 116.0 * fy - 16.0;
    const double a = 500.0 * (fx - fy);
    const double bb = 200.0 * (fy - fz);
    double hue = std::atan2(bb, a) * 180.0 / std::numbers::pi;
    // atan2 answers in -180..180; this moves the result to 0..360, so -90 becomes 270.
    if (hue < 0)
        hue += 360.0;
    return {l, std::hypot(a, bb), hue};
}

// Linear sRGB of an LCh colour; false when it lies outside the gamut.
bool lchToRgb(double lightness, double chroma, double hue, double rgb[3])
{
    const double radians = hue * std::numbers::pi / 180.0;
    const double a = chroma * std::cos(radians);
    const double b = chroma * std::sin(radians);
    const double fy = (lightness + 16.0) / 116.0;
    const double x = labFInverse(fy + a / 500.0) * kWhiteX;
    const double y = labFInverse(fy) * kWhiteY;
    const double z = labFInverse(fy - b / 200.0) * kWhiteZ;
    rgb[0] = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
    rgb[1] = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
    rgb[2] = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
    // Absorbs rounding error, so that a colour on the edge of the gamut isn't rejected for a
    // channel such as 1.0000000001. The array is filled even when the answer is false.
    constexpr double slack = 1e-9;
    return rgb[0] >= -slack && rgb[0] <= 1 + slack && rgb[1] >= -slack && rgb[1] <= 1 + slack && rgb[2] >= -slack &&
           rgb[2] <= 1 + slack;
}

} // namespace

QColor toneColor(double hue, double chroma, double tone)
{
    double rgb[3] = {0, 0, 0};
    // Bisect the largest chroma that stays inside sRGB at this tone.
    double low = 0.0, high = chroma;
    // A colour that fits is used as it is, with rgb already filled by this call. Otherwise low
    // holds a chroma taken to fit, starting from grey, and high one that doesn't; 30 halvings
    // narrow a range of 48 to less than a millionth.
    if (!lchToRgb(tone, high, hue, rgb)) {
        for (int i = 0; i < 30; ++i) {
            const double mid = (low + high) / 2;
            if (lchToRgb(tone, mid, hue, rgb))
                low = mid;
            else
                high = mid;
        }
        // The last probe may have been one that didn't fit, so rgb is computed again from low.
        lchToRgb(tone, low, hue, rgb);
    }
    // The gamut test lets channels through by a hair outside 0..1, hence the clamp after the
    // transfer function.
    return QColor::fromRgbF(static_cast<float>(std::clamp(fromLinear(rgb[0]), 0.0, 1.0)),
                            static_cast<float>(std::clamp(fromLinear(rgb[1]), 0.0, 1.0)),
                            static_cast<float>(std::clamp(fromLinear(rgb[2]), 0.0, 1.0)));
}

QPalette darkPaletteFromSeed(const QColor& seed)
{
    const Lch key = toLch(seed);
    const double hue = key.hue;
    // A muted seed is raised to chroma 48 so the primary colour stays vivid: 20 becomes 48, while
    // 70 is kept. The seed's lightness isn't used; tones come from the calls below.
    const double primaryChroma = std::max(key.chroma, 48.0);
    const auto primary = [&](double tone) { return toneColor(hue, primaryChroma, tone); };
    // Wraps past the full circle: hue 330 gives 30.
    const auto tertiary = [&](double tone) { return toneColor(std::fmod(hue + 60.0, 360.0), 24.0, tone); };
    const auto neutral = [&](double tone) { return toneColor(hue, 4.0, tone); };
    const auto neutralVariant = [&](double tone) { return toneColor(hue, 8.0, tone); };

    const QColor surface = neutral(6);
    const QColor surfaceContainer = neutral(12);
    const QColor surfaceContainerHigh = neutral(17);
    const QColor surfaceContainerHighest = neutral(22);
    const QColor onSurface = neutral(90);
    const QColor onSurfaceVariant = neutralVariant(80);
    const QColor outline = neutralVariant(60);
    // Fixed hue, so errors stay reddish whatever the seed.
    const QColor error = toneColor(25.0, 60.0, 80.0);

    QPalette pal;
    // setColor without a group writes the active, inactive and disabled groups alike, so the
    // disabled overrides have to come after these calls.
    pal.setColor(QPalette::Window, surface);
    pal.setColor(QPalette::WindowText, onSurface);
    pal.setColor(QPalette::Base, surfaceContainerHigh);
    pal.setColor(QPalette::AlternateBase, surfaceContainer);
    // Tooltips invert the scheme: dark text, tone 20, on a light ground, tone 90.
    pal.setColor(QPalette::ToolTipBase, neutral(90));
    pal.setColor(QPalette::ToolTipText, neutral(20));
    pal.setColor(QPalette::PlaceholderText, onSurfaceVariant);
    pal.setColor(QPalette::Text, onSurface);
    pal.setColor(QPalette::Button, surfaceContainerHighest);
    pal.setColor(QPalette::ButtonText, onSurface);
    pal.setColor(QPalette::BrightText, error);
    pal.setColor(QPalette::Light, neutral(30));
    pal.setColor(QPalette::Midlight, surfaceContainerHighest);
    pal.setColor(QPalette::Mid, outline);
    // Below the window's tone 6, as Light at 30 is above the button's 22, so bevels drawn from
    // these roles keep their order of brightness.
    pal.setColor(QPalette::Dark, neutral(4));
    pal.setColor(QPalette::Shadow, Qt::black);
    pal.setColor(QPalette::Highlight, primary(80));
    pal.setColor(QPalette::HighlightedText, primary(20));
    pal.setColor(QPalette::Link, primary(80));
    pal.setColor(QPalette::LinkVisited, tertiary(80));

    // Disabled content at 38 % and disabled containers at 12 % of the text colour, as the scheme's
    // dark variant does.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, withAlpha(onSurface, 97));
    // Alpha is out of 255: 0.12 * 255 rounds to 31, and 0.38 * 255 to the 97 used for text.
    pal.setColor(QPalette::Disabled, QPalette::Button, withAlpha(onSurface, 31));
    pal.setColor(QPalette::Disabled, QPalette::Highlight, withAlpha(onSurface, 31));
    pal.setColor(QPalette::Disabled, QPalette::HighlightedText, withAlpha(onSurface, 97));
    return pal;
}

} // namespace quorix
