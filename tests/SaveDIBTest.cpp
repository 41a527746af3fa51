// SaveDIB as hosts reach it: libZebSaveBmp.so loaded with dlopen, the
// function bound by its decorated name, and the module's export table.
#include "ZebSaveBmp/module/SaveDIB.h"
#include "ZebSaveBmp/Version.h"
#include "ZebSaveBmp/platform/mfc.h"
#include "ZebSaveBmp/platform/testing.h"
#include "support/Bitmaps.h"
#include "support/BmpFiles.h"
#include "support/ChildProcess.h"
#include "support/FileHelpers.h"
#include "support/Gdi.h"
#include "support/SaveDibModule.h"
#include "support/ZebTest.h"

#if defined(_WIN32)
#include "ZebSaveBmp/platform/win32.h"
#else
#include <dlfcn.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

namespace
{

using zeb::test::FileExists;
using zeb::test::ReadBytes;

// Builds the value from single bytes, lowest first, so the result depends on neither the alignment
// of the offset nor the host's byte order. The bounds are not checked: callers make sure that at +
// 3 lies inside the file, usually by asserting its size first.
DWORD Le32(const std::vector<BYTE>& b, size_t at)
{
    // Each byte becomes a DWORD before it is shifted. A BYTE would be promoted to a signed int,
    // where 0xFF << 24 does not fit.
    return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}

// The header of a written file.
BITMAPINFOHEADER InfoOf(const std::vector<BYTE>& file)
{
    BITMAPINFOHEADER bi;
    // A file too short for both headers yields this zeroed header, so a later check of width or
    // depth fails as a mismatch instead of reading past the end.
    std::memset(&bi, 0, sizeof(bi));
    // 54 is the 14-byte file header plus the 40-byte info header.
    if (file.size() >= 54)
    {
        std::memcpy(&bi, file.data() + 14, sizeof(bi));
    }
    return bi;
}

// GoogleTest makes a new fixture for each test, so every test has its own directory and binds the
// function afresh. The assertion in SetUp is fatal: a test body runs only with a non-null
// m_saveDib.
class SaveDIBTest : public zeb::test::Test
{
  protected:
    void SetUp() override
    {
        zeb::test::Test::SetUp();
        std::string error;
        m_saveDib = zeb::test::BindSaveDib(&error);
        ASSERT_NE(m_saveDib, nullptr) << error;
    }

