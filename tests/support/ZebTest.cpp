#include "support/ZebTest.h"

#include <cstdlib>
#include <filesystem>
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

void Test::SetUp()
{
    zeb::testing::ClearFaults();
    SetLastError(0);
    m_before = zeb::testing::TakeCensus();
}

void Test::TearDown()
{
    zeb::testing::ClearFaults();
    const zeb::testing::Census after = zeb::testing::TakeCensus();
    EXPECT_EQ(after, m_before) << "left alive: before " << Describe(m_before) << ", after "
                               << Describe(after);
}

std::string TestDataDir()
{
    if (const char* env = std::getenv("ZEB_TESTDATA_DIR"); env && *env)
    {
        return env;
    }
    std::string dir = ZEB_TESTDATA_DIR;
    if (!dir.empty() && std::filesystem::is_directory(dir + "/g"))
    {
        return dir;
    }
    return "";
}

bool TestDataRequired()
{
    return ZEB_REQUIRE_TESTDATA != 0;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zebtest-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    m_path = made ? made : "";
}

TempDir::~TempDir()
{
    if (!m_path.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

} // namespace zeb::test
