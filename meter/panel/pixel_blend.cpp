/*
 * Blends premultiplied 32-bit pixels over others in place, row by row. Both public overloads end
 * in the same row loop, which takes four pixels a step where SSE2 is compiled in and finishes the
 * rest singly. The two paths must round alike, or a pixel's result would depend on its column.
 */
#include "pixel_blend.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define VANTREL_BLEND_SSE2 1
#endif

namespace PixelBlend {

namespace {

// x's four channels times a over 255, rounded as Qt rounds them.
inline uint byteMul(uint x, uint a)
{
    // Two channels share the word, 16 bits each. Adding the product's own high byte and 128 before
    // the shift divides by 255, rounded: 255 * 128 = 32640, plus 127 and 128 is 32895, giving 128.
    uint t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

inline void blendLine(QRgb *target, const QRgb *source, int count)
{
    int i = 0;
#ifdef VANTREL_BLEND_SSE2
    // Four pixels at a time, each channel in 16 bits: the same products, sums and rounding.
    const __m128i colourMask = _mm_set1_epi32(0x00ff00ff);
    const __m128i one = _mm_set1_epi16(0xff);
    const __m128i half = _mm_set1_epi16(0x80);
    for (; i + 4 <= count; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(target + i));
        __m128i alpha = _mm_srli_epi32(s, 24);
        alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
        alpha = _mm_sub_epi16(one, alpha);
        __m128i ag = _mm_srli_epi16(d, 8);
        __m128i rb = _mm_and_si128(d, colourMask);
        ag = _mm_mullo_epi16(ag, alpha);
        rb = _mm_mullo_epi16(rb, alpha);
        rb = _mm_add_epi16(rb, _mm_srli_epi16(rb, 8));
        ag = _mm_add_epi16(ag, _mm_srli_epi16(ag, 8));
        rb = _mm_srli_epi16(_mm_add_epi16(rb, half), 8);
        ag = _mm_andnot_si128(colourMask, _mm_add_epi16(ag, half));
        // No byte overflows: a premultiplied channel is at most its alpha, the scaled target at
        // most 255 less that alpha.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(target + i),
                         _mm_add_epi8(s, _mm_or_si128(ag, rb)));
    }
#endif
    for (; i < count; ++i) {
        const uint s = source[i];
        if (s >= 0xff000000)
            target[i] = s;
        else if (s != 0)
            target[i] = s + byteMul(target[i], qAlpha(~s));
    }
}

} // namespace

void sourceOver(QRgb *target, const QRgb *source, int count)
{
    blendLine(target, source, count);
}

void sourceOver(uchar *target, qsizetype targetStride, const uchar *source, qsizetype sourceStride,
                int width, int rows)
{
    // Strides count bytes, so the offset is added before the cast to pixels.
    for (int y = 0; y < rows; ++y)
        blendLine(reinterpret_cast<QRgb *>(target + y * targetStride),
                  reinterpret_cast<const QRgb *>(source + y * sourceStride), width);
}

} // namespace PixelBlend
