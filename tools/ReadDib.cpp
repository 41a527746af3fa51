#include "ReadDib.h"
#include "Cli.h"
#include "ZebSaveBmp/bmpfile/DibOfFile.h"
#include "ZebSaveBmp/codec/BmpReader.h"
#include "ZebSaveBmp/gdi/GdiScoped.h"

#include <vector>

namespace zeb::tools
{
namespace
{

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

// Why Load would not take a file that the reader takes, or "".
std::string LoadRefusal(const StoredFormat& stored, const zeb::FileDib& made)
{
    if (stored.headerSize != sizeof(BITMAPINFOHEADER))
    {
        return "CDibData holds 40-byte headers only";
    }
    return made.Ok() ? "" : made.why;
}

// The file's image as the library makes it from the bytes, in a block the
// input holds from now on.
std::string MakeBlock(Input& input, StoredFormat* pStored)
{
    zeb::FileDib made = zeb::DibOfFileBytes(input.bmp);
    if (pStored)
    {
        pStored->loadRefusal = LoadRefusal(*pStored, made);
    }
    if (!made.Ok())
    {
        return made.why;
    }
    input.dib = std::make_unique<zeb::OwnedBlock>(std::move(made.block));
    std::vector<BYTE>().swap(input.bmp); // the block holds the image now
    return "";
}

} // namespace

std::string ReadDib(Input& input, CDibData& dib, StoredFormat* pStored)
{
    if (!input.dib)
    {
        if (pStored)
        {
            *pStored = FormatOf(input.bmp);
        }
        if (const std::string unmade = MakeBlock(input, pStored); !unmade.empty())
        {
            return unmade;
        }
        return HoldBlock(input, dib, nullptr);
    }
    return HoldBlock(input, dib, pStored);
}

std::string ReadImage(const std::string& in, const Options& o, CDibData& dib, RowWatcher* watcher)
{
    Input input;
    const std::string unread = ReadInput(in, o, &input, watcher);
    return unread.empty() ? ReadDib(input, dib) : unread;
}

std::string LoadSection(Input& input, HBITMAP* phSection)
{
    CDibData dib;
    if (const std::string unheld = ReadDib(input, dib); !unheld.empty())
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
    if (*phSection)
    {
        return "";
    }
    // Some systems refuse a section of a format they do not draw without a
    // code.
    const DWORD dwCode = GetLastError();
    if (dwCode != 0 || !dib.m_pInfo)
    {
        return ErrorText(dwCode);
    }
    return "the system makes no DIB section of this image's format (" +
           std::to_string(dib.m_wBitCount) + " bits, " +
           CompressionName(dib.m_pInfo->biCompression) + ")";
}

} // namespace zeb::tools
