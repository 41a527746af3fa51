#include "ReadDib.h"
#include "Cli.h"
#include "ZebSaveBmp/codec/BmpReader.h"
#include "input/ImageInput.h"

#include <vector>

namespace zeb::tools
{
namespace
{

constexpr size_t kInfoHeader = sizeof(BITMAPFILEHEADER);
constexpr UINT kLoadFlags = LR_LOADFROMFILE | LR_CREATEDIBSECTION;

StoredFormat FormatOf(const std::vector<BYTE>& bytes)
{
    StoredFormat f;
    f.headerSize = DwordAt(bytes, kInfoHeader);
    const bool core = f.headerSize == sizeof(BITMAPCOREHEADER);
    f.bitCount = WordAt(bytes, kInfoHeader + (core ? 10 : 14));
    f.compression = core ? DWORD(BI_RGB) : DwordAt(bytes, kInfoHeader + 16);
    return f;
}

// Why the library would not take the file: the reader's account of what is
// wrong with it where it has one, else the platform's words for the code.
std::string Explain(const std::string& path, DWORD dwCode)
{
    std::vector<BYTE> bytes;
    DWORD dwRead = 0;
    if (ReadWholeFile(path, &bytes, &dwRead))
    {
        const auto parsed = zeb::bmp::Parse(bytes);
        if (!parsed.Ok())
        {
            return parsed.Error().message;
        }
    }
    return ErrorText(dwCode);
}

// The system's reading of the file, captured from its section.
bool LoadThroughSection(const std::string& path, CDibData& dib)
{
    HBITMAP hSection =
        static_cast<HBITMAP>(LoadImageA(NULL, path.c_str(), IMAGE_BITMAP, 0, 0, kLoadFlags));
    if (!hSection)
    {
        return false;
    }
    const BOOL bCaptured = dib.CreateFromHandle(hSection, FALSE);
    const DWORD dwCode = GetLastError();
    DeleteObject(hSection);
    SetLastError(dwCode);
    return bCaptured;
}

bool LoadHeld(const std::string& path, CDibData& dib)
{
    HBITMAP hSection = dib.Load(path.c_str());
    if (!hSection)
    {
        return false;
    }
    DeleteObject(hSection); // the held DIB is what the commands work on
    return true;
}

// A movable block, locked while the decoder writes the packed DIB into it.
struct DecodeBlock
{
    HGLOBAL hDib = NULL;
    DWORD dwError = 0;

    BYTE* Allocate(size_t cb)
    {
        hDib = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, cb);
        BYTE* p = hDib ? static_cast<BYTE*>(GlobalLock(hDib)) : NULL;
        if (!p)
        {
            dwError = GetLastError();
        }
        return p;
    }
    void Free()
    {
        if (hDib)
        {
            GlobalFree(hDib);
            hDib = NULL;
        }
    }
};

// A PNG or netpbm file, decoded straight into a global block that the
// object then holds. "" on success, else why not.
std::string ReadDecoded(const std::string& path, CDibData& dib, StoredFormat* pStored)
{
    std::vector<BYTE> bytes;
    DWORD dwRead = 0;
    if (!ReadWholeFile(path, &bytes, &dwRead))
    {
        return ErrorText(dwRead);
    }
    DecodeBlock block;
    const zeb::input::Decoded decoded =
        zeb::input::DecodeToDib(bytes, {}, [&block](size_t cb) { return block.Allocate(cb); });
    if (block.hDib)
    {
        GlobalUnlock(block.hDib);
    }
    if (!decoded.error.empty())
    {
        block.Free();
        return decoded.outOfMemory && block.dwError ? ErrorText(block.dwError) : decoded.error;
    }
    const BITMAPINFOHEADER* pInfo = static_cast<const BITMAPINFOHEADER*>(GlobalLock(block.hDib));
    StoredFormat stored;
    stored.headerSize = pInfo->biSize;
    stored.bitCount = pInfo->biBitCount;
    stored.compression = pInfo->biCompression;
    GlobalUnlock(block.hDib);
    if (!dib.Attach(block.hDib))
    {
        const DWORD dwCode = GetLastError();
        block.Free(); // a refused block stays with its caller
        return ErrorText(dwCode);
    }
    if (pStored)
    {
        *pStored = stored;
    }
    return "";
}

bool IsDecodedFormat(const std::vector<BYTE>& start)
{
    const zeb::input::Format format = zeb::input::Sniff(start);
    return (format == zeb::input::Format::Png || format == zeb::input::Format::Pnm) &&
           zeb::input::CanRead(format);
}

} // namespace

std::string ReadDib(const std::string& path, CDibData& dib, StoredFormat* pStored)
{
    std::vector<BYTE> start(kInfoHeader + sizeof(BITMAPINFOHEADER));
    try
    {
        CFile file(path.c_str(), CFile::modeRead);
        start.resize(file.Read(start.data(), UINT(start.size())));
        file.Close();
    }
    catch (CFileException* e)
    {
        const DWORD dwCode = DWORD(e->m_lOsError);
        e->Delete();
        return ErrorText(dwCode);
    }
    if (IsDecodedFormat(start))
    {
        return ReadDecoded(path, dib, pStored);
    }
    if (start.size() < 2 || start[0] != 'B' || start[1] != 'M')
    {
        return "not a BMP file: it does not begin with \"BM\"";
    }
    const StoredFormat stored = FormatOf(start);
    if (pStored)
    {
        *pStored = stored;
    }
    SetLastError(0);
    const bool bRead = stored.headerSize == sizeof(BITMAPINFOHEADER)
                           ? LoadHeld(path, dib)
                           : LoadThroughSection(path, dib);
    return bRead ? "" : Explain(path, GetLastError());
}

} // namespace zeb::tools
