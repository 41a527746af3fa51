// The .bmp writer: file header arithmetic, the bytes written, the source
// chosen, and every way the file cannot be written.
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/platform/testing.h"
#include "support/Bitmaps.h"
#include "support/Blocks.h"
#include "support/BmpFiles.h"
#include "support/FileHelpers.h"
#include "support/ZebTest.h"

#include <cstring>

namespace
{

using zeb::test::FileExists;
using zeb::test::ReadBytes;
using zeb::testing::Fault;

// Builds the value lowest byte first, so the result does not depend on the machine's byte order.
// Each byte is widened to DWORD before the shift, because a byte of 0x80 or more shifted by 24
// would overflow a signed int. There is no bounds check: the vector must hold at least at + 4
// bytes. Bytes 4E 00 00 00 give 78.
DWORD Le32(const std::vector<BYTE>& b, size_t at)
{
    return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}

// Hold and Block are public because the free function ExpectWrittenAsHeld calls them on a test
// passed by reference. m_dir is not, so that function is handed a finished path.
class SaveTest : public zeb::test::Test
{
  public:
    // A held DIB of the header, in a block of exactly its GetDibSize() bytes
    // whose bytes after the header count up.
    bool Hold(CDibData& dib, const BITMAPINFOHEADER& header, size_t cbBlock)
    {
        // cbBlock must be at least sizeof(header): the subtraction is unsigned and would wrap to a
        // huge length.
        std::vector<BYTE> tail(cbBlock - sizeof(header));
        for (size_t i = 0; i < tail.size(); ++i)
        {
            // The step of 7 is odd, so 256 consecutive bytes all differ (1, 8, 15, ...) and a
            // shifted or repeated stretch shows up in a comparison.
            tail[i] = BYTE(i * 7 + 1);
        }
        HGLOBAL h = zeb::test::MakeBlock(header, cbBlock, tail);
        // The block belongs to the DIB only once Attach succeeds; until then it must be freed
        // here.
        if (!h || !dib.Attach(h))
        {
            GlobalFree(h);
            return false;
        }
        return true;
    }

    // Returns a copy rather than a pointer, so a snapshot taken before Save can be compared with
    // the block afterwards. The object must hold a DIB, since m_pInfo is read without a check.
    std::vector<BYTE> Block(const CDibData& dib)
    {
        const BYTE* p = reinterpret_cast<const BYTE*>(dib.m_pInfo);
        return std::vector<BYTE>(p, p + dib.GetDibSize());
    }

