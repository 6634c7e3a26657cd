// Compiled once for each instruction set Highway targets; foreach_target re-includes this file.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/FirKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#if HWY_ARCH_X86
#include <immintrin.h>
#endif

#include "dsp/FirKernel.h"

#include <algorithm>
#include <cstddef>

HWY_BEFORE_NAMESPACE();
namespace firkernel
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// The rows are taken as one flat run of floats, a vector at a time: a row is a whole number of
// vectors on every target (firRowWidth is a multiple of the widest vector), and row r's input is
// firRowWidth * i floats back for tap i.
constexpr std::ptrdiff_t width = firRowWidth;

// Maps position flat of a run of contiguous rows to its place in out. A vector store starting at a
// multiple of the lane count never crosses a row, because width is a whole number of vectors.
// Example: flat 37 is row 2, column 5; row 2 is even, so the result is even + 1 * step * 16 + 5.
// With contiguous rows {p, p + 16, 2} that is p + 37.
HWY_INLINE float* destinationOf (const RowDestination& out, std::size_t flat)
{
    const std::size_t row = flat / (std::size_t) width;
    float* base = (row & 1) != 0 ? out.odd : out.even;
    return base + (std::ptrdiff_t) (row >> 1) * out.step * width + (std::ptrdiff_t) (flat % (std::size_t) width);
}

/** Four vectors of outputs from flat position f: each tap is broadcast once for all four, and the
    four sums are independent chains. */
template <class D>
HWY_INLINE void firFour (D d, const float* input, const float* taps, std::size_t numTaps, float scale,
                         const RowDestination& out, std::size_t f)
{
    const std::size_t lanes = hn::Lanes (d);
    auto s0 = hn::Zero (d), s1 = hn::Zero (d), s2 = hn::Zero (d), s3 = hn::Zero (d);
    const float* x = input + f;
    // Each step moves x one row back, so tap i reads input row r - i in every lane. Row -i lies in
    // the history in front of row 0.
    for (std::size_t i = 0; i < numTaps; ++i, x -= width)
    {
        const auto t = hn::Set (d, taps[i]);
        s0 = hn::MulAdd (t, hn::LoadU (d, x), s0);
        s1 = hn::MulAdd (t, hn::LoadU (d, x + lanes), s1);
        s2 = hn::MulAdd (t, hn::LoadU (d, x + 2 * lanes), s2);
        s3 = hn::MulAdd (t, hn::LoadU (d, x + 3 * lanes), s3);
    }
    // The scale multiplies the finished sum, as in firOne. An output therefore has the same value
    // whichever of the two loops computed it.
    const auto g = hn::Set (d, scale);
    hn::StoreU (hn::Mul (s0, g), d, destinationOf (out, f));
    hn::StoreU (hn::Mul (s1, g), d, destinationOf (out, f + lanes));
    hn::StoreU (hn::Mul (s2, g), d, destinationOf (out, f + 2 * lanes));
    hn::StoreU (hn::Mul (s3, g), d, destinationOf (out, f + 3 * lanes));
}

// One vector of outputs from flat position f, for the positions left over after the groups of
// four.
template <class D>
HWY_INLINE void firOne (D d, const float* input, const float* taps, std::size_t numTaps, float scale,
                        const RowDestination& out, std::size_t f)
{
    auto s = hn::Zero (d);
    const float* x = input + f;
    for (std::size_t i = 0; i < numTaps; ++i, x -= width)
        s = hn::MulAdd (hn::Set (d, taps[i]), hn::LoadU (d, x), s);
    hn::StoreU (hn::Mul (s, hn::Set (d, scale)), d, destinationOf (out, f));
}

