// ZebSaveBmp.dll as the system sees it: its export table, its version
// resource and its manifest, read from the built module.
#if defined(_WIN32)

#include "ZebSaveBmp/platform/win32.h"
#include "support/BmpFiles.h"
#include "support/SaveDibModule.h"
#include "support/ZebTest.h"

#include <string>
#include <vector>

namespace
{

// Examines the built module while it is loaded, partly by walking its mapped PE headers and partly
// through the Windows resource and version functions. SetUp obtains the module handle before each
// test, and the handle doubles as the base address to which the offsets in the headers are added.
// Exports and ExportName read the export table, and Resource copies out one resource stored under
// the language below. The tests compare exports, imports, version data and manifest with fixed
// expectations, and the manifest also with its source file. All of it is compiled only for
// Windows.
const WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

class ModuleResourcesTest : public zeb::test::Test
{
  protected:
    void SetUp() override
    {
        zeb::test::Test::SetUp();
        std::string error;
        m_module = static_cast<HMODULE>(zeb::test::ModuleHandle(&error));
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests use
        // m_module without checking it again.
        ASSERT_NE(m_module, nullptr) << error;
    }

    // The module's export directory, from its mapped image.
    const IMAGE_EXPORT_DIRECTORY* Exports() const
    {
        // A module handle is the address where the image is mapped. From there e_lfanew leads to
        // the NT headers, and the directory addresses are likewise relative to this base.
        const BYTE* base = reinterpret_cast<const BYTE*>(m_module);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        // Zero means the module has no export table. Adding it to the base would give the DOS
        // header, read as if it were an export directory.
        if (dir.VirtualAddress == 0)
        {
            return nullptr;
        }
        return reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    }

    // Takes two steps, because AddressOfNames is the relative address of an array whose entries
    // are themselves relative addresses. The caller must first know that Exports() is not null and
    // that i is below NumberOfNames.
    std::string ExportName(DWORD i) const
    {
        const BYTE* base = reinterpret_cast<const BYTE*>(m_module);
        const DWORD* names = reinterpret_cast<const DWORD*>(base + Exports()->AddressOfNames);
        return reinterpret_cast<const char*>(base + names[i]);
    }

    // The bytes of a resource stored under U.S. English.
    std::string Resource(LPCSTR type, LPCSTR name) const
    {
        HRSRC found = FindResourceExA(m_module, type, name, kEnglishUs);
        if (!found)
        {
            // A resource that is not found looks the same as an empty one, so callers assert that
            // the result is not empty before using it.
            return "";
        }
        HGLOBAL loaded = LoadResource(m_module, found);
        const char* bytes = static_cast<const char*>(LockResource(loaded));
        // The length comes from SizeofResource, since resource data can contain zero bytes and
        // need not end with one.
        return bytes ? std::string(bytes, SizeofResource(m_module, found)) : "";
    }

    HMODULE m_module = NULL;
};

TEST_F(ModuleResourcesTest, TheOnlyExportIsTheDecoratedSaveDIBAtOrdinalOne)
{
    const IMAGE_EXPORT_DIRECTORY* exports = Exports();
    ASSERT_NE(exports, nullptr);
    EXPECT_EQ(exports->NumberOfFunctions, 1u);
    // Fatal, because ExportName(0) below reads the first entry of the name array.
    ASSERT_EQ(exports->NumberOfNames, 1u);
    EXPECT_EQ(exports->Base, 1u);
    EXPECT_EQ(ExportName(0), zeb::test::kSaveDibSymbol);
    const FARPROC byName = GetProcAddress(m_module, zeb::test::kSaveDibSymbol);
    ASSERT_NE(byName, nullptr);
    // With a base of 1 and one function, ordinal 1 is the same function. MAKEINTRESOURCEA passes
    // the number in place of a name pointer.
    EXPECT_EQ(GetProcAddress(m_module, MAKEINTRESOURCEA(1)), byName);
    EXPECT_EQ(GetProcAddress(m_module, "SaveDIB"), nullptr);         // no undecorated alias
    EXPECT_EQ(GetProcAddress(m_module, ZEB_SAVEDIB_MINGW), nullptr); // nor the compiler's own
    EXPECT_EQ(GetProcAddress(m_module, "_ZN8CDibData4SaveEPKcP7CBitmapi"), nullptr);
}

TEST_F(ModuleResourcesTest, TheModuleNeedsOnlyTheSystemsDlls)
{
    const BYTE* base = reinterpret_cast<const BYTE*>(m_module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    // The headers of the process's own width: the module is built for it.
    EXPECT_EQ(nt->FileHeader.Machine, ZEB_IMAGE_MACHINE);
    EXPECT_TRUE(nt->FileHeader.Characteristics & IMAGE_FILE_DLL);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    ASSERT_NE(dir.VirtualAddress, 0u);
    std::vector<std::string> imported;
    // The import table stores no count; a descriptor whose fields are zero ends it, so the loop
    // stops at a zero Name.
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         d->Name != 0; ++d)
    {
        std::string name = reinterpret_cast<const char*>(base + d->Name);
        for (char& c : name)
        {
            // The letter case of DLL names carries no meaning: "KERNEL32.dll" has to match
            // "kernel32.dll" below. The cast keeps the argument in the range tolower accepts when
            // char is signed.
            c = char(std::tolower(static_cast<unsigned char>(c)));
        }
        imported.push_back(name);
    }
    // One file to deploy: the class library replacement and the compiler's
    // run-time are linked in.
    const std::vector<std::string> allowed = {"kernel32.dll", "gdi32.dll", "user32.dll",
                                              "msvcrt.dll"};
    for (const std::string& name : imported)
    {
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), name), allowed.end()) << name;
    }
    // The loop above lets an allowed DLL be absent; this one has to be there.
    EXPECT_NE(std::find(imported.begin(), imported.end(), "gdi32.dll"), imported.end());
}