  protected:
    zeb::test::TempDir m_dir;
};

struct HeaderExample
{
    const char* name;
    BITMAPINFOHEADER header;
    // Info header, masks or color table, and pixels; fileSize is this plus the 14 bytes of the
    // file header.
    DWORD dibSize;
    DWORD fileSize;
    DWORD offBits;
};

TEST_F(SaveTest, FileHeaderExamples)
{
    using zeb::test::Header;
    // Rows are padded to 4 bytes. At 8 bits, 5 x 3 takes 8 * 3 = 24 pixel bytes behind a 40-byte
    // header and 256 * 4 = 1024 bytes of colors: 1088 in memory, 1102 in the file, pixels from 14
    // + 40 + 1024 = 1078. Bit fields put 12 bytes of masks where the table would be, and
    // run-length pixels count with the size given in the header, here 3000.
    const HeaderExample examples[] = {
        {"8 bits 5 x 3", Header(5, 3, 8), 1088, 1102, 1078},
        {"24 bits 3 x 2", Header(3, 2, 24), 64, 78, 54},
        {"32 bits 3 x 2 bit fields", Header(3, 2, 32, BI_BITFIELDS, 0, 24), 76, 90, 66},
        {"8 bits 100 x 100 RLE8", Header(100, 100, 8, BI_RLE8, 0, 3000), 4064, 4078, 1078},
        {"8 bits with 16 colors used", Header(4, 4, 8, BI_RGB, 16), 40 + 64 + 16, 14 + 120,
         14 + 40 + 64},
        {"16 bits bit fields", Header(2, 2, 16, BI_BITFIELDS), 40 + 12 + 8, 14 + 60, 26 + 40},
        {"1 bit", Header(9, 2, 1), 40 + 8 + 8, 14 + 56, 14 + 48},
    };
    for (const HeaderExample& e : examples)
    {
        SCOPED_TRACE(e.name);
        CDibData dib;
        ASSERT_TRUE(Hold(dib, e.header, e.dibSize));
        ASSERT_EQ(dib.GetDibSize(), e.dibSize);
        const std::string path = m_dir.File("e.bmp");
        ASSERT_TRUE(dib.Save(path.c_str(), NULL, FALSE));
        const std::vector<BYTE> file = ReadBytes(path);
        // Fatal on a mismatch, because the checks below index into the vector.
        ASSERT_EQ(file.size(), e.fileSize);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(Le32(file, 2), e.fileSize);
        EXPECT_EQ(Le32(file, 6), 0u); // both reserved words
        EXPECT_EQ(Le32(file, 10), e.offBits);
        EXPECT_EQ(std::vector<BYTE>(file.begin() + 14, file.end()), Block(dib));
    }
}

// Saved with bCompress, the DIB is written exactly as held, and neither the
// object nor anything else is left changed.
void ExpectWrittenAsHeld(SaveTest& t, const BITMAPINFOHEADER& h, const std::string& path)
{
    SCOPED_TRACE(testing::Message() << h.biBitCount << " bits, compression " << h.biCompression);
    CDibData dib;
    ASSERT_TRUE(t.Hold(dib, h, DIBLAYOUT(&h).cbTotal));
    const std::vector<BYTE> before = t.Block(dib);
    const HGLOBAL hBefore = dib.m_hDib;
    // Taken after Hold, so the held block counts on both sides and only what Save leaves behind
    // can make a difference.
    const zeb::testing::Census census = zeb::testing::TakeCensus();
    ASSERT_TRUE(dib.Save(path.c_str(), NULL, TRUE));
    EXPECT_EQ(zeb::testing::TakeCensus(), census); // no section, no copy left behind
    const std::vector<BYTE> file = ReadBytes(path);
    EXPECT_EQ(std::vector<BYTE>(file.begin() + 14, file.end()), before);
    // Handle and bytes are both compared: the same handle could have altered contents, and a
    // replaced block could have equal ones.
    EXPECT_EQ(dib.m_hDib, hBefore);
    EXPECT_EQ(t.Block(dib), before);
}

TEST_F(SaveTest, CompressionIsIgnoredForRunLengthAndTrueColorDibs)
{
    using zeb::test::Header;
    for (const BITMAPINFOHEADER& h :
         {Header(100, 100, 8, BI_RLE8, 0, 3000), Header(8, 2, 4, BI_RLE4, 0, 10), Header(3, 2, 24),
          Header(2, 2, 16, BI_BITFIELDS), Header(2, 2, 32)})
    {
        // A failed ASSERT inside the helper returns from the helper alone, so the remaining
        // headers are still tried.
        ExpectWrittenAsHeld(*this, h, m_dir.File("c.bmp"));
    }
}

// A held plain 4- or 8-bit DIB saved with bCompress goes through GDI once
// more (CompressedSaveTest): whatever is written, the object keeps its own
// block unchanged and nothing made on the way stays alive.
TEST_F(SaveTest, HeldPlainPaletteDibsStayAsTheyWereInACompressedSave)
{
    using zeb::test::Header;
    for (const BITMAPINFOHEADER& h : {Header(5, 3, 8), Header(6, 3, 4)})
    {
        SCOPED_TRACE(h.biBitCount);
        CDibData dib;
        ASSERT_TRUE(Hold(dib, h, DIBLAYOUT(&h).cbTotal));
        const std::vector<BYTE> before = Block(dib);
        const HGLOBAL hBefore = dib.m_hDib;
        const zeb::testing::Census census = zeb::testing::TakeCensus();
        ASSERT_TRUE(dib.Save(m_dir.File("p.bmp").c_str(), NULL, TRUE));
        EXPECT_EQ(zeb::testing::TakeCensus(), census);
        EXPECT_EQ(dib.m_hDib, hBefore);
        EXPECT_EQ(Block(dib), before);
    }
}

TEST_F(SaveTest, ALongerExistingFileIsTruncated)
{
    const std::string path = m_dir.File("long.bmp");
    // Far longer than the 78 bytes to be written, so a writer that only overwrote the start would
    // leave a file of 5000.
    zeb::test::WriteBytes(path, std::vector<BYTE>(5000, 0xEE));
    CDibData dib;
    ASSERT_TRUE(Hold(dib, zeb::test::Header(3, 2, 24), 64));
    ASSERT_TRUE(dib.Save(path.c_str()));
    const std::vector<BYTE> file = ReadBytes(path);
    EXPECT_EQ(file.size(), 78u);
    EXPECT_EQ(Le32(file, 2), 78u);
}

TEST_F(SaveTest, RefusalsLeaveTheFileAlone)
{
    const std::string path = m_dir.File("kept.bmp");
    const std::vector<BYTE> kept = {1, 2, 3};
    zeb::test::WriteBytes(path, kept);
    CDibData held;
    ASSERT_TRUE(Hold(held, zeb::test::Header(3, 2, 24), 64));
    CDibData empty;

    // The code is preset before the calls so that a value left by an earlier one cannot pass for
    // the expected one.
    SetLastError(0);
    EXPECT_FALSE(held.Save(NULL, NULL, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    // An empty object writes nothing and leaves the code alone.
    SetLastError(ERROR_HANDLE_EOF);
    EXPECT_FALSE(empty.Save(path.c_str(), NULL, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_HANDLE_EOF));
    EXPECT_EQ(ReadBytes(path), kept);
    EXPECT_FALSE(empty.Save(m_dir.File("new.bmp").c_str(), NULL, TRUE));
    EXPECT_FALSE(FileExists(m_dir.File("new.bmp")));

    // A capture that fails: its code, no file.
    CBitmap noHandle;
    SetLastError(0);
    // The object holds a DIB that could be written, so this also shows that a given bitmap is
    // never replaced by the held DIB. The kept bytes show that the capture comes before the file
    // is opened for writing.
    EXPECT_FALSE(held.Save(path.c_str(), &noHandle, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(ReadBytes(path), kept);
}

// A header changed behind the object's back must not make the writer read
// past the block.
TEST_F(SaveTest, AHeaderClaimingMoreThanTheBlockIsRefused)
{
    CDibData dib;
    ASSERT_TRUE(Hold(dib, zeb::test::Header(3, 2, 24), 64));
    // The header now claims 1,048,576 pixel bytes, while the block still has 24 behind its 40-byte
    // header.
    dib.m_pInfo->biSizeImage = 1 << 20;
    const std::string path = m_dir.File("big.bmp");
    SetLastError(0);
    EXPECT_FALSE(dib.Save(path.c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(FileExists(path));
}

struct FileFailure
{
    const char* name;
    std::string path; // "" : the test's own file
    // Count_ means that no fault is injected and the path itself causes the failure.
    Fault fault;
    // Matching calls let through before the one that fails. The pixel write uses 1: the file
    // header is written, then the second write fails.
    unsigned skip;
    DWORD code;
    // Whether a file exists after the failed save: not when the open fails, but a file already
    // opened stays behind. Checked only for rows that use the test's own file.
    bool created;
};

TEST_F(SaveTest, FileFailuresReturnFalseWithThePlatformsCode)
{
    ZEB_NEED_STANDIN();
    const FileFailure failures[] = {
        {"missing directory", m_dir.File("nodir/x.bmp"), Fault::Count_, 0, ERROR_PATH_NOT_FOUND,
         false},
        {"a directory in the way", m_dir.Path(), Fault::Count_, 0, ERROR_ACCESS_DENIED, false},
        {"open refused", "", Fault::FileOpen, 0, ERROR_SHARING_VIOLATION, false},
        {"file header write", "", Fault::FileWrite, 0, ERROR_DISK_FULL, true},
        {"pixel write", "", Fault::FileWrite, 1, ERROR_WRITE_FAULT, true},
        {"close", "", Fault::FileClose, 0, ERROR_IO_DEVICE, true},
    };
    CDibData dib;
    ASSERT_TRUE(Hold(dib, zeb::test::Header(3, 2, 24), 64));
    const std::vector<BYTE> before = Block(dib);
    for (const FileFailure& f : failures)
    {
        SCOPED_TRACE(f.name);
        const std::string path = f.path.empty() ? m_dir.File("f.bmp") : f.path;
        // Failed writes leave f.bmp behind; without this, a leftover from one row would satisfy or
        // spoil the existence check of the next.
        std::remove(m_dir.File("f.bmp").c_str());
        if (f.fault != Fault::Count_)
        {
            zeb::testing::FailNext(f.fault, f.skip, f.code);
        }
        // Comes after the removal and the fault setup, since either could change the last-error
        // code.
        SetLastError(0);
        EXPECT_FALSE(dib.Save(path.c_str()));
        EXPECT_EQ(GetLastError(), f.code);
        // The file must be closed on every failing path, a failing close included.
        EXPECT_EQ(zeb::testing::TakeCensus().openFiles, 0u);
        if (f.path.empty())
        {
            EXPECT_EQ(FileExists(path), f.created);
        }
        EXPECT_EQ(Block(dib), before);
    }
    EXPECT_FALSE(FileExists(m_dir.File("nodir")));
}

TEST_F(SaveTest, AFullDeviceAndAReadOnlyDirectory)
{
    CDibData dib;
    ASSERT_TRUE(Hold(dib, zeb::test::Header(3, 2, 24), 64));
    // On Linux this device opens normally but refuses writes for lack of space, which gives a real
    // full disk without an injected fault. Systems without it pass over this part.
    if (FileExists("/dev/full"))
    {
        SetLastError(0);
        EXPECT_FALSE(dib.Save("/dev/full"));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
    }
    zeb::test::ReadOnlyDir ro(m_dir.File("ro"));
    if (ro.Path().empty())
    {
        // Root ignores permission bits, so the directory may not be made read-only. The device
        // checks above have already run and their failures still count.
        GTEST_SKIP() << "cannot make a read-only directory here (running as root without chattr)";
    }
    const std::string path = ro.Path() + "/x.bmp";
    SetLastError(0);
    EXPECT_FALSE(dib.Save(path.c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(FileExists(path));
}

} // namespace

namespace
{

TEST_F(SaveTest, AGivenBitmapIsCapturedAndWrittenWhileTheObjectKeepsItsDib)
{
    CDibData dib;
    ASSERT_TRUE(Hold(dib, zeb::test::Header(3, 2, 24), 64));
    const std::vector<BYTE> held = Block(dib);
    const HGLOBAL hHeld = dib.m_hDib;
    // Each of the 20 pixels gets its own value, 0 to 19, so swapped rows or columns would change
    // the bytes.
    auto bitmap = zeb::test::MakeDdb(5, 4, 8, [](int x, int y) { return DWORD(x + 5 * y); });
    ASSERT_TRUE(bitmap);
    const std::vector<BYTE> pixels = zeb::test::BitmapBytes(*bitmap);
    const std::string path = m_dir.File("b.bmp");
    ASSERT_TRUE(dib.Save(path.c_str(), bitmap.get(), FALSE));
    const std::vector<BYTE> file = ReadBytes(path);
    CDibData capture;
    // A separate capture of the same bitmap supplies the expected bytes, so the test need not know
    // which color table GDI returns.
    ASSERT_TRUE(capture.CreateFromBitmap(bitmap.get(), FALSE));
    EXPECT_EQ(std::vector<BYTE>(file.begin() + 14, file.end()), Block(capture));
    // 1078 can only come from an 8-bit DIB with 256 colors; the held 24-bit one would give 54.
    EXPECT_EQ(Le32(file, 10), 14u + 40 + 1024);
    EXPECT_EQ(dib.m_hDib, hHeld);
    EXPECT_EQ(Block(dib), held);
    EXPECT_EQ(zeb::test::BitmapBytes(*bitmap), pixels);
}

} // namespace