// count is numRows whole rows. Example with 8 lanes and 5 rows: count 80, firFour at 0 and 32,
// then firOne at 64 and 72. With 16 lanes it is firFour at 0, then firOne at 64. Zero rows store
// nothing.
void RunRowFir (const float* input, const float* taps, int numTaps, float scale, RowDestination out, int numRows)
{
    const hn::ScalableTag<float> d;
    const std::size_t lanes = hn::Lanes (d);
    const std::size_t count = (std::size_t) numRows * (std::size_t) width;
    const std::size_t tapCount = (std::size_t) numTaps;
    std::size_t f = 0;
    for (; f + 4 * lanes <= count; f += 4 * lanes)
        firFour (d, input, taps, tapCount, scale, out, f);
    // count is a multiple of the lane count, so this tail never stores past the last row.
    for (; f < count; f += lanes)
        firOne (d, input, taps, tapCount, scale, out, f);
}

/** The symmetric sum for one vector at x (row r): the rows under taps i and numTaps - 1 - i added
    first. */
template <class D>
HWY_INLINE hn::Vec<D> symmetricSum (D d, const float* x, const float* taps, std::size_t numTaps)
{
    auto s = hn::Zero (d);
    const float* newest = x;
    // oldest starts at row r - (numTaps - 1). It steps forward as newest steps back, so pair i is
    // rows r - i and r - (numTaps - 1 - i).
    const float* oldest = x - (std::ptrdiff_t) (numTaps - 1) * width;
    const std::size_t pairs = numTaps / 2;
    for (std::size_t i = 0; i < pairs; ++i, newest -= width, oldest += width)
        s = hn::MulAdd (hn::Set (d, taps[i]), hn::Add (hn::LoadU (d, newest), hn::LoadU (d, oldest)), s);
    // After the loop newest points at the middle row. Example: 5 taps make pairs (rows r, r - 4)
    // under taps[0] and (r - 1, r - 3) under taps[1]. Row r - 2 then takes taps[2] alone.
    if (numTaps % 2 != 0)
        s = hn::MulAdd (hn::Set (d, taps[pairs]), hn::LoadU (d, newest), s);
    return s;
}

template <class D>
HWY_INLINE void symmetricFour (D d, const float* input, const float* taps, std::size_t numTaps, float scale,
                               const float* addend, const RowDestination& out, std::size_t f)
{
    const std::size_t lanes = hn::Lanes (d);
    auto s0 = hn::Zero (d), s1 = hn::Zero (d), s2 = hn::Zero (d), s3 = hn::Zero (d);
    const float* newest = input + f;
    const float* oldest = newest - (std::ptrdiff_t) (numTaps - 1) * width;
    const std::size_t pairs = numTaps / 2;
    for (std::size_t i = 0; i < pairs; ++i, newest -= width, oldest += width)
    {
        const auto t = hn::Set (d, taps[i]);
        s0 = hn::MulAdd (t, hn::Add (hn::LoadU (d, newest), hn::LoadU (d, oldest)), s0);
        s1 = hn::MulAdd (t, hn::Add (hn::LoadU (d, newest + lanes), hn::LoadU (d, oldest + lanes)), s1);
        s2 = hn::MulAdd (t, hn::Add (hn::LoadU (d, newest + 2 * lanes), hn::LoadU (d, oldest + 2 * lanes)), s2);
        s3 = hn::MulAdd (t, hn::Add (hn::LoadU (d, newest + 3 * lanes), hn::LoadU (d, oldest + 3 * lanes)), s3);
    }
    if (numTaps % 2 != 0)
    {
        const auto t = hn::Set (d, taps[pairs]);
        s0 = hn::MulAdd (t, hn::LoadU (d, newest), s0);
        s1 = hn::MulAdd (t, hn::LoadU (d, newest + lanes), s1);
        s2 = hn::MulAdd (t, hn::LoadU (d, newest + 2 * lanes), s2);
        s3 = hn::MulAdd (t, hn::LoadU (d, newest + 3 * lanes), s3);
    }
    const auto g = hn::Set (d, scale);
    // The sum and the addend are each scaled, as the header states. The MulAdd fuses the sum's
    // scale with the add.
    if (addend != nullptr)
    {
        s0 = hn::MulAdd (s0, g, hn::Mul (hn::LoadU (d, addend + f), g));
        s1 = hn::MulAdd (s1, g, hn::Mul (hn::LoadU (d, addend + f + lanes), g));
        s2 = hn::MulAdd (s2, g, hn::Mul (hn::LoadU (d, addend + f + 2 * lanes), g));
        s3 = hn::MulAdd (s3, g, hn::Mul (hn::LoadU (d, addend + f + 3 * lanes), g));
    }
    else
    {
        s0 = hn::Mul (s0, g);
        s1 = hn::Mul (s1, g);
        s2 = hn::Mul (s2, g);
        s3 = hn::Mul (s3, g);
    }
    hn::StoreU (s0, d, destinationOf (out, f));
    hn::StoreU (s1, d, destinationOf (out, f + lanes));
    hn::StoreU (s2, d, destinationOf (out, f + 2 * lanes));
    hn::StoreU (s3, d, destinationOf (out, f + 3 * lanes));
}

