// The .bmp writer: a 14-byte file header, then the packed DIB byte for byte.
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/platform/mfc.h"

#include <cstdint>
#include <cstring>

namespace
{

constexpr WORD kBitmapFileType = 0x4D42; // "BM"
constexpr DWORD kFileHeaderSize = sizeof(BITMAPFILEHEADER);

bool IsRunLength(DWORD dwCompression)
{
    return dwCompression == BI_RLE8 || dwCompression == BI_RLE4;
}

// The DIB to write when the object's own 4- or 8-bit DIB is to be saved
// compressed. For now it is written as held; this is the one place where a
// run-length copy made into `temporary` would be chosen instead.
const CDibData* CompressedSource(const CDibData& self, CDibData& temporary)
{
    (void)temporary;
    return &self;
}

// Which DIB `Save` writes; NULL when there is none (the capture's code, or
// none for an empty object, is left as it is).
const CDibData* ChooseSource(const CDibData& self, CDibData& temporary, CBitmap* pBitmap,
                             BOOL bCompress)
{
    if (pBitmap)
    {
        return temporary.CreateFromBitmap(pBitmap, bCompress) ? &temporary : NULL;
    }
    if (!self.m_pInfo)
    {
        return NULL;
    }
    if (bCompress && (self.m_wBitCount == 4 || self.m_wBitCount == 8) &&
        !IsRunLength(self.m_pInfo->biCompression))
    {
        return CompressedSource(self, temporary);
    }
    return &self;
}

BITMAPFILEHEADER FileHeaderOf(const CDibData& source)
{
    const BITMAPINFOHEADER* pbi = source.m_pInfo;
    BITMAPFILEHEADER bfh;
    std::memset(&bfh, 0, sizeof(bfh));
    bfh.bfType = kBitmapFileType;
    bfh.bfSize = kFileHeaderSize + source.GetDibSize();
    bfh.bfOffBits = kFileHeaderSize + pbi->biSize + (pbi->biCompression == BI_BITFIELDS ? 12 : 0) +
                    source.GetColorTableBytes();
    return bfh;
}

// A header changed behind the object's back may claim more bytes than the
// block holds; writing them would read past it.
bool FitsItsBlock(const CDibData& source)
{
    return uint64_t(source.GetDibSize()) + kFileHeaderSize <= 0xFFFFFFFFull &&
           source.GetDibSize() <= GlobalSize(source.m_hDib);
}

BOOL WriteBmpFile(LPCSTR lpszPathName, const BITMAPFILEHEADER& bfh, const CDibData& source)
{
    try
    {
        CFile file(lpszPathName, CFile::modeCreate | CFile::modeWrite);
        file.Write(&bfh, kFileHeaderSize);
        file.Write(source.m_pInfo, source.GetDibSize());
        file.Close();
    }
    catch (CFileException* e)
    {
        const LONG lOsError = e->m_lOsError;
        e->Delete();
        if (lOsError > 0)
        {
            SetLastError(DWORD(lOsError));
        }
        return FALSE;
    }
    return TRUE;
}

} // namespace

BOOL CDibData::Save(LPCSTR lpszPathName, CBitmap* pBitmap, BOOL bCompress)
{
    if (!lpszPathName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CDibData temporary;
    const CDibData* pSource = ChooseSource(*this, temporary, pBitmap, bCompress);
    if (!pSource)
    {
        return FALSE;
    }
    if (!FitsItsBlock(*pSource))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return WriteBmpFile(lpszPathName, FileHeaderOf(*pSource), *pSource);
}
