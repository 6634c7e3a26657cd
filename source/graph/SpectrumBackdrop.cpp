#include "graph/SpectrumBackdrop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace
{
using Pixel = std::uint32_t;

/** JUCE's blend of a premultiplied colour, given as its even (red, blue) and odd (alpha, green)
    bytes, at `amount` / 256 over an opaque pixel: the same arithmetic as its fills. */
inline Pixel blendOver (Pixel dest, Pixel srcEven, Pixel srcOdd, Pixel amount) noexcept
{
    const Pixel rbSource = ((amount * srcEven) >> 8) & 0x00ff00ffu;
    const Pixel agSource = ((amount * srcOdd) >> 8) & 0x00ff00ffu;
    const Pixel keep = 0x100u - (agSource >> 16);
    Pixel rb = rbSource + ((((dest & 0x00ff00ffu) * keep) >> 8) & 0x00ff00ffu);
    Pixel ag = agSource + (((((dest >> 8) & 0x00ff00ffu) * keep) >> 8) & 0x00ff00ffu);
    rb = (rb | (0x01000100u - ((rb >> 8) & 0x00ff00ffu))) & 0x00ff00ffu;
    ag = (ag | (0x01000100u - ((ag >> 8) & 0x00ff00ffu))) & 0x00ff00ffu;
    return rb | (ag << 8);
}

/** A share of a pixel in 256ths, held to 0..256. */
inline Pixel amountOf (std::int32_t share) noexcept
{
    return (Pixel) std::min (std::max (share, 0), 256);
}

struct RowColours
{
    Pixel inputEven, inputOdd, outputEven, outputOdd;
};

/** One row of the two areas, in whole numbers and without branches, so that the compiler can work
    on several pixels at once; the loop is compiled twice, below, for plain x86-64 and for AVX2. A
    hidden area has its tops below every row, and blending nothing changes nothing. */
inline __attribute__ ((always_inline)) void composeRowBody (const Pixel* __restrict settings, Pixel* __restrict out,
                                                           int first, int end, std::int32_t rowTop,
                                                           const std::int32_t* __restrict inputTop,
                                                           const std::int32_t* __restrict outputTop, RowColours colours)
{
    const std::int32_t rowBottom = rowTop + 256;
    for (int x = first; x < end; ++x)
    {
        Pixel pixel = settings[x];
        pixel = blendOver (pixel, colours.inputEven, colours.inputOdd, amountOf (rowBottom - inputTop[x]));
        pixel = blendOver (pixel, colours.outputEven, colours.outputOdd, amountOf (rowBottom - outputTop[x]));
        out[x] = pixel | 0xff000000u;
    }
}

using ComposeRow = void (*) (const Pixel*, Pixel*, int, int, std::int32_t, const std::int32_t*, const std::int32_t*,
                            RowColours);

void composeRowPlain (const Pixel* settings, Pixel* out, int first, int end, std::int32_t rowTop,
                      const std::int32_t* inputTop, const std::int32_t* outputTop, RowColours colours)
{
    composeRowBody (settings, out, first, end, rowTop, inputTop, outputTop, colours);
}

#if defined(__x86_64__)
/** A colour's four components as 16-bit lanes, twice per 128 bits (blue, green, red, alpha). */
__attribute__ ((target ("avx2"))) inline __m256i componentsOf (Pixel even, Pixel odd) noexcept
{
    const auto blue = (std::int16_t) (even & 0xff), red = (std::int16_t) (even >> 16);
    const auto green = (std::int16_t) (odd & 0xff), alpha = (std::int16_t) (odd >> 16);
    return _mm256_setr_epi16 (blue, green, red, alpha, blue, green, red, alpha, blue, green, red, alpha, blue, green, red, alpha);
}

/** blendOver on two pixels per 128 bits, each component in a 16-bit lane: the same products, shifts
    and saturation, so the same bits. `amounts` holds each pixel's amount in its four lanes. */
__attribute__ ((target ("avx2"))) inline __m256i blendOver16 (__m256i dest, __m256i colour, __m256i amounts) noexcept
{
    const __m256i source = _mm256_srli_epi16 (_mm256_mullo_epi16 (amounts, colour), 8);
    // Each pixel's source alpha (its fourth lane) in all four of its lanes.
    const __m256i alphaOfEach = _mm256_shuffle_epi8 (source, _mm256_setr_epi8 (6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15,
                                                                                6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15));
    const __m256i keep = _mm256_sub_epi16 (_mm256_set1_epi16 (256), alphaOfEach);
    const __m256i kept = _mm256_srli_epi16 (_mm256_mullo_epi16 (dest, keep), 8);
    return _mm256_min_epu16 (_mm256_add_epi16 (source, kept), _mm256_set1_epi16 (255));
}

/** Each pixel's amount (one per 32-bit lane) in the four 16-bit lanes its components take once its
    bytes are unpacked: pixels 0, 1 (and 4, 5) of eight for the low unpacked half, ... */
__attribute__ ((target ("avx2"))) inline __m256i amountsOfLowHalf (__m256i amounts) noexcept
{
    return _mm256_shuffle_epi8 (amounts, _mm256_setr_epi8 (0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5,
                                                           0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5));
}

/** ... and pixels 2, 3 (and 6, 7) for the high half. */
__attribute__ ((target ("avx2"))) inline __m256i amountsOfHighHalf (__m256i amounts) noexcept
{
    return _mm256_shuffle_epi8 (amounts, _mm256_setr_epi8 (8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13,
                                                           8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13));
}

/** blendOver16 with every amount 256: `keep` is 256 less the colour's alpha in every lane. */
__attribute__ ((target ("avx2"))) inline __m256i wholeBlendOver16 (__m256i dest, __m256i colour, __m256i keep) noexcept
{
    const __m256i kept = _mm256_srli_epi16 (_mm256_mullo_epi16 (dest, keep), 8);
    return _mm256_min_epu16 (_mm256_add_epi16 (colour, kept), _mm256_set1_epi16 (255));
}

/** amountOf (rowBottom - top) for eight columns. */
__attribute__ ((target ("avx2"))) inline __m256i shareOfRow (__m256i rowBottom, const std::int32_t* tops) noexcept
{
    const __m256i t = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (tops));
    return _mm256_min_epi32 (_mm256_max_epi32 (_mm256_sub_epi32 (rowBottom, t), _mm256_setzero_si256()),
                             _mm256_set1_epi32 (256));
}

