// The stand-in's last-error code in a process where another library, loaded
// ahead of it, defines GetLastError and SetLastError under the same names.
#include "support/Tool.h"
#include "support/ZebTest.h"

#if !defined(_WIN32)

#include <string>

namespace
{

class InterposeTest : public zeb::test::Test
{
  protected:
    zeb::test::TempDir m_dir;
};

// Without link names of our own, SaveDIB's SetLastError and the host's
// GetLastError both went to the other library: the host read its codes
// (100087, 100006) or its zero instead of ours.
TEST_F(InterposeTest, SaveDibsCodesReachTheHostPastAnotherLibrarysLastError)
{
    const std::string host = std::string(ZEB_BINARY_DIR) + "/tests/interpose/zeb_interposed_host";
    const zeb::test::Outcome run = zeb::test::RunShell(
        zeb::test::Quoted(host) + " " + zeb::test::Quoted(m_dir.File("never.bmp")), m_dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    // The other library is there and comes first for its plain names.
    EXPECT_NE(run.out.find("foreign library 7\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("plain name: 100000\n"), std::string::npos) << run.out;
    // Our callers, and the versioned plain name, reach our code.
    EXPECT_NE(run.out.find("null bitmap: 0 87\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("empty bitmap: 0 6\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("versioned name: 6\n"), std::string::npos) << run.out;
}

} // namespace

#endif
