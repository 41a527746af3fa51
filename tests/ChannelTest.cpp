// The channel model: how a mask is measured and how each named scaling
// reads and writes a channel. The scalings differ on purpose; a mix-up of
// two of them changes colours by a few levels, which these cases pin down.
#include "ZebSaveBmp/codec/Channel.h"

#include "support/ZebTest.h"

#include <cstdint>

namespace
{

using zeb::bmp::Channel;
using zeb::bmp::LowByte;
using zeb::bmp::PlainShift;
using zeb::bmp::Replication;
using zeb::bmp::Rounding;

class ChannelTest : public zeb::test::Test
{
};

TEST_F(ChannelTest, MasksAreMeasuredByAllTheirBitsOrByTheirLowestRun)
{
    struct MeasureCase
    {
        DWORD mask;
        unsigned shift;
        unsigned allBits;
        unsigned lowestRun;
    };
    const MeasureCase cases[] = {
        {0, 0, 0, 0},
        {0x001F, 0, 5, 5},
        {0x07E0, 5, 6, 6},
        {0xFF000000, 24, 8, 8},
        {0xFFFFFFFF, 0, 32, 32},
        {0x0F0F, 0, 8, 4}, // split: the bits above the gap count only once
        {0x80000001, 0, 2, 1},
    };
    for (const MeasureCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.mask);
        const Channel all = Channel::OfMask(c.mask);
        const Channel run = Channel::LowestRun(c.mask);
        EXPECT_EQ(all.mask, c.mask);
        EXPECT_EQ(all.shift, c.shift);
        EXPECT_EQ(run.shift, c.shift);
        EXPECT_EQ(all.width, c.allBits);
        EXPECT_EQ(run.width, c.lowestRun);
    }
}

TEST_F(ChannelTest, EachScalingReadsAChannelItsOwnWay)
{
    struct ReadCase
    {
        const char* name;
        DWORD mask;
        DWORD pixel;
        BYTE plainShift;
        BYTE lowByte;
        BYTE replication;
        BYTE rounding;
    };
    const ReadCase cases[] = {
        {"5-bit maximum", 0x7C00, 0x7C00, 248, 31, 255, 255},
        {"5-bit middle", 0x7C00, 0x4000, 128, 16, 132, 132},
        {"5-bit one", 0x001F, 0x0001, 8, 1, 8, 8},
        {"6-bit middle", 0x07E0, 0x0400, 128, 32, 130, 130},
        {"6-bit 11", 0x07E0, 11u << 5, 44, 11, 44, 45},
        {"8 bits", 0x00FF0000, 0x00AB0000, 0xAB, 0xAB, 0xAB, 0xAB},
        {"10 bits", 0x3FF00000, 0x2AA00000, 0xAA, 0xAA, 0xAA, 0xAA},
        {"10-bit 3", 0x000003FF, 0x00000003, 0, 0, 0, 1},
        {"10-bit 0x2FF", 0x000003FF, 0x000002FF, 0xBF, 0xBF, 0xBF, 0xBF},
        {"absent", 0, 0xFFFFFFFF, 0, 0, 0, 0},
        {"other bits ignored", 0x001F, 0xFFE0, 0, 0, 0, 0},
    };
    for (const ReadCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Channel channel = Channel::OfMask(c.mask);
        EXPECT_EQ(PlainShift(channel).Read(c.pixel), c.plainShift);
        EXPECT_EQ(LowByte(channel).Read(c.pixel), c.lowByte);
        EXPECT_EQ(Replication(channel).Read(c.pixel), c.replication);
        EXPECT_EQ(Rounding(channel).Read(c.pixel), c.rounding);
    }
}

TEST_F(ChannelTest, WritingKeepsTheTopBitsOfTheEight)
{
    struct WriteCase
    {
        const char* name;
        Channel channel;
        BYTE k;
        DWORD plainShift;
        DWORD replication;
    };
    const WriteCase cases[] = {
        {"5 bits", Channel::OfMask(0x7C00), 0xFF, 0x7C00, 0x7C00},
        {"5 bits, low bits dropped", Channel::OfMask(0x7C00), 0x87, 0x4000, 0x4000},
        {"8 bits", Channel::OfMask(0xFF00), 0x5A, 0x5A00, 0x5A00},
        // Wider than 8: both leave the low bits 0.
        {"10 bits", Channel::OfMask(0x3FF), 0xA5, 0x294, 0x294},
        // The container's fields of a mask of 0 with shift and loss 0 let
        // the value through unmasked; replication of no mask writes nothing.
        {"no mask, full width", Channel{0, 0, 8}, 0x5A, 0x5A, 0},
    };
    for (const WriteCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlainShift(c.channel).Write(c.k), c.plainShift);
        EXPECT_EQ(Replication(c.channel).Write(c.k), c.replication);
    }
}

TEST_F(ChannelTest, ReplicationReadsAndWritesTheLowestRunOfAMask)
{
    struct Case
    {
        const char* name;
        DWORD mask;
        DWORD pixel;
        BYTE read;
        BYTE k;
        DWORD written;
    };
    const Case cases[] = {
        // One copy of a narrow run's bits follows it: a 1-bit 1 is 0xC0,
        // a 2-bit 3 is 0xF0, a 3-bit 7 is 0xFC.
        {"1 bit", 0x0001, 0x0001, 0xC0, 0xFF, 0x0001},
        {"2 bits", 0x0003, 0x0003, 0xF0, 0x80, 0x0002},
        {"3 bits", 0x0700, 0x0700, 0xFC, 0x7F, 0x0300},
        // The bits above a gap neither read nor are written.
        {"gap, 1-bit run below", 0xA800, 0xFFFF, 0xC0, 0xFF, 0x0800},
        {"gap, 2-bit run below", 0x000B, 0x0008, 0x00, 0xFF, 0x0003},
        {"gap, 8-bit run below", 0xBFC0, 0x8000, 0x00, 0xA5, 0x2940},
        // A run that reaches past 16 bits is read from the bits there are.
        {"past 16 bits", 0x1F800, 0xF800, 0x7D, 0xFF, 0x1F800},
        {"whole pixel", 0xFFFFFFFF, 0xAB000000, 0xAB, 0xAB, 0xAB000000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Replication r(Channel::LowestRun(c.mask));
        EXPECT_EQ(r.Read(c.pixel), c.read);
        EXPECT_EQ(r.Write(c.k), c.written);
        EXPECT_EQ(Replication(Channel::OfMask(c.mask)).Read(c.pixel), c.read)
            << "measured by all its bits, the mask reads the same";
    }
}

TEST_F(ChannelTest, AChannelOutsideThePixelReadsAndWritesNothing)
{
    // Fields a caller may leave in the container: a shift of 32 or more.
    const Channel shiftedOut{0xFF, 40, 8};
    EXPECT_EQ(PlainShift(shiftedOut).Read(0xFFFFFFFF), 0);
    EXPECT_EQ(PlainShift(shiftedOut).Write(0xFF), 0u);
    EXPECT_EQ(LowByte(shiftedOut).Read(0xFFFFFFFF), 0);
    EXPECT_EQ(shiftedOut.Value(0xFFFFFFFF), 0u);
}

} // namespace
