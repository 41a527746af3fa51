// CWinApp: its name default and its message map.
#include "ZebSaveBmp/platform/mfc.h"
#include "support/ZebTest.h"

#include <memory>
#include <string>

namespace
{

// Checks which name CWinApp takes, the one given to its constructor or the module's file name, and
// how a derived message map links to its bases. CTestApp adds only an empty map; one instance is
// static and the others belong to single tests. ProgramStem works out the expected name
// separately, from the path the system reports.
class MfcWinAppTest : public zeb::test::Test
{
};

class CTestApp : public CWinApp
{
  public:
    explicit CTestApp(LPCSTR lpszName = NULL) : CWinApp(lpszName)
    {
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
END_MESSAGE_MAP()

// A static object, as a module holds its application object.
CTestApp g_app;

std::string ProgramStem()
{
    char path[4096];
    const DWORD n = GetModuleFileNameA(NULL, path, sizeof(path));
    std::string s(path, n);
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // string. The next step cuts at the first dot: "/x/app.exe" becomes "app".
    s = s.substr(s.find_last_of("/\\") + 1);
    return s.substr(0, s.find('.'));
}

TEST_F(MfcWinAppTest, WithoutANameTheModulesFileNameIsTheName)
{
    // The test program is the module that holds g_app; "zeb_tests" has no
    // extension to drop.
    EXPECT_EQ(std::string(g_app.m_pszAppName), ProgramStem());
    EXPECT_EQ(std::string(g_app.m_pszAppName), "zeb_tests");
    EXPECT_EQ(std::string(g_app.m_pszExeName), "zeb_tests");
    auto onHeap = std::make_unique<CTestApp>();
    EXPECT_EQ(std::string(onHeap->m_pszAppName), "zeb_tests");
}

TEST_F(MfcWinAppTest, AGivenNameIsKeptAsACopy)
{
    std::string name = "Painter";
    CTestApp app(name.c_str());
    name = "changed";
    EXPECT_STREQ(app.m_pszAppName, "Painter");
    EXPECT_STREQ(app.m_pszExeName, "zeb_tests");
    EXPECT_TRUE(app.InitInstance());
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_TRUE(app.IsKindOf(RUNTIME_CLASS(CCmdTarget)));
}

TEST_F(MfcWinAppTest, MessageMapsChainToTheirBases)
{
    const AFX_MSGMAP* map = CTestApp::GetThisMessageMap();
    const CWinApp& asBase = g_app;
    // The call goes through a base reference, so it must dispatch to the derived class's map.
    EXPECT_EQ(asBase.GetMessageMap(), map);
    ASSERT_NE(map->pfnGetBaseMap, nullptr);
    EXPECT_EQ(map->pfnGetBaseMap(), CWinApp::GetThisMessageMap());
    EXPECT_EQ(map->lpEntries[0].nSig, 0u); // only the terminating entry
    EXPECT_EQ(map->lpEntries[0].pfn, nullptr);
    const AFX_MSGMAP* root = CWinApp::GetThisMessageMap()->pfnGetBaseMap();
    EXPECT_EQ(root, CCmdTarget::GetThisMessageMap());
    // The null base ends the chain.
    EXPECT_EQ(root->pfnGetBaseMap(), nullptr);
}

} // namespace