/** The row loop for AVX2 by hand, eight pixels at a time with each component in a 16-bit lane:
    twice as many pixels per instruction as the 32-bit arithmetic of the plain loop, and the same
    result bit for bit. */
__attribute__ ((target ("avx2"))) void composeRowAvx2 (const Pixel* settings, Pixel* out, int first, int end,
                                                       std::int32_t rowTop, const std::int32_t* inputTop,
                                                       const std::int32_t* outputTop, RowColours colours)
{
    const __m256i inputColour = componentsOf (colours.inputEven, colours.inputOdd);
    const __m256i outputColour = componentsOf (colours.outputEven, colours.outputOdd);
    const __m256i rowBottom = _mm256_set1_epi32 (rowTop + 256);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i opaque = _mm256_set1_epi32 ((int) 0xff000000u);
    // Wholly covered, a pixel keeps 256 less its colour's alpha of what lies below, the same for the
    // whole row: blendOver16 with every amount 256 comes to this.
    const __m256i whole = _mm256_set1_epi32 (256);
    const __m256i inputKeep = _mm256_set1_epi16 ((std::int16_t) (256 - (colours.inputOdd >> 16)));
    const __m256i outputKeep = _mm256_set1_epi16 ((std::int16_t) (256 - (colours.outputOdd >> 16)));
    int x = first;
    for (; x + 8 <= end; x += 8)
    {
        const __m256i inputShare = shareOfRow (rowBottom, inputTop + x);
        const __m256i outputShare = shareOfRow (rowBottom, outputTop + x);
        const __m256i pixels = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (settings + x));
        // Above both areas: the settings as they are. Below both tops: the short blend above.
        const __m256i anyShare = _mm256_or_si256 (inputShare, outputShare);
        if (_mm256_testz_si256 (anyShare, anyShare))
        {
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (out + x), _mm256_or_si256 (pixels, opaque));
            continue;
        }
        __m256i low = _mm256_unpacklo_epi8 (pixels, zero), high = _mm256_unpackhi_epi8 (pixels, zero);
        const __m256i bothWhole = _mm256_and_si256 (_mm256_cmpeq_epi32 (inputShare, whole), _mm256_cmpeq_epi32 (outputShare, whole));
        if (_mm256_movemask_epi8 (bothWhole) == -1)
        {
            low = wholeBlendOver16 (wholeBlendOver16 (low, inputColour, inputKeep), outputColour, outputKeep);
            high = wholeBlendOver16 (wholeBlendOver16 (high, inputColour, inputKeep), outputColour, outputKeep);
            const __m256i composed = _mm256_or_si256 (_mm256_packus_epi16 (low, high), opaque);
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (out + x), composed);
            continue;
        }
        low = blendOver16 (low, inputColour, amountsOfLowHalf (inputShare));
        high = blendOver16 (high, inputColour, amountsOfHighHalf (inputShare));
        low = blendOver16 (low, outputColour, amountsOfLowHalf (outputShare));
        high = blendOver16 (high, outputColour, amountsOfHighHalf (outputShare));
        const __m256i composed = _mm256_or_si256 (_mm256_packus_epi16 (low, high), opaque);
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (out + x), composed);
    }
    composeRowBody (settings, out, x, end, rowTop, inputTop, outputTop, colours);
}
#endif

