// CFile and CFileException: POSIX files with the platform's error codes.
#include "ZebSaveBmp/platform/mfc.h"
#include "ZebSaveBmp/platform/testing.h"
#include "support/BmpFiles.h"
#include "support/FileHelpers.h"
#include "support/ZebTest.h"

#include <cstring>

namespace
{

using zeb::test::CatchFileException;
using zeb::test::FileExists;
using zeb::testing::Fault;

// Runs CFile against real files under a TempDir that the fixture holds, and GoogleTest builds the
// fixture anew for each test. Expected failures go through CatchFileException, which runs a lambda
// and gives a result that tests false when nothing was thrown; the tests then compare the
// exception's platform code, its cause and in places the thread's last-error code. Tests that
// count open files through the census or inject faults begin with ZEB_NEED_STANDIN. Two tables, of
// open failures and of injected faults, each drive one loop.
class MfcFileTest : public zeb::test::Test
{
  protected:
    zeb::test::TempDir m_dir;
};

TEST_F(MfcFileTest, WritesReadsSeeksAndMeasures)
{
    ZEB_NEED_STANDIN();
    const std::string path = m_dir.File("a.bin");
    const char text[] = "0123456789";
    {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        EXPECT_EQ(zeb::testing::TakeCensus().openFiles, 1u);
        file.Write(text, 10);
        EXPECT_EQ(file.GetLength(), 10u);
        file.Close();
        EXPECT_FALSE(file.IsOpen());
        // The count goes back from 1 to 0 at Close itself, before the object leaves its scope.
        EXPECT_EQ(zeb::testing::TakeCensus().openFiles, 0u);
    }
    CFile file(path.c_str(), CFile::modeRead);
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 4), 4u);
    EXPECT_EQ(std::memcmp(buffer, "0123", 4), 0);
    // Seek returns the new position from the start of the file: 10 bytes less 3 is 7. That leaves
    // three bytes, so the next read of 16 returns 3.
    EXPECT_EQ(file.Seek(-3, CFile::end), 7u);
    EXPECT_EQ(file.Read(buffer, 16), 3u); // fewer at the end of the file
    EXPECT_EQ(std::memcmp(buffer, "789", 3), 0);
    // Reading at the end returns 0 instead of throwing, and the position stays at 10.
    EXPECT_EQ(file.Read(buffer, 16), 0u);
    EXPECT_EQ(file.GetPosition(), 10u);
    // The destructor closes what is left open; the fixture checks the census.
}

TEST_F(MfcFileTest, CreateTruncatesUnlessAskedNotTo)
{
    const std::string path = m_dir.File("long.bin");
    zeb::test::WriteBytes(path, std::vector<BYTE>(1000, 0xAB));
    {
        // The scope matters: the destructor closes this file before the same path is opened again
        // below.
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite);
        EXPECT_EQ(file.GetLength(), 1000u);
    }
    {
        // Without modeNoTruncate the open itself drops the old 1000 bytes. If it did not, reading
        // back would give 1000 bytes with only the first two changed, not the two bytes expected.
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        file.Write("xy", 2);
    }
    EXPECT_EQ(zeb::test::ReadBytes(path), (std::vector<BYTE>{'x', 'y'}));
}

TEST_F(MfcFileTest, GetLengthIsUnsigned64Bit)
{
    const std::string path = m_dir.File("sparse.bin");
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeReadWrite);
    // This is 4 GiB plus 16, so a length cut to 32 bits would show up as 16.
    const ULONGLONG beyond32 = 0x100000010ull;
    // Seeking past the end is allowed. Stopping one byte short makes the single byte written next
    // end exactly at beyond32, without writing the 4 GiB before it.
    EXPECT_EQ(file.Seek(LONGLONG(beyond32) - 1, CFile::begin), beyond32 - 1);
    file.Write("z", 1);
    EXPECT_EQ(file.GetLength(), beyond32);
}

// One row of the open-failure table: what to open and how, then the two values the exception must
// carry, code in m_lOsError and cause in m_cause.
struct OpenFailure
{
    const char* name;
    std::string path; // relative to the test's directory unless absolute
    UINT flags;
    LONG code;
    int cause;
};

