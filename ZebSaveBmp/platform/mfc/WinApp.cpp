// The application object and the message maps of the classes that carry one.
#include "ZebSaveBmp/platform/mfc.h"

#include <cctype>

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)
IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

namespace
{

const AFX_MSGMAP_ENTRY kNoEntries[] = {{0, 0, 0, 0, 0, nullptr}};

const AFX_MSGMAP* NoBaseMap()
{
    return nullptr;
}

bool IsVersionSuffix(const std::string& name, size_t dot)
{
    if (dot + 1 >= name.size())
    {
        return false;
    }
    for (size_t i = dot + 1; i < name.size(); ++i)
    {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
        {
            return false;
        }
    }
    return true;
}

// "/opt/x/libZebSaveBmp.so.1.0.0.1" -> "libZebSaveBmp", "C:\\x\\ZebSaveBmp.dll"
// -> "ZebSaveBmp": a shared object's version numbers count as part of its
// extension.
std::string StemOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (size_t dot = name.rfind('.');
         dot != std::string::npos && dot > 0 && IsVersionSuffix(name, dot); dot = name.rfind('.'))
    {
        name.erase(dot);
    }
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
    {
        name.erase(dot);
    }
    return name;
}

// The file of the module that holds `pAddress`; for an address outside every
// module (a heap object), the program's.
// The module whose image holds `pAddress`. The stand-in's GetModuleFileNameA
// takes the address itself; Windows asks for the module's handle first.
HMODULE ModuleOf(const void* pAddress)
{
#if defined(_WIN32)
    HMODULE hModule = NULL;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(pAddress), &hModule))
    {
        return NULL;
    }
    return hModule;
#else
    return reinterpret_cast<HMODULE>(const_cast<void*>(pAddress));
#endif
}

std::string ModuleStem(const void* pAddress)
{
    char path[4096];
    const DWORD n = GetModuleFileNameA(ModuleOf(pAddress), path, DWORD(sizeof(path)));
    if (n == 0 || n >= sizeof(path))
    {
        return "";
    }
    return StemOf(std::string(path, n));
}

} // namespace

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    static const AFX_MSGMAP map = {&NoBaseMap, &kNoEntries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

const AFX_MSGMAP* CWinApp::GetThisMessageMap()
{
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &kNoEntries[0]};
    return &map;
}

const AFX_MSGMAP* CWinApp::GetMessageMap() const
{
    return GetThisMessageMap();
}

CWinApp::CWinApp(LPCSTR lpszAppName)
    : m_pszAppName(NULL), m_pszExeName(NULL), m_dwRestartManagerSupportFlags(0),
      m_nAutosaveInterval(5 * 60 * 1000)
{
    // The object's own address names its module: a static application
    // object lives in the module that defines it.
    m_strExeName = ModuleStem(this);
    m_strAppName = lpszAppName ? std::string(lpszAppName) : m_strExeName;
    m_pszExeName = m_strExeName.c_str();
    m_pszAppName = m_strAppName.c_str();
}

CWinApp::~CWinApp() = default;

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::ExitInstance()
{
    return 0;
}