/** Lines over eight neighbouring columns (a group starting at a multiple of eight): for each line
    and column, its band and strength (0 where it draws nothing), and the columns' colour. */
struct LineGroup
{
    static constexpr int maxLines = 4;
    alignas (32) std::int32_t top[maxLines][8];
    alignas (32) std::int32_t bottom[maxLines][8];
    alignas (32) std::int32_t strength[maxLines][8];
    alignas (32) Pixel colour[8];
    int lines = 0;
    unsigned lanes = 0; // the columns of the group that are drawn, a bit each
};

/** What the lines leave of a pixel below them, in 256ths: the product of their complements. */
inline Pixel leftByLines (const LineGroup& group, int lane, std::int32_t rowTop) noexcept
{
    Pixel left = 256;
    for (int i = 0; i < group.lines; ++i)
    {
        const std::int32_t covered = std::min (group.bottom[i][lane], rowTop + 256) - std::max (group.top[i][lane], rowTop);
        left = (left * (256 - ((amountOf (covered) * (Pixel) group.strength[i][lane]) >> 8))) >> 8;
    }
    return left;
}

/** Blends a group's lines over rows [first, end), `pixels` pointing at the group's first column in
    row `first`. */
using BlendLineGroup = void (*) (std::uint8_t* pixels, int lineStride, int first, int end, const LineGroup&);

void blendLineGroupPlain (std::uint8_t* pixels, int lineStride, int first, int end, const LineGroup& group)
{
    for (int y = first; y < end; ++y, pixels += lineStride)
        for (int lane = 0; lane < 8; ++lane)
            if ((group.lanes >> lane) & 1u)
            {
                auto* pixel = reinterpret_cast<Pixel*> (pixels) + lane;
                const Pixel colour = group.colour[lane];
                const Pixel amount = 256 - leftByLines (group, lane, y * 256);
                *pixel = blendOver (*pixel, colour & 0x00ff00ffu, (colour >> 8) & 0x00ff00ffu, amount) | 0xff000000u;
            }
}

