// Sharing modes of CFile as the platform has them, among handles of one
// thread, of threads and of processes: every pair of open modes, a refused
// create that leaves the file alone, and saves and loads racing on one path,
// which must never give or leave a torn file. Built for both platforms, so
// under Wine the same tests show the system doing the same.
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/platform/mfc.h"
#include "support/BmpFiles.h"
#include "support/ChildProcess.h"
#include "support/Dibs.h"
#include "support/FileHelpers.h"
#include "support/ZebTest.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace
{

using zeb::test::CatchFileException;
using zeb::test::ReadBytes;

struct Mode
{
    const char* name;
    UINT flags;
};

// Each access with each share mode, in the order of the table below.
constexpr Mode kModes[] = {
    {"read compat", CFile::modeRead | CFile::shareCompat},
    {"read exclusive", CFile::modeRead | CFile::shareExclusive},
    {"read deny-write", CFile::modeRead | CFile::shareDenyWrite},
    {"read deny-read", CFile::modeRead | CFile::shareDenyRead},
    {"read deny-none", CFile::modeRead | CFile::shareDenyNone},
    {"write compat", CFile::modeWrite | CFile::shareCompat},
    {"write exclusive", CFile::modeWrite | CFile::shareExclusive},
    {"write deny-write", CFile::modeWrite | CFile::shareDenyWrite},
    {"write deny-read", CFile::modeWrite | CFile::shareDenyRead},
    {"write deny-none", CFile::modeWrite | CFile::shareDenyNone},
    {"read-write compat", CFile::modeReadWrite | CFile::shareCompat},
    {"read-write exclusive", CFile::modeReadWrite | CFile::shareExclusive},
    {"read-write deny-write", CFile::modeReadWrite | CFile::shareDenyWrite},
    {"read-write deny-read", CFile::modeReadWrite | CFile::shareDenyRead},
    {"read-write deny-none", CFile::modeReadWrite | CFile::shareDenyNone},
};

// Row: the handle already open; column: the second open, in kModes' order;
// 'o' it succeeds, '.' it fails with ERROR_SHARING_VIOLATION. The
// compatibility mode shares nothing, as exclusive does.
constexpr const char* kTable[] = {
    // r:  c x w r n  w:  c x w r n  rw: c x w r n
    "..... ..... .....", // read compat
    "..... ..... .....", // read exclusive
    "..o.o ..... .....", // read deny-write
    "..... ..o.o .....", // read deny-read
    "..o.o ..o.o ..o.o", // read deny-none
    "..... ..... .....", // write compat
    "..... ..... .....", // write exclusive
    "...oo ..... .....", // write deny-write
    "..... ...oo .....", // write deny-read
    "...oo ...oo ...oo", // write deny-none
    "..... ..... .....", // read-write compat
    "..... ..... .....", // read-write exclusive
    "....o ..... .....", // read-write deny-write
    "..... ....o .....", // read-write deny-read
    "....o ....o ....o", // read-write deny-none
};

bool Allowed(size_t first, size_t second)
{
    return kTable[first][second + second / 5] == 'o';
}

class FileSharingTest : public zeb::test::Test
{
  protected:
    std::string MakeFile(const std::string& name, size_t size = 10)
    {
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(zeb::test::WriteBytes(path, std::vector<BYTE>(size, 0x5A)));
        return path;
    }

    // "" when the open succeeds or fails as expected, else what happened.
    static std::string TryOpen(CFile& file, const std::string& path, UINT flags, bool expected)
    {
        CFileException error;
        SetLastError(0);
        const BOOL opened = file.Open(path.c_str(), flags, &error);
        if (opened && expected)
        {
            return "";
        }
        if (opened)
        {
            file.Close();
            return "opened";
        }
        std::ostringstream why;
        if (expected || error.m_lOsError != ERROR_SHARING_VIOLATION ||
            GetLastError() != ERROR_SHARING_VIOLATION ||
            error.m_cause != CFileException::sharingViolation)
        {
            why << "refused with " << error.m_lOsError << " (last error " << GetLastError()
                << ", cause " << error.m_cause << ")";
        }
        return why.str();
    }

    zeb::test::TempDir m_dir;
};

TEST_F(FileSharingTest, EveryPairOfModesOpensAsThePlatformAllows)
{
    // What each second open did, in the table's form: 'o' opened, '.'
    // refused for sharing, '?' refused with another code.
    const std::string path = MakeFile("pair.bin");
    std::string got, expected;
    for (size_t first = 0; first < std::size(kModes); ++first)
    {
        for (size_t second = 0; second < std::size(kModes); ++second)
        {
            CFile held;
            ASSERT_TRUE(held.Open(path.c_str(), kModes[first].flags)) << kModes[first].name;
            CFile other;
            const bool allowed = Allowed(first, second);
            const std::string what = TryOpen(other, path, kModes[second].flags, allowed);
            got += what.empty() ? (allowed ? 'o' : '.') : (what == "opened" ? 'o' : '?');
            got += second % 5 == 4 && second + 1 < std::size(kModes) ? " " : "";
        }
        got += std::string("  ") + kModes[first].name + "\n";
        expected += std::string(kTable[first]) + "  " + kModes[first].name + "\n";
    }
    EXPECT_EQ(got, expected);
}

// Each open checks against every handle open, not only the first: two
// readers that let others read keep a writer out until both have gone.
TEST_F(FileSharingTest, EveryOpenHandleCountsUntilItCloses)
{
    const std::string path = MakeFile("three.bin");
    const UINT reader = CFile::modeRead | CFile::shareDenyWrite;
    const UINT writer = CFile::modeWrite | CFile::shareDenyNone;
    CFile first, second, third;
    ASSERT_TRUE(first.Open(path.c_str(), reader));
    ASSERT_TRUE(second.Open(path.c_str(), reader));
    EXPECT_EQ(TryOpen(third, path, writer, false), "");
    first.Close();
    EXPECT_EQ(TryOpen(third, path, writer, false), "");
    second.Abort();
    EXPECT_EQ(TryOpen(third, path, writer, true), "");
    third.Close();
    {
        CFile scoped(path.c_str(), CFile::modeRead);
        EXPECT_EQ(TryOpen(third, path, writer, false), "");
    }
    EXPECT_EQ(TryOpen(third, path, writer, true), "");
}

// The platform refuses the open before it creates or empties anything.
TEST_F(FileSharingTest, ARefusedCreateLeavesTheFileAsItWas)
{
    const std::string path = MakeFile("kept.bin", 1000);
    CFile held(path.c_str(), CFile::modeRead);
    const auto e = CatchFileException(
        [&] { CFile again(path.c_str(), CFile::modeCreate | CFile::modeWrite); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_lOsError, ERROR_SHARING_VIOLATION);
    EXPECT_EQ(e->m_cause, CFileException::sharingViolation);
    EXPECT_EQ(held.GetLength(), 1000u);
    BYTE first = 0;
    EXPECT_EQ(held.Read(&first, 1), 1u);
    EXPECT_EQ(first, 0x5A);
}

// CDibData's own opens are in the compatibility mode: a file open anywhere
// else is neither written nor read, and stays as it was.
TEST_F(FileSharingTest, SaveAndLoadRefuseAFileOpenElsewhere)
{
    const auto dib = zeb::test::MakeDib({5, 3, 24});
    ASSERT_NE(dib, nullptr);
    const std::string path = MakeFile("open.bmp", 100);
    {
        CFile held(path.c_str(), CFile::modeRead | CFile::shareDenyNone);
        SetLastError(0);
        EXPECT_FALSE(dib->Save(path.c_str()));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        EXPECT_TRUE(ReadBytes(path) == std::vector<BYTE>(100, 0x5A)) << "the file was changed";
    }
    ASSERT_TRUE(dib->Save(path.c_str()));
    CFile held(path.c_str(), CFile::modeWrite | CFile::shareDenyNone);
    CDibData loaded;
    SetLastError(0);
    const HBITMAP section = loaded.Load(path.c_str());
    EXPECT_EQ(section, nullptr);
    if (section)
    {
        DeleteObject(section);
    }
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(loaded.m_pInfo, nullptr);
}

// ---------------------------------------------------------------- races

constexpr int kRounds = 150;

// The writers' two DIBs, of other sizes and depths, so that a file made of
// parts of both passes for neither.
std::unique_ptr<CDibData> WriterDib(int which)
{
    auto dib = zeb::test::MakeDib(which ? zeb::test::DibFormat{211, 157, 8}
                                        : zeb::test::DibFormat{160, 230, 24});
    if (dib)
    {
        std::mt19937 rng(unsigned(which) + 7);
        zeb::test::FillRandomPixels(*dib, rng);
        if (which)
        {
            zeb::test::FillRandomTable(*dib, rng, false);
        }
    }
    return dib;
}

// What a writer's saves gave.
struct SaveTally
{
    int saved = 0;
    int refused = 0; // the file in use
    int other = 0;
    DWORD lastOther = 0;
};

// Codes of a file in use: open elsewhere, or, on the system, still mapped by
// a LoadImageA that has closed its handle, which keeps a create from
// emptying it.
bool InUse(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_USER_MAPPED_FILE;
}

SaveTally SaveRounds(const std::string& path, int which)
{
    SaveTally tally;
    const auto dib = WriterDib(which);
    for (int r = 0; dib && r < kRounds; ++r)
    {
        SetLastError(0);
        if (dib->Save(path.c_str()))
        {
            ++tally.saved;
            continue;
        }
        const DWORD error = GetLastError();
        if (InUse(error))
        {
            // As a program would before it tries again: the others' turn,
            // however long a load of theirs takes.
            ++tally.refused;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        else
        {
            ++tally.other;
            tally.lastOther = error;
        }
    }
    return tally;
}

class FileSharingRaceTest : public FileSharingTest
{
  protected:
    void SetUp() override
    {
        FileSharingTest::SetUp();
        m_path = m_dir.File("shared.bmp");
        for (int which = 0; which < 2; ++which)
        {
            const std::string alone = m_dir.File("alone" + std::to_string(which) + ".bmp");
            const auto dib = WriterDib(which);
            ASSERT_NE(dib, nullptr);
            ASSERT_TRUE(dib->Save(alone.c_str()));
            m_files[which] = ReadBytes(alone);
        }
        ASSERT_TRUE(zeb::test::WriteBytes(m_path, m_files[0]));
    }

    // Loads the shared file while `running` says the writers are at work;
    // every load must fail with ERROR_SHARING_VIOLATION or hold one whole
    // file's DIB.
    void LoadWhile(const std::function<bool()>& running)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (running() && std::chrono::steady_clock::now() < deadline)
        {
            LoadOnce();
        }
        LoadOnce(); // at least one, and one after the writers
    }

    void LoadOnce()
    {
        CDibData dib;
        SetLastError(0);
        const HBITMAP section = dib.Load(m_path.c_str());
        if (!section)
        {
            const DWORD error = GetLastError();
            if (error == ERROR_SHARING_VIOLATION)
            {
                ++m_loadsShared;
            }
            else
            {
                Problem("a load failed with " + std::to_string(error));
            }
            return;
        }
        DeleteObject(section);
        const std::vector<BYTE> held = zeb::test::BlockBytes(dib);
        for (const std::vector<BYTE>& file : m_files)
        {
            if (held.size() >= file.size() - 14 &&
                std::equal(file.begin() + 14, file.end(), held.begin()))
            {
                ++m_loadsComplete;
                return;
            }
        }
        Problem("a load held neither file's DIB");
    }

    // The first few, and how many in all.
    void Problem(const std::string& what)
    {
        if (++m_problemCount <= 5)
        {
            m_problems += what + "\n";
        }
    }

    void ExpectWriters(const SaveTally (&tallies)[2])
    {
        // Who gets the file is not fair, on the platform either: a writer
        // may lose every round.
        int refused = m_loadsShared, saved = 0;
        for (const SaveTally& t : tallies)
        {
            EXPECT_EQ(t.other, 0) << "last code " << t.lastOther;
            EXPECT_EQ(t.saved + t.refused, kRounds);
            saved += t.saved;
            refused += t.refused;
        }
        EXPECT_GT(saved, 0);
        EXPECT_EQ(m_problemCount, 0) << m_problems;
        EXPECT_GT(m_loadsComplete, 0);
        EXPECT_GT(refused, 0) << "the writers and the reader never met";
        std::cout << "[ shared ] writers saved " << tallies[0].saved << " and " << tallies[1].saved
                  << ", refused " << tallies[0].refused << " and " << tallies[1].refused
                  << "; the reader loaded " << m_loadsComplete << ", refused " << m_loadsShared
                  << "\n";
        const std::vector<BYTE> last = ReadBytes(m_path);
        EXPECT_TRUE(last == m_files[0] || last == m_files[1])
            << "the file left is neither writer's (" << last.size() << " bytes)";
    }

    std::string m_path;
    std::vector<BYTE> m_files[2]; // each writer's file written alone
    int m_loadsComplete = 0;
    int m_loadsShared = 0;
    int m_problemCount = 0;
    std::string m_problems;
};

TEST_F(FileSharingRaceTest, TwoThreadsSavingAndOneLoadingNeverTearTheFile)
{
    std::atomic<int> finished{0};
    SaveTally tallies[2];
    std::vector<std::thread> writers;
    for (int which = 0; which < 2; ++which)
    {
        writers.emplace_back([&, which] {
            tallies[which] = SaveRounds(m_path, which);
            ++finished;
        });
    }
    LoadWhile([&] { return finished < 2; });
    for (std::thread& t : writers)
    {
        t.join();
    }
    ExpectWriters(tallies);
}

// The child's part: "which|path|go file|result file" in this variable.
constexpr char kWriterVariable[] = "ZEB_SHARING_WRITER";

bool Exists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// Whether the file is there within a minute.
bool WaitFor(const std::string& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!Exists(path) && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Exists(path);
}

// A child's part, "a|b|c", as its fields; empty ones past the last.
std::vector<std::string> Fields(const std::string& role, size_t count)
{
    std::vector<std::string> fields(count);
    std::istringstream in(role);
    for (std::string& field : fields)
    {
        std::getline(in, field, '|');
    }
    return fields;
}

// Waits for the go file, saves its rounds, and writes its tally.
void PlayWriter(const std::string& role)
{
    const std::vector<std::string> f = Fields(role, 4);
    const std::string &which = f[0], &path = f[1], &go = f[2], &result = f[3];
    ASSERT_TRUE(WaitFor(go));
    const SaveTally t = SaveRounds(path, std::atoi(which.c_str()));
    const std::string partial = result + ".part";
    {
        std::ofstream out(partial);
        out << t.saved << ' ' << t.refused << ' ' << t.other << ' ' << t.lastOther << '\n';
        ASSERT_TRUE(out.good());
    }
    std::error_code error;
    std::filesystem::rename(partial, result, error);
    ASSERT_FALSE(error) << error.message();
}

SaveTally ReadTally(const std::string& path)
{
    SaveTally t;
    t.other = -1;
    std::ifstream in(path);
    in >> t.saved >> t.refused >> t.other >> t.lastOther;
    return t;
}

TEST_F(FileSharingRaceTest, TwoProcessesSavingAndOneLoadingNeverTearTheFile)
{
    if (const char* role = std::getenv(kWriterVariable))
    {
        PlayWriter(role);
        return;
    }
    const std::string go = m_dir.File("go");
    std::string results[2];
    std::vector<std::unique_ptr<zeb::test::ChildProcess>> writers;
    for (int which = 0; which < 2; ++which)
    {
        results[which] = m_dir.File("tally" + std::to_string(which));
        writers.push_back(std::make_unique<zeb::test::ChildProcess>(
            kWriterVariable, std::to_string(which) + "|" + m_path + "|" + go + "|" + results[which],
            "--gtest_filter=FileSharingRaceTest.TwoProcessesSavingAndOneLoadingNeverTearTheFile"));
        ASSERT_TRUE(writers.back()->Started());
    }
    ASSERT_TRUE(zeb::test::WriteBytes(go, {}));
    LoadWhile([&] { return !Exists(results[0]) || !Exists(results[1]); });
    SaveTally tallies[2];
    for (int which = 0; which < 2; ++which)
    {
        EXPECT_EQ(writers[size_t(which)]->Wait(), 0) << "writer " << which;
        tallies[which] = ReadTally(results[which]);
    }
    ExpectWriters(tallies);
}

// The child's part: "path|ready file|end file" in this variable.
constexpr char kHolderVariable[] = "ZEB_SHARING_HOLDER";

// Another process's handle keeps the file from this one; when that process
// ends without closing it, as a crash ends it, the file is free again.
TEST_F(FileSharingTest, AHandleEndsWithItsProcessHoweverItEnds)
{
    if (const char* role = std::getenv(kHolderVariable))
    {
        const std::vector<std::string> f = Fields(role, 3);
        const std::string &path = f[0], &ready = f[1], &end = f[2];
        CFile held(path.c_str(), CFile::modeRead);
        ASSERT_TRUE(zeb::test::WriteBytes(ready, {}));
        ASSERT_TRUE(WaitFor(end));
        std::_Exit(0); // no destructor closes the file
    }
    const std::string path = MakeFile("held.bin");
    const std::string ready = m_dir.File("ready"), end = m_dir.File("end");
    zeb::test::ChildProcess holder(
        kHolderVariable, path + "|" + ready + "|" + end,
        "--gtest_filter=FileSharingTest.AHandleEndsWithItsProcessHoweverItEnds");
    ASSERT_TRUE(holder.Started());
    ASSERT_TRUE(WaitFor(ready));
    CFile file;
    EXPECT_EQ(TryOpen(file, path, CFile::modeRead | CFile::shareDenyNone, false), "");
    ASSERT_TRUE(zeb::test::WriteBytes(end, {}));
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_EQ(TryOpen(file, path, CFile::modeWrite, true), "");
}

#if !defined(_WIN32)
// Whether the stand-in keeps a lock file for the file's sharers, in either
// place it may keep one.
bool HasLockFile(const std::string& path)
{
    struct stat st
    {
    };
    if (stat(path.c_str(), &st) != 0)
    {
        return false;
    }
    char name[64];
    std::snprintf(name, sizeof name, "/zebsavebmp-share-%llx-%llx",
                  static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return Exists(std::string("/dev/shm") + name) || Exists(std::string("/tmp") + name);
}

// The lock file lives while the file has handles, and goes with the last,
// however it was opened, so none pile up.
TEST_F(FileSharingTest, TheStandInsLockFileGoesWithTheLastHandle)
{
    ZEB_NEED_STANDIN();
    const auto dib = zeb::test::MakeDib({4, 4, 8});
    ASSERT_NE(dib, nullptr);
    const std::string path = m_dir.File("locks.bmp");
    ASSERT_TRUE(dib->Save(path.c_str()));
    EXPECT_FALSE(HasLockFile(path)) << "after Save";
    {
        CFile first(path.c_str(), CFile::modeRead | CFile::shareDenyNone);
        EXPECT_TRUE(HasLockFile(path));
        {
            CFile second(path.c_str(), CFile::modeRead | CFile::shareDenyNone);
        }
        EXPECT_TRUE(HasLockFile(path)) << "with one handle left";
        CFile refused;
        EXPECT_EQ(TryOpen(refused, path, CFile::modeWrite, false), "");
    }
    EXPECT_FALSE(HasLockFile(path)) << "after the last handle";
    CDibData loaded;
    const HBITMAP section = loaded.Load(path.c_str());
    ASSERT_NE(section, nullptr);
    DeleteObject(section);
    EXPECT_FALSE(HasLockFile(path)) << "after Load and its LoadImageA";
}

// A child made by fork holds the parent's handle as a child process inherits
// one: its copy closed, the parent's handle still keeps others out, and the
// lock file still goes with it.
TEST_F(FileSharingTest, AForkedChildClosingItsCopyLeavesTheParentsHandle)
{
    ZEB_NEED_STANDIN();
    const std::string path = MakeFile("forked.bin");
    CFile held(path.c_str(), CFile::modeRead);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        held.Close();
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    CFile other;
    EXPECT_EQ(TryOpen(other, path, CFile::modeRead | CFile::shareDenyNone, false), "");
    held.Close();
    EXPECT_FALSE(HasLockFile(path));
    EXPECT_EQ(TryOpen(other, path, CFile::modeRead, true), "");
}
#endif

} // namespace
