// The .bmp loader: the file read once, its packed DIB held as the codec
// reads it (DibOfFile.h), and the same image as a DIB section for the
// caller, read by the system or, when it cannot or the file was not held
// as stored, made from the held DIB. A run-length file is held as its
// decoded rows, so that every later operation sees plain rows.
#include "ZebSaveBmp/bmpfile/DibOfFile.h"
#include "ZebSaveBmp/bmpfile/FileErrors.h"
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/dib/DibLayout.h"
#include "ZebSaveBmp/dib/Scoped.h"
#include "ZebSaveBmp/gdi/GdiScoped.h"
#include "ZebSaveBmp/platform/mfc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{

using zeb::bmp::kFileHeaderSize;
// Lengths are 32-bit counts; a longer file would be read cut to its low
// 32 bits, which may well look like a valid, different image.
constexpr ULONGLONG kMaxFileLength = 0xFFFFFFFFull;

// The file as read: its header, and bytes 14 onward in a block.
struct StoredFile
{
    BITMAPFILEHEADER header{};
    zeb::OwnedBlock block{NULL};
    DWORD cbDib = 0;
    // The DIB's header is a BITMAPINFOHEADER, the only one the class holds.
    bool bInfoHeader = false;
};

// Reads the file once; false when it is not a bitmap (no code set), cannot
// be read (the file layer's code) or no block can be had (the memory's code).
bool ReadStoredFile(LPCSTR lpszPathName, StoredFile& stored)
{
    try
    {
        CFile file(lpszPathName, CFile::modeRead);
        // Zeroed, so that a file shorter than its header shows no stale bytes.
        file.Read(&stored.header, kFileHeaderSize);
        if (stored.header.bfType != zeb::bmp::kFileType)
        {
            file.Close();
            return false;
        }
        const ULONGLONG length = file.GetLength();
        if (length > kMaxFileLength)
        {
            file.Close();
            SetLastError(ERROR_FILE_TOO_LARGE);
            return false;
        }
        // A file shorter than its header wraps to a size no block can have.
        stored.cbDib = DWORD(length) - kFileHeaderSize;
        zeb::OwnedBlock block(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, stored.cbDib));
        BYTE* p = block.Get() ? block.Lock() : NULL;
        if (p)
        {
            file.Read(p, stored.cbDib);
            stored.bInfoHeader = zeb::HasInfoHeader(std::span<const BYTE>(p, stored.cbDib));
        }
        file.Close();
        if (!p)
        {
            return false;
        }
        block.Unlock();
        stored.block = std::move(block);
        return true;
    }
    catch (CFileException* e)
    {
        zeb::TakeFileError(e);
        return false;
    }
}

// The section made from the held DIB when the system cannot read the file.
// One that the pixels did not reach would show no image: it counts as none.
HBITMAP SectionFromHeldDib(CDibData& dib)
{
    BOOL bCopied = FALSE;
    zeb::OwnedBitmap section(zeb::CreateSectionOf(dib, &bCopied));
    return bCopied ? section.Release() : NULL;
}

HBITMAP LoadImageFromFile(LPCSTR lpszPathName)
{
    return static_cast<HBITMAP>(
        LoadImageA(NULL, lpszPathName, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
}

// The section of a held image: the system's reading of the file or, failing
// that, one made from the held DIB. A file that was held as the codec
// decoded it (four masks, a gap, a stream...) has its section made from the
// held DIB alone, since a system's reader may read such a file otherwise:
// the caller then gets one image, not two (lpszPathName NULL). Without a
// section the object lets go of its DIB.
HBITMAP SectionOfHeldImage(CDibData& dib, LPCSTR lpszPathName)
{
    HBITMAP hSection = lpszPathName ? LoadImageFromFile(lpszPathName) : NULL;
    if (!hSection)
    {
        hSection = SectionFromHeldDib(dib);
    }
    if (!hSection)
    {
        zeb::KeepLastError keep;
        dib.DeleteDib();
    }
    return hSection;
}

} // namespace

HBITMAP CDibData::Load(LPCSTR lpszPathName)
{
    if (!lpszPathName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    if (m_pInfo)
    {
        SetLastError(ERROR_ALREADY_INITIALIZED);
        return NULL;
    }
    StoredFile stored;
    if (!ReadStoredFile(lpszPathName, stored))
    {
        return NULL;
    }
    if (!stored.bInfoHeader)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    zeb::FileDib dib = zeb::DibOfFile(stored.header, std::move(stored.block), stored.cbDib);
    if (!dib.Ok())
    {
        if (dib.dwError != 0)
        {
            SetLastError(dib.dwError);
        }
        return NULL;
    }
    if (!Attach(dib.block.Get()))
    {
        return NULL;
    }
    dib.block.Release();
    return SectionOfHeldImage(*this, dib.bStored ? lpszPathName : NULL);
}