#if defined(__x86_64__)
/** blendLineGroupPlain for AVX2, the eight columns of a row at once, each component in a 16-bit
    lane for the blend: the same products, shifts and saturation, so the same bits. */
__attribute__ ((target ("avx2"))) void blendLineGroupAvx2 (std::uint8_t* pixels, int lineStride, int first, int end,
                                                           const LineGroup& group)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i whole = _mm256_set1_epi32 (256);
    const __m256i opaque = _mm256_set1_epi32 ((int) 0xff000000u);
    const __m256i colours = _mm256_load_si256 (reinterpret_cast<const __m256i*> (group.colour));
    const __m256i colourLow = _mm256_unpacklo_epi8 (colours, zero), colourHigh = _mm256_unpackhi_epi8 (colours, zero);
    const __m256i drawn = _mm256_cmpgt_epi32 (
        _mm256_and_si256 (_mm256_set1_epi32 ((int) group.lanes), _mm256_setr_epi32 (1, 2, 4, 8, 16, 32, 64, 128)), zero);
    for (int y = first; y < end; ++y, pixels += lineStride)
    {
        const __m256i rowTop = _mm256_set1_epi32 (y * 256);
        const __m256i rowBottom = _mm256_add_epi32 (rowTop, whole);
        __m256i left = whole;
        for (int i = 0; i < group.lines; ++i)
        {
            const __m256i top = _mm256_load_si256 (reinterpret_cast<const __m256i*> (group.top[i]));
            const __m256i bottom = _mm256_load_si256 (reinterpret_cast<const __m256i*> (group.bottom[i]));
            const __m256i strength = _mm256_load_si256 (reinterpret_cast<const __m256i*> (group.strength[i]));
            const __m256i covered = _mm256_sub_epi32 (_mm256_min_epi32 (bottom, rowBottom), _mm256_max_epi32 (top, rowTop));
            const __m256i share = _mm256_min_epi32 (_mm256_max_epi32 (covered, zero), whole);
            const __m256i amount = _mm256_srli_epi32 (_mm256_mullo_epi32 (share, strength), 8);
            left = _mm256_srli_epi32 (_mm256_mullo_epi32 (left, _mm256_sub_epi32 (whole, amount)), 8);
        }
        const __m256i amounts = _mm256_sub_epi32 (whole, left);
        auto* row = reinterpret_cast<__m256i*> (pixels);
        const __m256i before = _mm256_loadu_si256 (row);
        __m256i low = _mm256_unpacklo_epi8 (before, zero), high = _mm256_unpackhi_epi8 (before, zero);
        low = blendOver16 (low, colourLow, amountsOfLowHalf (amounts));
        high = blendOver16 (high, colourHigh, amountsOfHighHalf (amounts));
        const __m256i blended = _mm256_or_si256 (_mm256_packus_epi16 (low, high), opaque);
        _mm256_storeu_si256 (row, _mm256_blendv_epi8 (before, blended, drawn));
    }
}
#endif

/** The loops for a processor: the areas' rows, and the lines over groups of columns. */
struct Loops
{
    ComposeRow row;
    BlendLineGroup lines;
};

constexpr Loops plainLoops { composeRowPlain, blendLineGroupPlain };

/** The loops for this machine: the same loops compiled for AVX2 where the processor has it. Chosen
    on first use, not by the loader, which runs before sanitizers and other set-up are ready. */
Loops loopsForThisMachine()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx2"))
        return { composeRowAvx2, blendLineGroupAvx2 };
#endif
    return plainLoops;
}

/** A height in pixels as 256ths, held to where the arithmetic stays exact; a height that is not a
    number lies far below the image, so that what it belongs to is not drawn. */
