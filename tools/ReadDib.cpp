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
Status HoldBlock(Input& input, CDibData& dib, StoredFormat* pStored)
{
    if (pStored)
    {
        *pStored = FormatOfBlock(input.dib->Get());
    }
    // Attach may refuse without a code of its own, or keep one already set.
    SetLastError(0);
    if (!dib.Attach(input.dib->Get()))
    {
        return Status::OfCode(GetLastError()); // the block stays ours, to free
    }
    input.dib->Release();
    input.dib.reset();
    return Status::Ok();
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
Status MakeBlock(Input& input, StoredFormat* pStored)
{
    zeb::FileDib made = zeb::DibOfFileBytes(input.bmp);
    if (pStored)
    {
        pStored->loadRefusal = LoadRefusal(*pStored, made);
    }
    if (!made.Ok())
    {
        return Status::Failure(made.why);
    }
    input.dib = std::make_unique<zeb::OwnedBlock>(std::move(made.block));
    std::vector<BYTE>().swap(input.bmp); // the block holds the image now
    return Status::Ok();
}

} // namespace

Status ReadDib(Input& input, CDibData& dib, StoredFormat* pStored)
{
    if (!input.dib)
    {
        if (pStored)
        {
            *pStored = FormatOf(input.bmp);
        }
        if (Status made = MakeBlock(input, pStored); !made.IsOk())
        {
            return made;
        }
        return HoldBlock(input, dib, nullptr);
    }
    return HoldBlock(input, dib, pStored);
}

Status LoadSection(Input& input, HBITMAP* phSection)
{
    CDibData dib;
    if (Status held = ReadDib(input, dib); !held.IsOk())
    {
        return held;
    }
    // Some systems refuse a section without a code (below): a code left
    // from before must not pass for the refusal's.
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
        return Status::Ok();
    }
    // Some systems refuse a section of a format they do not draw without a
    // code.
    const DWORD dwCode = GetLastError();
    if (dwCode != 0 || !dib.m_pInfo)
    {
        return Status::OfCode(dwCode);
    }
    return Status::Failure("the system makes no DIB section of this image's format (" +
                           std::to_string(dib.m_wBitCount) + " bits, " +
                           CompressionName(dib.m_pInfo->biCompression) + ")");
}

} // namespace zeb::tools