TEST_F(MfcFileTest, OpenFailuresThrowThePlatformCodes)
{
    const std::string dir = m_dir.Path();
    const OpenFailure cases[] = {
        {"missing file", "none.bmp", CFile::modeRead, ERROR_FILE_NOT_FOUND,
         CFileException::fileNotFound},
        {"missing directory, reading", "nodir/none.bmp", CFile::modeRead, ERROR_PATH_NOT_FOUND,
         CFileException::badPath},
        {"missing directory, creating", "nodir/new.bmp", CFile::modeCreate | CFile::modeWrite,
         ERROR_PATH_NOT_FOUND, CFileException::badPath},
        {"a directory, reading", "", CFile::modeRead, ERROR_ACCESS_DENIED,
         CFileException::accessDenied},
        {"a directory, writing", "", CFile::modeCreate | CFile::modeWrite, ERROR_ACCESS_DENIED,
         CFileException::accessDenied},
        {"a file used as a directory", "plain/x.bmp", CFile::modeCreate | CFile::modeWrite,
         ERROR_PATH_NOT_FOUND, CFileException::badPath},
        {"an access mode that does not exist", "plain", 3, ERROR_INVALID_PARAMETER,
         CFileException::genericException},
    };
    // This must exist before the loop. One row uses it as a directory and another opens it with a
    // bad access mode; if it were absent, those rows would meet a missing path instead of the
    // condition they name.
    zeb::test::WriteBytes(m_dir.File("plain"), {1, 2, 3});
    // The exception always carries the code; the thread's last-error code
    // still holds it only where the run-time's throw leaves it alone.
    const bool keepsCode = zeb::test::ThrowKeepsLastError();
    for (const OpenFailure& c : cases)
    {
        // An empty path in a row means the test's directory itself; "plain" becomes the directory,
        // a slash and "plain".
        const std::string path = c.path.empty() ? dir : dir + "/" + c.path;
        // Cleared for each row, so that a code left by the row before cannot satisfy the
        // last-error check.
        SetLastError(0);
        auto e = CatchFileException([&] { CFile file(path.c_str(), c.flags); });
        // Fatal, because the lines below dereference e.
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(e->m_lOsError, c.code) << c.name;
        EXPECT_EQ(e->m_cause, c.cause) << c.name;
        EXPECT_EQ(e->m_strFileName, path) << c.name;
        if (keepsCode)
        {
            EXPECT_EQ(GetLastError(), DWORD(c.code)) << c.name;
        }
    }
    // A refused open leaves no trace: the missing parent directory is not created, and "plain"
    // keeps its three bytes.
    EXPECT_FALSE(FileExists(dir + "/nodir"));
    EXPECT_EQ(zeb::test::ReadBytes(m_dir.File("plain")), (std::vector<BYTE>{1, 2, 3}));
}