std::int32_t fixedPoint (float y) noexcept
{
    const float scaled = (std::isnan (y) ? 1.0e5f : std::clamp (y, -1.0e5f, 1.0e5f)) * 256.0f;
    return (std::int32_t) (scaled + (scaled >= 0.0f ? 0.5f : -0.5f));
}

Pixel evenBytes (juce::PixelARGB colour) noexcept { return colour.getNativeARGB() & 0x00ff00ffu; }
Pixel oddBytes (juce::PixelARGB colour) noexcept { return (colour.getNativeARGB() >> 8) & 0x00ff00ffu; }

/** The curve's height at a point across the graph, in points, by straight lines between its
    evenly spaced values. */
float curveAt (const float* ys, int numPoints, float pointsPerUnit, float x) noexcept
{
    const float position = std::clamp (x * pointsPerUnit, 0.0f, (float) (numPoints - 1));
    const int index = std::min ((int) position, numPoints - 2);
    const float t = position - (float) index;
    return ys[index] + (ys[index + 1] - ys[index]) * t;
}
} // namespace

void SpectrumBackdrop::curveTops (const float* ys, int numPoints, float logicalWidth, float scale, int numColumns,
                                  std::vector<std::int32_t>& tops)
{
    tops.resize ((size_t) std::max (0, numColumns));
    if (numPoints < 2 || logicalWidth <= 0.0f || scale <= 0.0f)
    {
        std::fill (tops.begin(), tops.end(), fixedPoint (1.0e5f));
        return;
    }
    const float pointsPerUnit = (float) (numPoints - 1) / logicalWidth;
    for (int c = 0; c < numColumns; ++c)
        tops[(size_t) c] = fixedPoint (curveAt (ys, numPoints, pointsPerUnit, ((float) c + 0.5f) / scale) * scale);
}

void SpectrumBackdrop::lineBand (const float* ys, int numPoints, float logicalWidth, float scale, int numColumns,
                                 float thickness, Band& band)
{
    Band* const bands[] = { &band };
    lineBands (ys, numPoints, logicalWidth, scale, numColumns, std::span (&thickness, 1), bands);
}

void SpectrumBackdrop::lineBands (const float* ys, int numPoints, float logicalWidth, float scale, int numColumns,
                                  std::span<const float> thicknesses, std::span<Band* const> bands)
{
    jassert (thicknesses.size() == bands.size());
    const auto n = (size_t) std::max (0, numColumns);
    for (auto* band : bands)
    {
        band->indexed = false;
        band->inReach = false;
        band->top.resize (n);
        band->bottom.resize (n);
        band->density.resize (n);
        if (numPoints < 2 || logicalWidth <= 0.0f || scale <= 0.0f)
            std::fill (band->density.begin(), band->density.end(), 0);
    }
    if (numPoints < 2 || logicalWidth <= 0.0f || scale <= 0.0f)
        return;
    const float pointsPerUnit = (float) (numPoints - 1) / logicalWidth;
    float left = curveAt (ys, numPoints, pointsPerUnit, 0.0f) * scale;
    for (size_t c = 0; c < n; ++c)
    {
        const float right = curveAt (ys, numPoints, pointsPerUnit, (float) (c + 1) / scale) * scale;
        const float rise = std::abs (right - left);
        const float slope = std::sqrt (1.0f + rise * rise);
        for (size_t i = 0; i < bands.size(); ++i)
        {
            // Measured upright, a sloping line is thicker by the length of its run across one
            // column. Its band reaches past the curve's own span by half that, but by no more than a
            // pixel and a half beyond half its thickness: a steep stretch that meets a flat one must
            // not poke out past the corner (nor past the areas the graph repaints when the curve moves).
            const float thickness = thicknesses[i];
            const float upright = thickness * slope;
            const float reach = std::min (0.5f * upright, 0.5f * thickness + 1.5f * scale);
            const float top = std::min (left, right) - reach;
            auto& band = *bands[i];
            band.top[c] = fixedPoint (top);
            band.bottom[c] = fixedPoint (top + rise + 2.0f * reach);
            band.density[c] = fixedPoint (std::min (1.0f, upright / (rise + 2.0f * reach)));
        }
        left = right;
    }
}

