// The .bmp writer: a 14-byte file header, then the packed DIB byte for byte.
#include "ZebSaveBmp/bmpfile/FileErrors.h"
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/dib/DibLayout.h"
#include "ZebSaveBmp/gdi/GdiScoped.h"
#include "ZebSaveBmp/platform/mfc.h"

#include <cstdint>
#include <cstring>

namespace
{

using zeb::bmp::kFileHeaderSize;

// The DIB to write when the object's own 4- or 8-bit DIB is to be saved
// compressed: GDI encodes it once more, from a section holding its pixels
// into the temporary. The object itself is never compressed in place; when
// no copy can be made it is written as held. A section that the pixels did
// not reach holds no image, and its capture would be written as if it did.
const CDibData* CompressedSource(CDibData& self, CDibData& temporary, BOOL bCompress)
{
    BOOL bCopied = FALSE;
    zeb::OwnedBitmap section(zeb::CreateSectionOf(self, &bCopied));
    if (!section.Get() || !bCopied)
    {
        return &self;
    }
    return temporary.CreateFromHandle(section.Get(), bCompress) ? &temporary : &self;
}

// Which DIB `Save` writes; NULL when there is none (the capture's code, or
// none for an empty object, is left as it is).
const CDibData* ChooseSource(CDibData& self, CDibData& temporary, CBitmap* pBitmap, BOOL bCompress)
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
        !zeb::IsRunLength(self.m_pInfo->biCompression))
    {
        return CompressedSource(self, temporary, bCompress);
    }
    return &self;
}

BITMAPFILEHEADER FileHeaderOf(const CDibData& source)
{
    const BITMAPINFOHEADER* pbi = source.m_pInfo;
    BITMAPFILEHEADER bfh;
    std::memset(&bfh, 0, sizeof(bfh));
    bfh.bfType = zeb::bmp::kFileType;
    bfh.bfSize = kFileHeaderSize + source.GetDibSize();
    bfh.bfOffBits = DWORD(kFileHeaderSize + zeb::bmp::PixelOffset(pbi->biSize, pbi->biCompression,
                                                                  source.GetColorTableBytes()));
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
        zeb::TakeFileError(e);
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
