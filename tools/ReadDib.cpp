#include "ReadDib.h"
#include "Cli.h"
#include "Files.h"
#include "ZebSaveBmp/codec/BmpReader.h"
#include "ZebSaveBmp/gdi/GdiScoped.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace zeb::tools
{
namespace
{

constexpr UINT kLoadFlags = LR_LOADFROMFILE | LR_CREATEDIBSECTION;

StoredFormat FormatOf(const std::vector<BYTE>& bytes)
{
    StoredFormat f;
    const auto headers = zeb::bmp::ParseHeaders(bytes);
    if (headers.Ok())
    {
        const auto& h = headers.Value().info;
        f.headerSize = h.size;
        f.bitCount = h.bitCount;
        f.compression = h.compression;
    }
    return f;
}

// Why the system would not take the file: the reader's account of what is
// wrong with it where it has one, else the words for the code.
std::string Explain(const std::vector<BYTE>& bytes, DWORD dwCode)
{
    const auto parsed = zeb::bmp::Parse(bytes);
    if (!parsed.Ok())
    {
        return parsed.Error().message;
    }
    return ErrorText(dwCode);
}

// Why Load refused a file with a 40-byte header: the size its header lays
// out where the file is shorter, else the words for the code.
std::string LoadRefusal(const std::vector<BYTE>& bytes, DWORD dwCode)
{
    if (bytes.size() >= sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER))
    {
        const size_t cbDib = bytes.size() - sizeof(BITMAPFILEHEADER);
        BITMAPINFOHEADER bi; // aligned: the file's header starts at byte 14
        std::memcpy(&bi, bytes.data() + sizeof(BITMAPFILEHEADER), sizeof(bi));
        const DIBLAYOUT layout(&bi);
        if (uint64_t(layout.cbTotal) > cbDib)
        {
            return "its header lays out " + std::to_string(layout.cbTotal) +
                   " bytes of DIB, the file holds " + std::to_string(cbDib);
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

StoredFormat FormatOfBlock(HGLOBAL hDib)
{
    StoredFormat f;
    const auto* pInfo = static_cast<const BITMAPINFOHEADER*>(GlobalLock(hDib));
    if (pInfo)
    {
        f.headerSize = pInfo->biSize;
        f.bitCount = pInfo->biBitCount;
        f.compression = pInfo->biCompression;
        GlobalUnlock(hDib);
    }
    return f;
}

// The decoded block, held by dib from now on.
std::string HoldBlock(Input& input, CDibData& dib, StoredFormat* pStored)
{
    if (pStored)
    {
        *pStored = FormatOfBlock(input.dib->Get());
    }
    SetLastError(0);
    if (!dib.Attach(input.dib->Get()))
    {
        return ErrorText(GetLastError()); // the block stays ours, to free
    }
    input.dib->Release();
    input.dib.reset();
    return "";
}

} // namespace

std::string ReadDib(Input& input, CDibData& dib, StoredFormat* pStored)
{
    if (input.dib)
    {
        return HoldBlock(input, dib, pStored);
    }
    StoredFormat local;
    StoredFormat& stored = pStored ? *pStored : local;
    stored = FormatOf(input.bmp);
    TempFile file;
    const std::string unmade = file.CreateWith(input.bmp);
    if (!unmade.empty())
    {
        return "cannot make a temporary file: " + unmade;
    }
    SetLastError(0);
    if (stored.headerSize != sizeof(BITMAPINFOHEADER))
    {
        stored.loadRefusal = "CDibData holds 40-byte headers only";
    }
    else if (LoadHeld(file.Path(), dib))
    {
        return "";
    }
    else
    {
        stored.loadRefusal = LoadRefusal(input.bmp, GetLastError());
    }
    SetLastError(0);
    return LoadThroughSection(file.Path(), dib) ? "" : Explain(input.bmp, GetLastError());
}

std::string ReadImage(const std::string& in, const Options& o, CDibData& dib, RowWatcher* watcher)
{
    Input input;
    const std::string unread = ReadInput(in, o, &input, watcher);
    return unread.empty() ? ReadDib(input, dib) : unread;
}

std::string LoadSection(Input& input, HBITMAP* phSection)
{
    if (input.dib)
    {
        CDibData dib;
        const std::string unheld = HoldBlock(input, dib, nullptr);
        if (!unheld.empty())
        {
            return unheld;
        }
        SetLastError(0);
        BOOL bCopied = FALSE;
        *phSection = zeb::CreateSectionOf(dib, &bCopied);
        if (*phSection && !bCopied)
        {
            const DWORD dwCode = GetLastError();
            DeleteObject(*phSection); // a section without the image is no use
            *phSection = NULL;
            SetLastError(dwCode);
        }
        return *phSection ? "" : ErrorText(GetLastError());
    }
    TempFile file;
    const std::string unmade = file.CreateWith(input.bmp);
    if (!unmade.empty())
    {
        return "cannot make a temporary file: " + unmade;
    }
    SetLastError(0);
    *phSection =
        static_cast<HBITMAP>(LoadImageA(NULL, file.Path().c_str(), IMAGE_BITMAP, 0, 0, kLoadFlags));
    return *phSection ? "" : Explain(input.bmp, GetLastError());
}

} // namespace zeb::tools