TEST_F(ModuleResourcesTest, TheVersionResourceCarriesTheFixedInfoAndStrings)
{
    const std::string block = Resource(MAKEINTRESOURCEA(16) /* RT_VERSION */, MAKEINTRESOURCEA(1));
    ASSERT_FALSE(block.empty());
    // VerQueryValueA takes a non-const block and hands back pointers into it, so this copy must
    // outlive fixed, translation and each value.
    std::vector<char> data(block.begin(), block.end());
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT cb = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &cb));
    ASSERT_EQ(cb, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, DWORD(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_DLL));
    EXPECT_EQ(fixed->dwFileSubtype, 0u);

    DWORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &cb));
    ASSERT_EQ(cb, 4u);
    // The low word is the language and the high word the code page. Written one after the other in
    // hex they form 040904B0, the name of the string block queried below.
    EXPECT_EQ(LOWORD(*translation), 0x0409);
    EXPECT_EQ(HIWORD(*translation), 0x04B0);

    const struct
    {
        const char* name;
        const char* value;
    } strings[] = {
        {"FileDescription", "ZebSaveBmp DLL"},
        {"FileVersion", "1, 0, 0, 1"},
        {"InternalName", "ZebSaveBmp"},
        {"OriginalFilename", "ZebSaveBmp.DLL"},
        {"ProductName", "ZebSaveBmp Dynamic Link Library"},
        {"ProductVersion", "1, 0, 0, 1"},
    };
    for (const auto& s : strings)
    {
        // Names the string in any failure message, as the assertions in the loop are the same for
        // every row.
        SCOPED_TRACE(s.name);
        char* value = nullptr;
        const std::string path = std::string("\\StringFileInfo\\040904B0\\") + s.name;
        ASSERT_TRUE(
            VerQueryValueA(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &cb));
        EXPECT_STREQ(value, s.value);
    }
}

TEST_F(ModuleResourcesTest, TheManifestIsResourceTwoAsInvokerAndDpiAware)
{
    const std::string manifest =
        Resource(MAKEINTRESOURCEA(24) /* RT_MANIFEST */, MAKEINTRESOURCEA(2));
    ASSERT_FALSE(manifest.empty());
    // Read as raw bytes, so the embedded manifest must equal the source file exactly, line endings
    // included.
    const std::vector<BYTE> source = zeb::test::ReadBytes(zeb::test::NativePath(
        std::string(ZEB_SOURCE_DIR) + "/ZebSaveBmp/module/ZebSaveBmp.manifest"));
    EXPECT_EQ(manifest, std::string(source.begin(), source.end()));
    EXPECT_NE(manifest.find("manifestVersion=\"1.0\""), std::string::npos);
    EXPECT_NE(manifest.find("level=\"asInvoker\" uiAccess=\"false\""), std::string::npos);
    EXPECT_NE(manifest.find(">true</dpiAware>"), std::string::npos);
    // The manifest must not ask for any side-by-side assembly.
    EXPECT_EQ(manifest.find("dependentAssembly"), std::string::npos);
    // The only manifest: none under another number.
    EXPECT_EQ(FindResourceA(m_module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)), nullptr);
}

} // namespace

#endif // _WIN32