void RunRowFirSymmetric (const float* input, const float* taps, int numTaps, float scale, const float* addend,
                         RowDestination out, int numRows)
{
    const hn::ScalableTag<float> d;
    const std::size_t lanes = hn::Lanes (d);
    const std::size_t count = (std::size_t) numRows * (std::size_t) width;
    const std::size_t tapCount = (std::size_t) numTaps;
    // Used only by the tail loop; symmetricFour sets its own.
    const auto g = hn::Set (d, scale);
    std::size_t f = 0;
    for (; f + 4 * lanes <= count; f += 4 * lanes)
        symmetricFour (d, input, taps, tapCount, scale, addend, out, f);
    for (; f < count; f += lanes)
    {
        // Same operations per lane as symmetricFour, so a value does not depend on which loop
        // produced it.
        const auto s = symmetricSum (d, input + f, taps, tapCount);
        const auto v = addend != nullptr ? hn::MulAdd (s, g, hn::Mul (hn::LoadU (d, addend + f), g)) : hn::Mul (s, g);
        hn::StoreU (v, d, destinationOf (out, f));
    }
}

// One vector at a time, with the two branches as two independent chains. Each branch is scaled
// before they are added.
void RunRowFirPair (const float* a, const float* taps, const float* b, const float* otherTaps, int numTaps,
                    float scale, RowDestination out, int numRows)
{
    const hn::ScalableTag<float> d;
    const std::size_t count = (std::size_t) numRows * (std::size_t) width;
    const auto g = hn::Set (d, scale);
    // count is a multiple of the lane count, so the steps of the lane count end exactly at count.
    for (std::size_t f = 0; f < count; f += hn::Lanes (d))
    {
        auto sa = hn::Zero (d), sb = hn::Zero (d);
        const float* x = a + f;
        const float* y = b + f;
        for (int i = 0; i < numTaps; ++i, x -= width, y -= width)
        {
            sa = hn::MulAdd (hn::Set (d, taps[i]), hn::LoadU (d, x), sa);
            sb = hn::MulAdd (hn::Set (d, otherTaps[i]), hn::LoadU (d, y), sb);
        }
        hn::StoreU (hn::Add (hn::Mul (sa, g), hn::Mul (sb, g)), d, destinationOf (out, f));
    }
}
// The numSegments columns of rows 0 to numRows - 1 must already be filled. history rows of
// writable memory must lie in front of row0. The history rows come first, then past is rewritten
// from the rows.
void JoinRowHistory (float* row0, int numRows, int numSegments, int history, float* past)
{
    const hn::ScalableTag<float> d;
    const std::size_t lanes = hn::Lanes (d);
    const int shallow = std::min (history, numRows);
    // Within a segment's length, column l's history is column l - 1's end: the row numRows - h
    // shifted by one column, read as the floats one before it, with column 0 from the past.
    const auto first = hn::FirstN (d, 1);
    for (int h = 1; h <= shallow; ++h)
    {
        // from[l] is row numRows - h, column l - 1. Lane 0 of the first vector would read the row
        // before, so the mask replaces it with past[history - h].
        const float* from = row0 + (std::ptrdiff_t) (numRows - h) * width - 1;
        float* to = row0 - (std::ptrdiff_t) h * width;
        hn::StoreU (hn::IfThenElse (first, hn::Set (d, past[history - h]), hn::LoadU (d, from)), d, to);
        for (std::size_t k = lanes; k < (std::size_t) width; k += lanes)
            hn::StoreU (hn::LoadU (d, from + k), d, to + k);
    }
    // Further back, column l reaches q columns before it, or into the past.
    for (int h = shallow + 1; h <= history; ++h)
    {
        // q is h / numRows rounded up, and row is where time l * numRows - h lands in column l -
        // q. Example: numRows 4, history 6, h 6 gives q 2, row 2. Column 1 lies before the call
        // (time -2), so it reads past[6 + 4 - 6] = past[4].
        const int q = (h + numRows - 1) / numRows;
        const int row = q * numRows - h;
        float* to = row0 - (std::ptrdiff_t) h * width;
        // Columns before q reach before the call. Time l * numRows - h is past index history + l *
        // numRows - h.
        for (int l = 0; l < (int) width; ++l)
            to[l] = l >= q ? row0[row * width + l - q] : past[history + l * numRows - h];
    }

    // New past[k] is the sample at time total - history + k.
    const int total = numRows * numSegments;
    int k = 0;
    // A call shorter than history keeps the older samples. Old past index history + (total -
    // history + k) is k + total. Going up in k reads each source before it is overwritten.
    for (; k < history && total - history + k < 0; ++k)
        past[k] = past[k + total];
    int t = total - history + k;
    // Example: numRows 4, numSegments 2, history 6 give total 8. The new past starts at time 2
    // (column 0, row 2) and runs to time 7 (column 1, row 3).
    int column = t / numRows, row = t % numRows;
    for (; k < history; ++k)
    {
        past[k] = row0[row * width + column];
        if (++row == numRows)
        {
            row = 0;
            ++column;
        }
    }
}
// Each target's pass decides anew whether it has the 512-bit transpose.
#undef TAVRO_ROW_TRANSPOSE
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
// Lower HWY_TARGET values are newer targets, so this covers AVX3 and every newer x86 target.
#define TAVRO_ROW_TRANSPOSE 1
/** Transposes sixteen rows of sixteen floats in registers: v[k] takes element k of every row. */
HWY_INLINE void transpose16 (__m512 v[16])
{
    __m512 t[16];
    for (int i = 0; i < 8; ++i)
    {
        // t[2i] interleaves the low two floats of each 128-bit block of rows 2i and 2i + 1; t[2i +
        // 1] interleaves the high two.
        t[2 * i] = _mm512_unpacklo_ps (v[2 * i], v[2 * i + 1]);
        t[2 * i + 1] = _mm512_unpackhi_ps (v[2 * i], v[2 * i + 1]);
    }
    // Within each 128-bit block, u[4i + c] holds element c of the block of rows 4i to 4i + 3.
    __m512 u[16];
    for (int i = 0; i < 4; ++i)
    {
        u[4 * i] = _mm512_shuffle_ps (t[4 * i], t[4 * i + 2], _MM_SHUFFLE (1, 0, 1, 0));
        u[4 * i + 1] = _mm512_shuffle_ps (t[4 * i], t[4 * i + 2], _MM_SHUFFLE (3, 2, 3, 2));
        u[4 * i + 2] = _mm512_shuffle_ps (t[4 * i + 1], t[4 * i + 3], _MM_SHUFFLE (1, 0, 1, 0));
        u[4 * i + 3] = _mm512_shuffle_ps (t[4 * i + 1], t[4 * i + 3], _MM_SHUFFLE (3, 2, 3, 2));
    }
    for (int c = 0; c < 4; ++c)
    {
        // 0x88 takes 128-bit blocks 0 and 2 of each operand, and 0xDD blocks 1 and 3. Applied
        // twice, v[4b + c] gathers block b of u[c], u[4 + c], u[8 + c] and u[12 + c]. That is
        // element 4b + c of rows 0 to 15 in order.
        const __m512 a0 = _mm512_shuffle_f32x4 (u[c], u[4 + c], 0x88);
        const __m512 a1 = _mm512_shuffle_f32x4 (u[c], u[4 + c], 0xDD);
        const __m512 b0 = _mm512_shuffle_f32x4 (u[8 + c], u[12 + c], 0x88);
        const __m512 b1 = _mm512_shuffle_f32x4 (u[8 + c], u[12 + c], 0xDD);
        v[c] = _mm512_shuffle_f32x4 (a0, b0, 0x88);
        v[4 + c] = _mm512_shuffle_f32x4 (a1, b1, 0x88);
        v[8 + c] = _mm512_shuffle_f32x4 (a0, b0, 0xDD);
        v[12 + c] = _mm512_shuffle_f32x4 (a1, b1, 0xDD);
    }
}
#endif