    zeb::test::SaveDibFn m_saveDib = nullptr;
    zeb::test::TempDir m_dir;
};

// The shared object's symbols and file name. The DLL's export table, version
// resource and manifest are read by ModuleResourcesTest.
#if !defined(_WIN32)
TEST_F(SaveDIBTest, TheOnlyDynamicSymbolIsTheDecoratedSaveDIB)
{
    // -D lists the dynamic symbols and --defined-only leaves out those the module merely imports.
    // The quotes keep a path with spaces in one piece in the shell.
    const std::string command =
        "nm -D --defined-only '" + zeb::test::ModulePath() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[1024];
    while (std::fgets(line, sizeof(line), pipe))
    {
        // The widths in the sscanf format are one less than these sizes, which leaves room for the
        // terminating null.
        char address[64], type[8], name[900];
        if (std::sscanf(line, "%63s %7s %899s", address, type, name) == 3)
        {
            names.insert(name);
        }
    }
    const int status = pclose(pipe);
    // Only a failing nm that printed nothing counts as absent. A run that succeeds with an empty
    // list goes on to fail the comparison below.
    if (status != 0 && names.empty())
    {
        GTEST_SKIP() << "nm is not available";
    }
    // Comparing whole sets catches an extra export as well as a missing one.
    EXPECT_EQ(names, std::set<std::string>{zeb::test::kSaveDibSymbol});

    void* module = zeb::test::ModuleHandle(nullptr);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(dlsym(module, "SaveDIB"), nullptr); // no undecorated alias
    EXPECT_EQ(dlsym(module, "_ZN8CDibData4SaveEPKcP7CBitmapi"), nullptr);
}

TEST_F(SaveDIBTest, TheModuleCarriesItsVersion)
{
    // Symbolic links are resolved first, so the name compared is that of the real file, which
    // carries the version.
    const std::filesystem::path real = std::filesystem::canonical(zeb::test::ModulePath());
    EXPECT_EQ(real.filename().string(), "libZebSaveBmp.so." ZEB_VERSION_STRING);
    Dl_info info{};
    // dladdr returns zero on failure. It tells which loaded object holds the bound function, and
    // so shows that the tests call the module and not a copy linked into the test program.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(m_saveDib), &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("libZebSaveBmp.so"), std::string::npos);
}
#endif

TEST_F(SaveDIBTest, RefusalsComeFromTheCaptureThenTheWriter)
{
    const std::string path = m_dir.File("r.bmp");
    // The last error is cleared before each call, so a code left by an earlier one cannot pass for
    // this call's answer.
    SetLastError(0);
    EXPECT_EQ(m_saveDib(path.c_str(), nullptr, FALSE), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // An object without a handle is a different refusal from a null pointer: ERROR_INVALID_HANDLE,
    // not ERROR_INVALID_PARAMETER.
    CBitmap empty;
    SetLastError(0);
    EXPECT_EQ(m_saveDib(path.c_str(), &empty, TRUE), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // The bitmap is looked at before the path.
    SetLastError(0);
    EXPECT_EQ(m_saveDib(nullptr, nullptr, FALSE), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(FileExists(path));
}

TEST_F(SaveDIBTest, ANullPathIsRefusedAfterTheCapture)
{
    ZEB_NEED_STANDIN();
    auto bitmap = zeb::test::MakeDdb(3, 2, 24, [](int x, int) { return DWORD(x); });
    ASSERT_TRUE(bitmap);
    SetLastError(0);
    // The bitmap is good here, so the null path is the only thing left to refuse. The second call
    // below differs only in the injected fault, and its different error code shows which step ran
    // first.
    EXPECT_EQ(m_saveDib(nullptr, bitmap.get(), FALSE), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // The capture runs first: its failure is the one reported.
    zeb::testing::FailNext(zeb::testing::Fault::GetDIBits, 0, ERROR_INVALID_BITMAP);
    SetLastError(0);
    EXPECT_EQ(m_saveDib(nullptr, bitmap.get(), FALSE), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_BITMAP));
}

TEST_F(SaveDIBTest, ThreeByTwo32BitBitmapEndToEnd)
{
    // The factor runs from 1 at (0, 0) to 5 at (2, 1). 0x112233 * 5 is 0x55AAFF, so no channel
    // carries into the next.
    auto bitmap = zeb::test::MakeDdb(
        3, 2, 32, [](int x, int y) { return DWORD(0x112233 * (x + 2 * y + 1)); });
    ASSERT_TRUE(bitmap);
    const std::string path = m_dir.File("t.bmp");
    ASSERT_NE(m_saveDib(path.c_str(), bitmap.get(), TRUE), 0);
    const std::vector<BYTE> file = ReadBytes(path);
    // 14 + 40 bytes of headers, 12 of colour masks and 2 rows of 3 * 4 pixel bytes make 90.
    ASSERT_EQ(file.size(), 90u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(Le32(file, 2), 90u);
    // The pixels start after the headers and the three masks: 14 + 40 + 12.
    EXPECT_EQ(Le32(file, 10), 66u);
    const BITMAPINFOHEADER bi = InfoOf(file);
    EXPECT_EQ(bi.biCompression, DWORD(BI_BITFIELDS));
    EXPECT_EQ(bi.biSizeImage, 24u);
    EXPECT_EQ(Le32(file, 54), 0xFF0000u);
    // The bottom row first: (0, 1) is 0x112233 * 3.
    EXPECT_EQ(Le32(file, 66) & 0xFFFFFF, 0x112233u * 3);
}

// The compression expected of a depth and a request; asking for it does not always change the
// result.
struct EncodingCase
{
    int bits;
    BOOL bCompress;
    DWORD compression;
};

TEST_F(SaveDIBTest, RunLengthOnlyWhereAskedAndWorthIt)
{
    const EncodingCase cases[] = {
        {8, TRUE, BI_RLE8}, {4, TRUE, BI_RLE4}, {8, FALSE, BI_RGB},
        {24, TRUE, BI_RGB}, {1, TRUE, BI_RGB},  {16, TRUE, BI_BITFIELDS},
    };
    // The pattern is a checkerboard of blocks 16 wide and 10 high. At 8 bits a row of 64 bytes is
    // four runs, which fit in 8 bytes plus 2 for the end of the line, so encoding clearly pays.
    const int w = 64;
    const int h = 40;
    for (const EncodingCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, bCompress " << c.bCompress);
        auto bitmap = zeb::test::MakeDdb(w, h, c.bits, [&](int x, int y) {
            // The blocks hold 2 and 1, and the remainder keeps them valid indices: at 1 bit 2
            // becomes 0, so there are still two colours.
            return c.bits <= 8 ? DWORD((x / 16 + y / 10) % 2 ? 1 : 2) % (1u << c.bits)
                               : DWORD(x < 32 ? 0x1F : 0x3E0);
        });
        ASSERT_TRUE(bitmap);
        // Pixels and handle are noted before the save and compared at the end of the loop, since
        // saving must not change the caller's bitmap.
        const std::vector<BYTE> before = zeb::test::BitmapBytes(*bitmap);
        const HGDIOBJ hBefore = bitmap->m_hObject;
        const std::string path = m_dir.File("e.bmp");
        // A GDI that sizes the run-length form and then refuses its pixels
        // (Wine's) gets the plain rows encoded by the library instead.
        ASSERT_NE(m_saveDib(path.c_str(), bitmap.get(), c.bCompress), 0);
        const std::vector<BYTE> file = ReadBytes(path);
        const BITMAPINFOHEADER bi = InfoOf(file);
        EXPECT_EQ(bi.biCompression, c.compression);
        EXPECT_EQ(bi.biBitCount, c.bits);
        EXPECT_EQ(Le32(file, 2), file.size());
        if (c.compression == BI_RLE8 || c.compression == BI_RLE4)
        {
            const size_t offBits = Le32(file, 10);
            EXPECT_EQ(file.size() - offBits, bi.biSizeImage); // the encoded length
            // The plain rows to beat are 64 * 40 = 2560 bytes at 8 bits and 32 * 40 = 1280 at 4
            // bits.
            EXPECT_LT(bi.biSizeImage, DWORD(zeb::test::DwordStride(w, WORD(c.bits)) * h));
            std::vector<BYTE> indices;
            ASSERT_TRUE(zeb::test::DecodeRle(file.data() + offBits, bi.biSizeImage,
                                             bi.biCompression, w, h, &indices));
            // Pixels 0 and 16 of a row lie in neighbouring blocks, so they differ whichever row is
            // decoded first.
            EXPECT_NE(indices[0], indices[16]); // two different colors survived
#if ZEB_HAS_STANDIN
            // The stand-in refusing the pixels as Wine's GDI does: the same file.
            zeb::testing::FailNext(zeb::testing::Fault::GetDIBitsRle, 1);
            const std::string own = m_dir.File("own.bmp");
            ASSERT_NE(m_saveDib(own.c_str(), bitmap.get(), c.bCompress), 0);
            // Clears any fault still pending, so that it cannot reach the next case.
            zeb::testing::ClearFaults();
            EXPECT_EQ(ReadBytes(own), file);
#endif
        }
        EXPECT_EQ(bitmap->m_hObject, hBefore);
        EXPECT_EQ(zeb::test::BitmapBytes(*bitmap), before);
    }
}

// The caller's CBitmap as the module meets it in an MFC host: an object of
// another class library with MFC's layout (vtable pointer, then the handle),
// followed here by guard bytes. Its vtable is poisoned: a call through any
// slot ends the run, since returning into a mismatched call could not be
// trusted.
[[noreturn]] void CalledThroughTheHostsVtable()
{
    std::fputs("SaveDIB called a virtual function of the caller's CBitmap\n", stderr);
    // Ends the process at once, without exit handlers or destructors.
    std::_Exit(70);
}

using HostSlot = void (*)();
const HostSlot kPoisonedVtable[16] = {
    CalledThroughTheHostsVtable, CalledThroughTheHostsVtable, CalledThroughTheHostsVtable,
    CalledThroughTheHostsVtable, CalledThroughTheHostsVtable, CalledThroughTheHostsVtable,
    CalledThroughTheHostsVtable, CalledThroughTheHostsVtable, CalledThroughTheHostsVtable,
    CalledThroughTheHostsVtable, CalledThroughTheHostsVtable, CalledThroughTheHostsVtable,
    CalledThroughTheHostsVtable, CalledThroughTheHostsVtable, CalledThroughTheHostsVtable,
    CalledThroughTheHostsVtable};

// The vtable pointer is a plain field, since the struct has no virtual functions of its own; that
// lets the test fill it in. The guard shows a write past the handle.
struct HostBitmap
{
    const HostSlot* vtable;
    HBITMAP hObject;
    BYTE guard[16];
};
// Ties this layout to the offset the module uses: if they part, the test no longer compiles.
static_assert(offsetof(HostBitmap, hObject) == zeb::kSaveDibHandleOffset);

TEST_F(SaveDIBTest, OnlyTheHandleOfTheCallersObjectIsRead)
{
    auto ddb = zeb::test::MakeDdb(21, 9, 8, [](int x, int y) { return DWORD((x / 4 + y) % 3); });
    ASSERT_TRUE(ddb);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    // The width differs from the 21 of the other bitmap, so the width check at the end tells which
    // of the two was saved.
    header.biWidth = 13;
    header.biHeight = 5;
    header.biPlanes = 1;
    header.biBitCount = 24;
    zeb::test::GdiBitmap section(zeb::test::MakeSection(
        header, {}, {}, [](int x, int y) { return DWORD(0x102030 * (x + 1) + y); }));
    ASSERT_NE(section.Get(), nullptr);

    const struct
    {
        const char* kind;
        HBITMAP hBitmap;
        BOOL bCompress;
        bool saved;
    } cases[] = {
        {"device-dependent", static_cast<HBITMAP>(ddb->m_hObject), FALSE, true},
        {"section", section.Get(), FALSE, true},
        {"section, compression asked", section.Get(), TRUE, true},
        {"no handle", NULL, FALSE, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        HostBitmap host;
        host.vtable = kPoisonedVtable;
        host.hObject = c.hBitmap;
        std::memset(host.guard, 0xA5, sizeof(host.guard));
        HostBitmap before;
        std::memcpy(&before, &host, sizeof(host));
        const std::vector<BYTE> pixels =
            c.hBitmap ? zeb::test::BitmapBytes(c.hBitmap) : std::vector<BYTE>();
        const std::string path = m_dir.File("host.bmp");
        // All cases share one path. Without this the last case would find the file of the one
        // before and fail its check that none was written.
        std::remove(path.c_str());

        SetLastError(0);
        const int result = m_saveDib(path.c_str(), reinterpret_cast<CBitmap*>(&host), c.bCompress);
        EXPECT_EQ(result != 0, c.saved);
        // Covers the vtable pointer, the handle and the guard bytes together.
        EXPECT_EQ(std::memcmp(&host, &before, sizeof(host)), 0);
        if (!c.saved)
        {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
            EXPECT_FALSE(FileExists(path));
            continue;
        }
        // The handle is still the caller's, and so are its pixels.
        BITMAP bm{};
        EXPECT_NE(GetObjectA(c.hBitmap, int(sizeof(bm)), &bm), 0);
        EXPECT_EQ(zeb::test::BitmapBytes(c.hBitmap), pixels);
        EXPECT_EQ(InfoOf(ReadBytes(path)).biWidth, bm.bmWidth);
    }
}

TEST_F(SaveDIBTest, ASecondSaveReplacesTheFirst)
{
    auto large = zeb::test::MakeDdb(50, 50, 24, [](int, int) { return 0xABCDEFu; });
    auto small = zeb::test::MakeDdb(2, 2, 24, [](int, int) { return 0x123456u; });
    ASSERT_TRUE(large && small);
    const std::string path = m_dir.File("twice.bmp");
    ASSERT_NE(m_saveDib(path.c_str(), large.get(), FALSE), 0);
    ASSERT_NE(m_saveDib(path.c_str(), small.get(), FALSE), 0);
    const std::vector<BYTE> file = ReadBytes(path);
    // A row of 2 * 3 bytes is padded to 8, so two rows take 16. The first file was far larger, and
    // any remainder of it would show in the size.
    EXPECT_EQ(file.size(), 14u + 40 + 16);
    EXPECT_EQ(InfoOf(file).biWidth, 2);
    // A failed save after a good one leaves the bitmap and its handle alone.
    SetLastError(0);
    EXPECT_EQ(m_saveDib(m_dir.File("nodir/x.bmp").c_str(), small.get(), FALSE), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(FileExists(m_dir.File("nodir")));
    EXPECT_NE(zeb::test::BitmapBytes(*small).size(), 0u);
}

TEST_F(SaveDIBTest, AFullDeviceIsReported)
{
    // On Linux this device can be opened, but each write to it fails for lack of space, so the
    // error arises while writing and not on opening.
    if (!FileExists("/dev/full"))
    {
        GTEST_SKIP() << "no /dev/full";
    }
    auto bitmap = zeb::test::MakeDdb(8, 8, 8, [](int x, int) { return DWORD(x); });
    ASSERT_TRUE(bitmap);
    SetLastError(0);
    EXPECT_EQ(m_saveDib("/dev/full", bitmap.get(), TRUE), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
}

TEST_F(SaveDIBTest, EightThreadsSaveDifferentBitmapsAtOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 25;
    // Being static, the table can be used in the lambdas without capture. Depths 8 and 4 appear
    // twice, so two threads also work at the same depth.
    static const int kDepths[kThreads] = {1, 4, 8, 16, 24, 32, 8, 4};
    std::vector<std::unique_ptr<CBitmap>> bitmaps;
    for (int t = 0; t < kThreads; ++t)
    {
        // Each thread's bitmap has its own size, 40 + t by 30 + t, so a header mixed up between
        // threads would be noticed.
        bitmaps.push_back(zeb::test::MakeDdb(40 + t, 30 + t, kDepths[t], [t](int x, int y) {
            return kDepths[t] <= 8 ? DWORD((x / (t + 2) + y) % (1 << kDepths[t]))
                                   : DWORD(x * 0x010101 + y + t);
        }));
        // This fatal check comes before any thread starts; returning with threads still joinable
        // would terminate the program.
        ASSERT_TRUE(bitmaps.back());
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            const std::string path = m_dir.File("thread" + std::to_string(t) + ".bmp");
            for (int r = 0; r < kRounds; ++r)
            {
                SetLastError(0);
                // Rounds alternate between plain and compressed saves to the thread's own file,
                // each replacing the last.
                const int saved = m_saveDib(path.c_str(), bitmaps[size_t(t)].get(), r % 2);
                if (!saved)
                {
                    // A thread stops at its first failure, so the total is the number of threads
                    // that failed.
                    ++failures;
                    return;
                }
                const std::vector<BYTE> file = ReadBytes(path);
                const BITMAPINFOHEADER bi = InfoOf(file);
                if (bi.biWidth != 40 + t || bi.biHeight != 30 + t || bi.biBitCount != kDepths[t] ||
                    Le32(file, 2) != file.size())
                {
                    ++failures;
                    return;
                }
            }
        });
    }
    for (std::thread& th : threads)
    {
        // The threads use the bitmaps and the counter by reference, so all must end before either
        // is read or destroyed.
        th.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

} // namespace

namespace
{

// SaveDIB needs no application object: a host that saves from its own exit
// handler, after the module's static objects are gone, still gets its file.
// The test runs itself again as a child that registers the handler before it
// loads the module, so that the module's application object is destroyed
// first.
class SaveDIBAtExitTest : public zeb::test::Test
{
};

// The variable does two jobs: its presence marks the child process, and its value is the path the
// child saves to.
constexpr char kAtExitVariable[] = "ZEB_SAVEDIB_AT_EXIT";
// Global because an exit handler takes no arguments.
HBITMAP g_atExitBitmap = NULL;

// Runs in the child during exit. It binds the function again, saves the bitmap and reports through
// the exit status, as the test's own result is already settled by then.
void SaveAtExit()
{
    CBitmap bitmap;
    bitmap.Attach(g_atExitBitmap);
    std::string error;
    zeb::test::SaveDibFn saveDib = zeb::test::BindSaveDib(&error);
    const int ok = saveDib && saveDib(std::getenv(kAtExitVariable), &bitmap, FALSE);
    bitmap.DeleteObject();
    // Sets the status from within the handler, 0 for a saved file and 3 for a failed bind or save,
    // and skips whatever handlers remain.
    std::_Exit(ok ? 0 : 3);
}

// One body plays both parts: the parent starts the program again with the variable set, and the
// child takes the first branch and returns early.
TEST_F(SaveDIBAtExitTest, WorksAfterTheApplicationObjectIsDestroyed)
{
    if (const char* path = std::getenv(kAtExitVariable))
    {
        (void)path;
        // No pixels are given, so their content is undefined; the parent checks only the file's
        // size and width.
        g_atExitBitmap = CreateBitmap(7, 3, 1, 24, NULL);
        ASSERT_NE(g_atExitBitmap, nullptr);
        // Exit handlers run in reverse order of registration. Registered before the module is
        // loaded, this one runs after the module's static objects are destroyed; loading first
        // would turn the order round.
        ASSERT_EQ(std::atexit(SaveAtExit), 0);
        std::string error;
        ASSERT_NE(zeb::test::ModuleHandle(&error), nullptr)
            << error; // constructs the application object
        return;
    }
    zeb::test::TempDir dir;
    const std::string path = dir.File("atexit.bmp");
    // The filter limits the child to this one test.
    EXPECT_EQ(zeb::test::RunSelf(kAtExitVariable, path, "--gtest_filter=SaveDIBAtExitTest.*"), 0);
    const std::vector<BYTE> file = ReadBytes(path);
    // A row of 7 * 3 = 21 bytes is padded to 24, and there are 3 rows: 126 bytes in all.
    ASSERT_EQ(file.size(), 14u + 40 + 3 * 24);
    EXPECT_EQ(InfoOf(file).biWidth, 7);
}

} // namespace
