#include "support/ZebTest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

namespace zeb::test
{

std::string Describe(const zeb::testing::Census& c)
{
    std::ostringstream s;
    s << "globalBlocks=" << c.globalBlocks << " lockedBlocks=" << c.lockedBlocks
      << " gdiObjects=" << c.gdiObjects << " deviceContexts=" << c.deviceContexts
      << " heapBlocks=" << c.heapBlocks << " openFiles=" << c.openFiles;
    return s.str();
}

// The system keeps no census, so the native build checks nothing here.
void Test::SetUp()
{
    SetLastError(0);
#if ZEB_HAS_STANDIN
    zeb::testing::ClearFaults();
    m_before = zeb::testing::TakeCensus();
#endif
}

void Test::TearDown()
{
#if ZEB_HAS_STANDIN
    zeb::testing::ClearFaults();
    const zeb::testing::Census after = zeb::testing::TakeCensus();
    EXPECT_EQ(after, m_before) << "left alive: before " << Describe(m_before) << ", after "
                               << Describe(after);
#endif
}

std::string TestDataSought()
{
    if (const char* env = std::getenv("ZEB_TESTDATA_DIR"); env && *env)
    {
        return NativePath(env);
    }
    return NativePath(ZEB_TESTDATA_DIR);
}

// A directory named but not there is a corpus absent, as one not named is:
// the tests that need it say where it was sought, and the build that
// requires it fails them.
std::string TestDataDir()
{
    const std::string dir = TestDataSought();
    std::error_code ec;
    if (!dir.empty() && std::filesystem::is_directory(dir + "/g", ec))
    {
        return dir;
    }
    return "";
}

bool TestDataRequired()
{
    return ZEB_REQUIRE_TESTDATA != 0;
}

std::string NativePath(const std::string& path)
{
#if ZEB_HAS_STANDIN
    return path;
#else
    if (path.empty() || path[0] != '/')
    {
        return path;
    }
    std::string native = "Z:" + path;
    std::replace(native.begin(), native.end(), '/', '\\');
    return native;
#endif
}

namespace
{

// A new directory under the system's temporary directory, "" when none can
// be made.
std::string MakeUniqueDir()
{
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec)
    {
        return "";
    }
    std::random_device seed;
    std::mt19937 rng(seed());
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::filesystem::path dir = base / ("zebtest-" + std::to_string(rng()));
        if (std::filesystem::create_directory(dir, ec) && !ec)
        {
            return dir.string();
        }
    }
    return "";
}

} // namespace

TempDir::TempDir() : m_path(MakeUniqueDir())
{
}

TempDir::~TempDir()
{
    if (!m_path.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

void NoteNativeCode(const char* file, int line, DWORD standIn, DWORD native)
{
    if (standIn == native)
    {
        return;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::printf("[ CODE     ] %s:%d: %s.%s: the stand-in leaves %lu, this platform %lu\n", file,
                line, test ? test->test_suite_name() : "", test ? test->name() : "",
                static_cast<unsigned long>(standIn), static_cast<unsigned long>(native));
}

} // namespace zeb::test