void RowsFromSegments (const float* input, int numRows, int numSegments, float* row0)
{
    const hn::ScalableTag<float> d;
    const hn::RebindToSigned<decltype (d)> di;
    const std::size_t lanes = hn::Lanes (d);
    // Whole rows can be built only when every column is a segment.
    if (numSegments == (int) width)
    {
        int r = 0;
#ifdef TAVRO_ROW_TRANSPOSE
        // Sixteen rows at a time: sixteen samples of each segment, transposed.
        for (; r + 16 <= numRows; r += 16)
        {
            // v[l] holds sixteen consecutive samples of segment l from sample r. After
            // transposing, v[k] is row r + k.
            __m512 v[16];
            for (int l = 0; l < 16; ++l)
                v[l] = _mm512_loadu_ps (input + l * numRows + r);
            transpose16 (v);
            for (int k = 0; k < 16; ++k)
                _mm512_storeu_ps (row0 + (std::ptrdiff_t) (r + k) * width, v[k]);
        }
#endif
        // Each vector of a row gathers one sample from each of lanes segments.
        const auto stride = hn::Mul (hn::Iota (di, 0), hn::Set (di, numRows));
        // Takes the rows left over after the blocks of sixteen, or all rows on targets without the
        // transpose. Lane j of vector k reads segment k + j at sample r, through index j *
        // numRows.
        for (; r < numRows; ++r)
            for (std::size_t k = 0; k < (std::size_t) width; k += lanes)
                hn::StoreU (hn::GatherIndex (d, input + r + (std::ptrdiff_t) k * numRows, stride), d,
                            row0 + (std::ptrdiff_t) r * width + (std::ptrdiff_t) k);
        return;
    }
    // With fewer segments than columns, columns numSegments and up keep what they held.
    for (int l = 0; l < numSegments; ++l)
        for (int r = 0; r < numRows; ++r)
            row0[r * width + l] = input[l * numRows + r];
}