TEST_F(MfcFileTest, OpenWithoutExceptionFillsTheCallersRecord)
{
    CFile file;
    // The record starts with values that differ from the expected ones, so a match shows that Open
    // wrote both fields.
    CFileException error(CFileException::none, -1, NULL);
    SetLastError(0);
    // Open reports failure through its return value and the record, where the opening constructor
    // throws.
    EXPECT_FALSE(file.Open(m_dir.File("none").c_str(), CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(error.m_lOsError, LONG(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(file.IsOpen());
    // With no record to fill, the last-error code is the only place left for the reason. It still
    // held ERROR_FILE_NOT_FOUND from the call above, so the new value comes from this call.
    EXPECT_FALSE(file.Open(NULL, CFile::modeRead, NULL));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(MfcFileTest, AFullDeviceReportsDiskFull)
{
    if (!FileExists("/dev/full"))
    {
        GTEST_SKIP() << "no /dev/full on this system";
    }
    // The device opens normally and refuses writes for lack of space, so the error arises in Write
    // and not in the open.
    CFile file("/dev/full", CFile::modeWrite);
    std::vector<BYTE> bytes(4096, 7);
    auto e = CatchFileException([&] { file.Write(bytes.data(), UINT(bytes.size())); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->m_lOsError, LONG(ERROR_DISK_FULL));
    EXPECT_EQ(e->m_cause, CFileException::diskFull);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
}

TEST_F(MfcFileTest, AReadOnlyDirectoryDeniesCreation)
{
    zeb::test::ReadOnlyDir ro(m_dir.File("ro"));
    // An empty path is the helper's sign that no such directory could be made; going on would then
    // test an ordinary path.
    if (ro.Path().empty())
    {
        GTEST_SKIP() << "cannot make a read-only directory here (running as root without chattr)";
    }
    const std::string path = ro.Path() + "/new.bmp";
    auto e =
        CatchFileException([&] { CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->m_lOsError, LONG(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(FileExists(path));
}

TEST_F(MfcFileTest, OperationsOnAClosedFileAreRefused)
{
    // A default-constructed CFile has no file open. Read, Write and GetLength must throw in that
    // state, while Close must not.
    CFile file;
    char c = 0;
    auto e = CatchFileException([&] { file.Read(&c, 1); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->m_lOsError, LONG(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(CatchFileException([&] { file.Write(&c, 1); }));
    EXPECT_TRUE(CatchFileException([&] { file.GetLength(); }));
    EXPECT_FALSE(CatchFileException([&] { file.Close(); })); // closing twice is harmless
}

TEST_F(MfcFileTest, NegativeSeekIsRefused)
{
    // The open lies outside the lambda, so only the seek can supply the exception examined below.
    CFile file(m_dir.File("s").c_str(), CFile::modeCreate | CFile::modeReadWrite);
    auto e = CatchFileException([&] { file.Seek(-1, CFile::begin); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->m_lOsError, LONG(ERROR_NEGATIVE_SEEK));
    EXPECT_EQ(e->m_cause, CFileException::badSeek);
}

// One row of the fault table: the operation to fail, the code to ask for and the code that must
// arrive. FileWrite with 0 yields ERROR_WRITE_FAULT, while FileWrite with ERROR_DISK_FULL yields
// that code unchanged.
struct InjectedFault
{
    Fault fault;
    DWORD asked; // 0: the operation's usual code
    LONG expected;
};

TEST_F(MfcFileTest, InjectedFaultsThrowAndLeaveNothingOpen)
{
    ZEB_NEED_STANDIN();
    const InjectedFault cases[] = {
        {Fault::FileOpen, 0, ERROR_ACCESS_DENIED},
        {Fault::FileOpen, ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION},
        {Fault::FileRead, 0, ERROR_READ_FAULT},
        {Fault::FileWrite, 0, ERROR_WRITE_FAULT},
        {Fault::FileWrite, ERROR_DISK_FULL, ERROR_DISK_FULL},
        {Fault::FileClose, 0, ERROR_IO_DEVICE},
    };
    const std::string path = m_dir.File("f.bin");
    zeb::test::WriteBytes(path, {1, 2, 3, 4});
    for (const InjectedFault& c : cases)
    {
        zeb::testing::FailNext(c.fault, 0, c.asked);
        SetLastError(0);
        auto e = CatchFileException([&] {
            // Each row runs the same open, read, write and close, and the armed fault decides
            // which step throws. With FileRead the write and the explicit Close are never reached,
            // so the destructor has to release the file during unwinding. The mode lacks
            // modeCreate, so the four bytes written before the loop are there to read.
            CFile file(path.c_str(), CFile::modeReadWrite);
            BYTE b[4];
            file.Read(b, 4);
            file.Write(b, 4);
            file.Close();
        });
        ASSERT_TRUE(e) << int(c.fault);
        EXPECT_EQ(e->m_lOsError, c.expected) << int(c.fault);
        EXPECT_EQ(GetLastError(), DWORD(c.expected)) << int(c.fault);
        EXPECT_EQ(zeb::testing::TakeCensus().openFiles, 0u) << int(c.fault);
    }
}

TEST_F(MfcFileTest, AFailedCloseStillClosesTheFile)
{
    ZEB_NEED_STANDIN();
    CFile file(m_dir.File("c").c_str(), CFile::modeCreate | CFile::modeWrite);
    zeb::testing::FailNext(Fault::FileClose);
    EXPECT_TRUE(CatchFileException([&] { file.Close(); }));
    // Close throws and yet gives up the file, so the object counts as closed and the census falls
    // to 0 while it is still in scope.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(zeb::testing::TakeCensus().openFiles, 0u);
}

TEST_F(MfcFileTest, ExceptionMessageNamesFileAndReason)
{
    CFileException e(CFileException::fileNotFound, ERROR_FILE_NOT_FOUND, "a.bmp");
    char text[256];
    EXPECT_TRUE(e.GetErrorMessage(text, sizeof(text)));
    const std::string reason = zeb::test::SystemMessage(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(reason.empty()) << "the platform has a text for the code";
    EXPECT_EQ(std::string(text), "a.bmp: " + reason);
    if (ZEB_HAS_STANDIN)
    {
        EXPECT_STREQ(text, "a.bmp: The system cannot find the file specified.");
    }
    // Without a file name, the reason alone; an unknown code still says something.
    CFileException bare(CFileException::diskFull, ERROR_DISK_FULL);
    EXPECT_TRUE(bare.GetErrorMessage(text, sizeof(text)));
    EXPECT_EQ(std::string(text), zeb::test::SystemMessage(ERROR_DISK_FULL));
    EXPECT_TRUE(e.IsKindOf(RUNTIME_CLASS(CException)));
    // Delete frees the object itself, so this one comes from new, unlike e and bare, which live on
    // the stack.
    CFileException* thrown = new CFileException(CFileException::diskFull, ERROR_DISK_FULL);
    thrown->Delete(); // frees it (checked by the leak checker of the sanitized build)
}

} // namespace