namespace
{
/** Hides an area that has no columns: its tops lie below the image. (A line without columns is
    left out by drawLines.) */
void hideMissing (SpectrumBackdrop::Columns& columns, size_t width, std::int32_t below)
{
    for (auto* tops : { &columns.inputTop, &columns.outputTop })
        if (tops->size() < width)
            tops->assign (width, below);
}

/** The rows a column's band covers, [first, end), within the image's height; empty where the line
    covers nothing. */
struct BandRows
{
    int first, end;
};

BandRows rowsOf (const SpectrumBackdrop::Band& band, size_t column, int height) noexcept
{
    if (band.density[column] <= 0)
        return { 0, 0 };
    return { std::max (0, band.top[column] >> 8), std::min (height, (band.bottom[column] + 255) >> 8) };
}

size_t columnsOf (const SpectrumBackdrop::Band& band) noexcept
{
    return std::min ({ band.top.size(), band.bottom.size(), band.density.size() });
}

/** Lists, for each block of rows, the columns whose band reaches into it. */
void indexBand (SpectrumBackdrop::Band& band, int height)
{
    constexpr int rows = SpectrumBackdrop::indexRows;
    const auto numBlocks = (size_t) ((std::max (0, height) + rows - 1) / rows);
    band.blockStart.assign (numBlocks + 1, 0);
    const auto n = columnsOf (band);
    for (size_t c = 0; c < n; ++c)
        if (const auto r = rowsOf (band, c, height); r.first < r.end)
            for (int b = r.first / rows; b <= (r.end - 1) / rows; ++b)
                ++band.blockStart[(size_t) b + 1];
    for (size_t b = 0; b < numBlocks; ++b)
        band.blockStart[b + 1] += band.blockStart[b];
    band.blockColumns.resize ((size_t) band.blockStart.back());
    // Filled block by block in column order, each block's cursor kept in its start until the end.
    for (size_t c = 0; c < n; ++c)
        if (const auto r = rowsOf (band, c, height); r.first < r.end)
            for (int b = r.first / rows; b <= (r.end - 1) / rows; ++b)
                band.blockColumns[(size_t) band.blockStart[(size_t) b]++] = (std::int32_t) c;
    for (size_t b = numBlocks; b > 0; --b)
        band.blockStart[b] = band.blockStart[b - 1];
    band.blockStart[0] = 0;
    band.indexed = true;
}

/** Where any of the strokes reaches, per column, with its index: made again when one of the
    strokes' bands is new. */
void mergeReach (std::vector<SpectrumBackdrop::Stroke>& strokes, SpectrumBackdrop::Band& reach, int height)
{
    const bool current = reach.indexed
                         && std::all_of (strokes.begin(), strokes.end(), [] (const auto& s) { return s.band.inReach; });
    if (current)
        return;
    size_t n = strokes.empty() ? 0 : columnsOf (strokes.front().band);
    for (const auto& stroke : strokes)
        n = std::min (n, columnsOf (stroke.band));
    reach.top.assign (n, std::numeric_limits<std::int32_t>::max());
    reach.bottom.assign (n, std::numeric_limits<std::int32_t>::min());
    reach.density.assign (n, 0);
    for (auto& stroke : strokes)
    {
        for (size_t c = 0; c < n; ++c)
            if (stroke.band.density[c] > 0)
            {
                reach.top[c] = std::min (reach.top[c], stroke.band.top[c]);
                reach.bottom[c] = std::max (reach.bottom[c], stroke.band.bottom[c]);
                reach.density[c] = 256;
            }
        stroke.band.inReach = true;
    }
    indexBand (reach, height);
}

/** Where composed pixels go: an image whose first row holds row `firstRow` of the settings layers,
    whose rows (`height` of them) the columns' tops and bands count. */
struct Target
{
    juce::Image::BitmapData& data;
    int firstRow, height;