void SegmentsFromRows (const float* row0, int numRows, int numSegments, float* output)
{
    const hn::ScalableTag<float> d;
    const hn::RebindToSigned<decltype (d)> di;
    const int lanes = (int) hn::Lanes (d);
    int done = 0;
#ifdef TAVRO_ROW_TRANSPOSE
    // Sixteen rows at a time, transposed into sixteen samples of each segment.
    if (numSegments == (int) width)
        for (; done + 16 <= numRows; done += 16)
        {
            __m512 v[16];
            for (int k = 0; k < 16; ++k)
                v[k] = _mm512_loadu_ps (row0 + (std::ptrdiff_t) (done + k) * width);
            transpose16 (v);
            for (int l = 0; l < 16; ++l)
                _mm512_storeu_ps (output + l * numRows + done, v[l]);
        }
#endif
    // Lane j reads row r + j of a column.
    const auto stride = hn::Mul (hn::Iota (di, 0), hn::Set (di, (int) width));
    for (int l = 0; l < numSegments; ++l)
    {
        // A vector of a segment's samples gathers a column from lanes rows.
        int r = done;
        // Starts after any rows the transpose wrote. The scalar loop below takes the rows left
        // after whole vectors.
        for (; r + lanes <= numRows; r += lanes)
            hn::StoreU (hn::GatherIndex (d, row0 + (std::ptrdiff_t) r * width + l, stride), d, output + l * numRows + r);
        for (; r < numRows; ++r)
            output[l * numRows + r] = row0[r * width + l];
    }
}

