/*
 * Turns rows of 8-bit channels into rows of 1, 8 or 24 bits a pixel. PlanRows settles the depth
 * and the treatment of alpha once for an image; ShapeFor and WriteFixedColors derive the file's
 * dimensions and colour table from that plan, and WriteRow follows it for each row. WriteRow picks
 * its writer from the plan's depth and background together, so it relies on the combinations that
 * PlanRows makes. The one state that lasts between rows is the flag behind pAlphaDropped, which
 * WriteRow sets and never clears.
 */
#include "Rows.h"

#include <algorithm>

namespace zeb::input
{
namespace
{

bool IsGray(const Rgb8& c)
{
    return c.r == c.g && c.g == c.b;
}

// Only sets bits, so dst must come in zeroed. The leftmost pixel is the high bit: x = 10 goes to
// byte 1 with mask 0x80 >> 2 = 0x20.
void WriteBilevel(const std::uint8_t* src, unsigned step, std::uint32_t width, std::uint8_t* dst)
{
    for (std::uint32_t x = 0; x < width; ++x)
    {
        if (src[x * step] != 0)
        {
            dst[x / 8] |= std::uint8_t(0x80u >> (x % 8));
        }
    }
}

void WriteGray(const std::uint8_t* src, unsigned step, std::uint32_t width, std::uint8_t* dst)
{
    for (std::uint32_t x = 0; x < width; ++x)
    {
        dst[x] = src[x * step];
    }
}

void WriteGrayOnGray(const std::uint8_t* src, std::uint32_t width, std::uint8_t background,
                     std::uint8_t* dst)
{
    for (std::uint32_t x = 0; x < width; ++x)
    {
        dst[x] = Composite(src[2 * x], src[2 * x + 1], background);
    }
}

// Pixels of kStep bytes whose first is red; the file stores blue, green,
// red. A step the compiler knows makes the loop of the common RGB case
// tight.
template <unsigned kStep>
void WriteBgr(const std::uint8_t* src, std::uint32_t width, std::uint8_t* dst)
{
    for (std::uint32_t x = 0; x < width; ++x, src += kStep, dst += 3)
    {
        const std::uint8_t r = src[0];
        const std::uint8_t g = src[1];
        const std::uint8_t b = src[2];
        dst[0] = b;
        dst[1] = g;
        dst[2] = r;
    }
}

void WriteBgrComposited(const std::uint8_t* src, unsigned step, bool gray, std::uint32_t width,
                        const Rgb8& bg, std::uint8_t* dst)
{
    // Gray input has one colour byte, so all three outputs read src[0] and differ only by the
    // background's channel. Alpha is the last byte: index 1 of gray with alpha, 3 of RGBA.
    const unsigned g = gray ? 0 : 1;
    const unsigned b = gray ? 0 : 2;
    const unsigned a = step - 1;
    for (std::uint32_t x = 0; x < width; ++x, src += step, dst += 3)
    {
        dst[0] = Composite(src[b], src[a], bg.b);
        dst[1] = Composite(src[g], src[a], bg.g);
        dst[2] = Composite(src[0], src[a], bg.r);
    }
}

// Whether every pixel of the row is opaque: its alpha, the last channel, or
// that of its entry is 255.
bool Opaque(const RowPlan& plan, const std::uint8_t* src, std::uint32_t width)
{
    const std::span<const std::uint8_t> entries = plan.indexAlpha;
    if (plan.in == Channels::Index)
    {
        return std::none_of(src, src + width, [&](std::uint8_t i) {
            return i < entries.size() && entries[i] != 255;
        });
    }
    const unsigned step = ChannelCount(plan.in);
    // The AND stays 255 only if every alpha is 255: a single 254 clears a bit for good. This needs
    // no branch in the loop.
    unsigned all = 255;
    for (std::uint32_t x = 0; x < width; ++x)
    {
        all &= src[x * step + step - 1];
    }
    return all == 255;
}

bool GrayChannels(Channels in)
{
    return in == Channels::Bilevel || in == Channels::BilevelAlpha || in == Channels::Gray ||
           in == Channels::GrayAlpha;
}

} // namespace

unsigned ChannelCount(Channels channels)
{
    switch (channels)
    {
    case Channels::Bilevel:
    case Channels::Gray:
    case Channels::Index:
        return 1;
    case Channels::BilevelAlpha:
    case Channels::GrayAlpha:
        return 2;
    case Channels::Rgb:
        return 3;
    case Channels::RgbAlpha:
        return 4;
    }
    return 1;
}

bool HasAlpha(Channels channels)
{
    return channels == Channels::BilevelAlpha || channels == Channels::GrayAlpha ||
           channels == Channels::RgbAlpha;
}

// Each cast keeps the low 8 bits, so 0x336699 gives 0x33, 0x66, 0x99, and bits above the 24th are
// ignored.
Rgb8 BackgroundColor(std::uint32_t rrggbb)
{
    return {std::uint8_t(rrggbb >> 16), std::uint8_t(rrggbb >> 8), std::uint8_t(rrggbb)};
}

RowPlan PlanRows(Channels in, std::optional<std::uint32_t> background, bool* pAlphaDropped,
                 std::span<const std::uint8_t> indexAlpha)
{
    RowPlan plan;
    plan.in = in;
    // A background is kept only for channels with alpha. For the others plan.background stays
    // empty, so it cannot raise their depth below.
    if (HasAlpha(in) && background)
    {
        plan.background = BackgroundColor(*background);
    }
    else if (HasAlpha(in))
    {
        plan.pAlphaDropped = pAlphaDropped;
    }
    else if (in == Channels::Index && !background && !indexAlpha.empty())
    {
        plan.pAlphaDropped = pAlphaDropped;
        plan.indexAlpha = indexAlpha;
    }
    if (in == Channels::Index)
    {
        plan.bitCount = 8;
    }
    else if ((in == Channels::Bilevel || in == Channels::BilevelAlpha) && !plan.background)
    {
        // Compositing a bilevel image makes in-between levels, so it keeps 1 bit only without a
        // background.
        plan.bitCount = 1;
    }
    else if (GrayChannels(in) && (!plan.background || IsGray(*plan.background)))
    {
        // Gray over a gray background is still gray; over a tinted one the three channels differ,
        // and the image falls through to 24 bits.
        plan.bitCount = 8;
    }
    else
    {
        plan.bitCount = 24;
    }
    return plan;
}

BmpShape ShapeFor(const RowPlan& plan, std::uint32_t width, std::uint32_t height,
                  std::uint32_t indexColors)
{
    BmpShape shape;
    shape.width = width;
    shape.height = height;
    shape.bitCount = plan.bitCount;
    if (plan.in == Channels::Index)
    {
        shape.colors = indexColors;
    }
    else if (plan.bitCount <= 8)
    {
        // 2 colours for 1 bit, 256 for 8; a 24-bit plan leaves the count as BmpShape has it.
        shape.colors = 1u << plan.bitCount;
    }
    return shape;
}

void WriteFixedColors(const RowPlan& plan, std::span<RGBQUAD> colors)
{
    if (plan.in == Channels::Index || colors.empty())
    {
        return;
    }
    // Spreads the entries evenly from 0 to 255: 2 colours give a step of 255, 256 a step of 1. The
    // empty case has returned above, since size() - 1 would wrap there.
    const unsigned step = 255 / unsigned(colors.size() - 1);
    for (std::size_t i = 0; i < colors.size(); ++i)
    {
        const BYTE v = BYTE(i * step);
        colors[i] = RGBQUAD{v, v, v, 0};
    }
}

void WriteRow(const RowPlan& plan, const std::uint8_t* src, std::uint32_t width, std::uint8_t* dst)
{
    const unsigned step = ChannelCount(plan.in);
    if (plan.pAlphaDropped && !*plan.pAlphaDropped)
    {
        // Until the first pixel that is not opaque, while the row is at hand.
        *plan.pAlphaDropped = !Opaque(plan, src, width);
    }
    const bool gray = GrayChannels(plan.in);
    if (plan.bitCount == 1)
    {
        WriteBilevel(src, step, width, dst);
    }
    else if (plan.bitCount == 8 && plan.background)
    {
        // PlanRows gives 8 bits with a background only when its r, g and b are equal, so r stands
        // for all three.
        WriteGrayOnGray(src, width, plan.background->r, dst);
    }
    else if (plan.bitCount == 8)
    {
        // Also carries indexed rows, whose entry numbers pass unchanged; a step of 2 skips the
        // alpha byte.
        WriteGray(src, step, width, dst);
    }
    else if (plan.background)
    {
        WriteBgrComposited(src, step, gray, width, *plan.background, dst);
    }
    else if (step == 4)
    {
        // RGBA without a background: the step of 4 passes over alpha, which is thereby dropped.
        WriteBgr<4>(src, width, dst);
    }
    else
    {
        WriteBgr<3>(src, width, dst);
    }
}

} // namespace zeb::input