    std::uint8_t* pixel (int x, int y) const noexcept { return data.getPixelPointer (x, y - firstRow); }
};

/** A line and how strongly it is drawn. */
struct Line
{
    const SpectrumBackdrop::Band* band;
    Pixel opacity;
};

/** Lines over what is composed, as many as a group holds, together: each pixel they reach is blended
    once, by what the lines leave of what lies below (the product of their complements), which is
    what blending them one after another gives when they share a colour, as here, within the
    rounding. Only the columns the index of `reach` (where any of them reaches) lists for the area's
    rows are drawn, eight neighbouring columns at a time, in the colour `colourAt` gives for each
    column. */
template <typename ColourAt>
void drawLines (const Target& to, juce::Rectangle<int> area, const SpectrumBackdrop::Band& reach,
                std::span<const Line> lines, ColourAt&& colourAt, BlendLineGroup blendLineGroup)
{
    constexpr int rows = SpectrumBackdrop::indexRows;
    const auto numColumns = columnsOf (reach);
    if (numColumns == 0 || lines.empty())
        return;
    jassert (reach.indexed && lines.size() <= (size_t) LineGroup::maxLines);
    const int lastBlock = std::min ((area.getBottom() - 1) / rows, (int) reach.blockStart.size() - 2);
    for (int block = area.getY() / rows; block <= lastBlock; ++block)
    {
        const int blockFirst = std::max (area.getY(), block * rows);
        const int blockEnd = std::min (area.getBottom(), (block + 1) * rows);
        const auto* c = reach.blockColumns.data() + reach.blockStart[(size_t) block];
        const auto* end = reach.blockColumns.data() + reach.blockStart[(size_t) block + 1];
        c = std::lower_bound (c, end, area.getX());
        while (c != end && *c < area.getRight() && (size_t) *c < numColumns)
        {
            const int groupStart = *c & ~7;
            LineGroup group {};
            group.lines = (int) lines.size();
            int first = blockEnd, last = blockFirst;
            for (; c != end && *c < groupStart + 8 && *c < area.getRight() && (size_t) *c < numColumns; ++c)
            {
                const auto column = (size_t) *c;
                const int lane = *c - groupStart;
                const auto r = rowsOf (reach, column, to.height);
                first = std::min (first, std::max (blockFirst, r.first));
                last = std::max (last, std::min (blockEnd, r.end));
                for (size_t i = 0; i < lines.size(); ++i)
                {
                    const auto& band = *lines[i].band;
                    group.top[i][lane] = band.top[column];
                    group.bottom[i][lane] = band.bottom[column];
                    group.strength[i][lane] = (std::int32_t) (((Pixel) std::max (0, band.density[column]) * lines[i].opacity) >> 8);
                }
                group.colour[lane] = colourAt (column).getNativeARGB();
                group.lanes |= 1u << lane;
            }
            if (first >= last)
                continue;
            // A group that runs past the image's right edge is blended column by column.
            const auto blend = groupStart + 8 <= to.data.width ? blendLineGroup : blendLineGroupPlain;
            blend (to.pixel (groupStart, first), to.data.lineStride, first, last, group);
        }
    }
}

} // namespace

namespace
{
void composeWith (const Loops&, const juce::Image& settings, juce::Image& out, int outFirstRow, juce::Rectangle<int> area,
                  SpectrumBackdrop::Columns&, const SpectrumBackdrop::Colours&);
} // namespace

void SpectrumBackdrop::compose (const juce::Image& settings, juce::Image& out, juce::Rectangle<int> area,
                                Columns& columns, const Colours& colours, int outFirstRow)
{
    static const Loops loops = loopsForThisMachine();
    composeWith (loops, settings, out, outFirstRow, area, columns, colours);
}