// Uses the same mapping as the filter kernels, so rows computed into a contiguous scratch can be
// scattered to even/odd destinations. count is a multiple of the lane count.
void CopyRows (const float* input, RowDestination out, int numRows)
{
    const hn::ScalableTag<float> d;
    const std::size_t lanes = hn::Lanes (d);
    const std::size_t count = (std::size_t) numRows * (std::size_t) width;
    for (std::size_t f = 0; f < count; f += lanes)
        hn::StoreU (hn::LoadU (d, input + f), d, destinationOf (out, f));
}
} // namespace HWY_NAMESPACE
} // namespace firkernel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace firkernel
{
// Under HWY_ONCE each export builds, once, the table of every target's version of a function.
HWY_EXPORT (RunRowFir);
HWY_EXPORT (RunRowFirSymmetric);
HWY_EXPORT (RunRowFirPair);
HWY_EXPORT (JoinRowHistory);
HWY_EXPORT (RowsFromSegments);
HWY_EXPORT (SegmentsFromRows);
HWY_EXPORT (CopyRows);
} // namespace firkernel

// The dispatch calls the version for the best target the running CPU supports.
void runRowFir (const float* input, const float* taps, int numTaps, float scale, RowDestination output,
                int numRows) noexcept
{
    HWY_DYNAMIC_DISPATCH (firkernel::RunRowFir) (input, taps, numTaps, scale, output, numRows);
}

void runRowFirSymmetric (const float* input, const float* taps, int numTaps, float scale, const float* addend,
                         RowDestination output, int numRows) noexcept
{
    HWY_DYNAMIC_DISPATCH (firkernel::RunRowFirSymmetric) (input, taps, numTaps, scale, addend, output, numRows);
}

void runRowFirPair (const float* a, const float* taps, const float* b, const float* otherTaps, int numTaps,
                    float scale, RowDestination output, int numRows) noexcept
{
    HWY_DYNAMIC_DISPATCH (firkernel::RunRowFirPair) (a, taps, b, otherTaps, numTaps, scale, output, numRows);
}
#endif

#if HWY_ONCE
void joinRowHistory (float* row0, int numRows, int numSegments, int history, float* past) noexcept
{
    HWY_DYNAMIC_DISPATCH (firkernel::JoinRowHistory) (row0, numRows, numSegments, history, past);
}
#endif

#if HWY_ONCE
void rowsFromSegments (const float* input, int numRows, int numSegments, float* row0) noexcept
{
    HWY_DYNAMIC_DISPATCH (firkernel::RowsFromSegments) (input, numRows, numSegments, row0);
}

void segmentsFromRows (const float* row0, int numRows, int numSegments, float* output) noexcept
{
    HWY_DYNAMIC_DISPATCH (firkernel::SegmentsFromRows) (row0, numRows, numSegments, output);
}

void copyRows (const float* input, RowDestination output, int numRows) noexcept
{
    HWY_DYNAMIC_DISPATCH (firkernel::CopyRows) (input, output, numRows);
}
#endif
