#include "Cli.h"
#include "ZebSaveBmp/platform/mfc.h"

#include <cstdint>
#include <cstdio>

namespace zeb::tools
{

std::string ErrorText(DWORD dwCode)
{
    if (dwCode == 0)
    {
        return "unknown error";
    }
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                 FORMAT_MESSAGE_MAX_WIDTH_MASK,
                             NULL, dwCode, 0, text, DWORD(sizeof(text)), NULL);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\r' || text[n - 1] == '\n'))
    {
        --n;
    }
    if (n == 0)
    {
        return "error " + std::to_string(dwCode);
    }
    return std::string(text, n);
}

int Fail(const std::string& what, DWORD dwCode)
{
    return FailWith(what, ErrorText(dwCode));
}

int FailWith(const std::string& what, const std::string& why)
{
    std::fprintf(stderr, "zebsavebmp: %s: %s\n", what.c_str(), why.c_str());
    return kExitFailure;
}

int UsageError(const std::string& why)
{
    std::fprintf(stderr, "zebsavebmp: %s\nTry 'zebsavebmp --help'.\n", why.c_str());
    return kExitUsage;
}

const char* CompressionName(DWORD dwCompression)
{
    switch (dwCompression)
    {
    case BI_RGB:
        return "BI_RGB";
    case BI_RLE8:
        return "BI_RLE8";
    case BI_RLE4:
        return "BI_RLE4";
    case BI_BITFIELDS:
        return "BI_BITFIELDS";
    case BI_JPEG:
        return "BI_JPEG";
    case BI_PNG:
        return "BI_PNG";
    case BI_ALPHABITFIELDS:
        return "BI_ALPHABITFIELDS";
    default:
        return "unknown compression";
    }
}

int Report(const std::string& path)
{
    BITMAPFILEHEADER bfh;
    BITMAPINFOHEADER bi;
    try
    {
        CFile file(path.c_str(), CFile::modeRead);
        if (file.Read(&bfh, sizeof(bfh)) != sizeof(bfh) || file.Read(&bi, sizeof(bi)) != sizeof(bi))
        {
            return Fail("cannot read back " + path, ERROR_HANDLE_EOF);
        }
        std::printf("%s: %llu bytes, %ld x %ld, %u bits, %s\n", path.c_str(),
                    static_cast<unsigned long long>(file.GetLength()), long(bi.biWidth),
                    long(bi.biHeight < 0 ? -int64_t(bi.biHeight) : bi.biHeight),
                    unsigned(bi.biBitCount), CompressionName(bi.biCompression));
    }
    catch (CFileException* e)
    {
        const DWORD dwCode = DWORD(e->m_lOsError);
        e->Delete();
        return Fail("cannot read back " + path, dwCode);
    }
    return kExitSuccess;
}

bool ReadWholeFile(const std::string& path, std::vector<BYTE>* pBytes, DWORD* pError)
{
    try
    {
        CFile file(path.c_str(), CFile::modeRead);
        const ULONGLONG length = file.GetLength();
        if (length > 0x7FFFFFFF)
        {
            *pError = ERROR_FILE_TOO_LARGE;
            return false;
        }
        pBytes->resize(size_t(length));
        pBytes->resize(file.Read(pBytes->data(), UINT(length)));
        file.Close();
    }
    catch (CFileException* e)
    {
        *pError = DWORD(e->m_lOsError);
        e->Delete();
        return false;
    }
    return true;
}

WORD WordAt(const std::vector<BYTE>& bytes, size_t offset)
{
    if (offset + 2 > bytes.size())
    {
        return 0;
    }
    return WORD(bytes[offset] | bytes[offset + 1] << 8);
}

DWORD DwordAt(const std::vector<BYTE>& bytes, size_t offset)
{
    if (offset + 4 > bytes.size())
    {
        return 0;
    }
    return DWORD(WordAt(bytes, offset)) | DWORD(WordAt(bytes, offset + 2)) << 16;
}

} // namespace zeb::tools