void SpectrumBackdrop::composePlain (const juce::Image& settings, juce::Image& out, juce::Rectangle<int> area,
                                     Columns& columns, const Colours& colours, int outFirstRow)
{
    composeWith (plainLoops, settings, out, outFirstRow, area, columns, colours);
}

namespace
{
void composeWith (const Loops& loops, const juce::Image& settings, juce::Image& out, int outFirstRow,
                  juce::Rectangle<int> area, SpectrumBackdrop::Columns& columns, const SpectrumBackdrop::Colours& colours)
{
    jassert (settings.getFormat() == juce::Image::ARGB && out.getFormat() == juce::Image::ARGB);
    jassert (settings.getWidth() == out.getWidth());
    area = area.getIntersection (settings.getBounds()).getIntersection (out.getBounds().translated (0, outFirstRow));
    if (area.isEmpty())
        return;
    hideMissing (columns, (size_t) settings.getWidth(), fixedPoint ((float) settings.getHeight() + 2.0f));

    RowColours rowColours { evenBytes (colours.inputArea), oddBytes (colours.inputArea), 0, 0 };
    const juce::Image::BitmapData from (settings, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData outData (out, juce::Image::BitmapData::readWrite);
    const Target to { outData, outFirstRow, settings.getHeight() };
    // Rows above both areas in this part are the settings layers as they are.
    std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    for (int x = area.getX(); x < area.getRight(); ++x)
        highest = std::min ({ highest, columns.inputTop[(size_t) x], columns.outputTop[(size_t) x] });
    const int firstBlended = std::clamp (highest >> 8, area.getY(), area.getBottom());
    for (int y = area.getY(); y < firstBlended; ++y)
        std::memcpy (to.pixel (area.getX(), y), from.getPixelPointer (area.getX(), y),
                     (size_t) area.getWidth() * sizeof (Pixel));

    for (int y = firstBlended; y < area.getBottom(); ++y)
    {
        const auto colour = (size_t) y < colours.outputAreaByRow.size() ? colours.outputAreaByRow[(size_t) y]
                                                                           : juce::PixelARGB();
        rowColours.outputEven = evenBytes (colour);
        rowColours.outputOdd = oddBytes (colour);
        loops.row (reinterpret_cast<const Pixel*> (from.getLinePointer (y)),
                    reinterpret_cast<Pixel*> (to.pixel (0, y)), area.getX(), area.getRight(), y * 256,
                    columns.inputTop.data(), columns.outputTop.data(), rowColours);
    }

    // The lines touch a few pixels per column: they are blended only there, the output's edge
    // first, then the strokes, together.
    if (!columns.outputLine.indexed)
        indexBand (columns.outputLine, to.height);
    const Line outputLine[] = { { &columns.outputLine, 256 } };
    drawLines (to, area, columns.outputLine, outputLine, [&colours] (size_t) { return colours.outputLine; }, loops.lines);
    if (colours.strokesByColumn.size() >= (size_t) area.getRight() && !columns.strokes.empty())
    {
        mergeReach (columns.strokes, columns.strokeReach, to.height);
        // As many strokes as a group of columns holds at a time; more are blended in turn.
        std::array<Line, LineGroup::maxLines> strokes;
        for (size_t done = 0; done < columns.strokes.size(); done += strokes.size())
        {
            const auto count = std::min (strokes.size(), columns.strokes.size() - done);
            for (size_t i = 0; i < count; ++i)
                strokes[i] = { &columns.strokes[done + i].band, columns.strokes[done + i].opacity };
            drawLines (to, area, columns.strokeReach, std::span (strokes).first (count),
                       [&colours] (size_t column) { return colours.strokesByColumn[column]; }, loops.lines);
        }
    }
}
} // namespace
