// save IN OUT [--rle] [--ddb]: the image of IN read into a DIB section (or a
// device-dependent copy of it) and saved with SaveDIB, as a host of the
// library does.
#include "Command.h"
#include "ReadDib.h"
#include "TestCard.h"
#include "ZebSaveBmp/gdi/GdiScoped.h"
#include "ZebSaveBmp/platform/mfc.h"

#include <cstring>
#include <string>
#include <vector>

// Bound by this declaration alone, as a host binds the library's export.
int SaveDIB(const char* lpszPathName, CBitmap* pBitmap, int bCompress);

namespace zeb::tools
{
namespace
{

constexpr char kSaveHelp[] =
    "Usage: zebsavebmp save IN OUT.bmp [-r|--rle] [--ddb] [-v]\n"
    "\n"
    "Reads IN into a DIB section and saves it with SaveDIB.\n"
    "  -r, --rle      run-length encode 4- and 8-bit images when not larger\n"
    "  --ddb          copy the image into a device-dependent bitmap of the same\n"
    "                 depth first\n";

Status CheckSave(const Options& o)
{
    if (o.paths.size() != 2)
    {
        return Status::Usage("save takes an input and an output file");
    }
    return Status::Ok();
}

// A device-dependent bitmap of the section's size and depth holding its
// image; FALSE with the platform's code when it cannot be made.
BOOL CopyToDeviceBitmap(HBITMAP hSection, CBitmap* pCopy)
{
    DIBSECTION ds;
    std::memset(&ds, 0, sizeof(ds));
    if (GetObjectA(hSection, int(sizeof(ds)), &ds) == 0)
    {
        return FALSE;
    }
    const int width = ds.dsBm.bmWidth;
    const int height = ds.dsBm.bmHeight < 0 ? -ds.dsBm.bmHeight : ds.dsBm.bmHeight;
    if (!pCopy->CreateBitmap(width, height, ds.dsBm.bmPlanes, ds.dsBm.bmBitsPixel, NULL))
    {
        return FALSE;
    }
    std::vector<DWORD> pixels(size_t(width) * size_t(height));
    BITMAPINFO bmi = zeb::tools::TrueColorHeader(width, height);
    zeb::ScreenDC dc;
    if (!dc.Get() ||
        GetDIBits(dc.Get(), hSection, 0, UINT(height), pixels.data(), &bmi, DIB_RGB_COLORS) == 0)
    {
        return FALSE;
    }
    return SetDIBits(NULL, *pCopy, 0, UINT(height), pixels.data(), &bmi, DIB_RGB_COLORS) != 0;
}

// The bits of a pixel of the bitmap; 0 when the platform does not say.
int BitsOf(HBITMAP hBitmap)
{
    BITMAP bm;
    std::memset(&bm, 0, sizeof(bm));
    return GetObjectA(hBitmap, int(sizeof(bm)), &bm) == 0 ? 0 : int(bm.bmBitsPixel);
}

Status RunSave(Job& job)
{
    const Options& o = job.options;
    const std::string& in = job.In();
    Input input;
    if (Status read = job.Read(&input); !read.IsOk())
    {
        return read;
    }
    HBITMAP hSection = NULL;
    if (Status loaded = LoadSection(input, &hSection); !loaded.IsOk())
    {
        return job.NotRead(loaded);
    }
    std::vector<BYTE>().swap(input.bmp); // the section holds the image now
    CBitmap section;
    section.Attach(hSection);
    const int bits = BitsOf(hSection);
    NoteIdleOptions(kSaveCommand, o, {bits, bits});
    CBitmap copy;
    if (o.ddb && !CopyToDeviceBitmap(hSection, &copy))
    {
        return Status::OfCode(GetLastError())
            .About("cannot copy " + Shown(in) + " into a device-dependent bitmap");
    }
    return job.Written(
        [&] { return SaveDIB(job.WritePath(), o.ddb ? &copy : &section, o.rle ? 1 : 0); });
}

} // namespace

const Command kSaveCommand = {
    .name = "save",
    .synopsis = "IN OUT.bmp [--rle] [--ddb]\n",
    .summary = "read IN into a DIB section and save it with SaveDIB\n",
    .help = kSaveHelp,
    .reads = true,
    .writes = true,
    .options =
        {
            {kOptRle, RunLengthActs, kRunLengthIdle},
            kOptDdb,
        },
    .check = CheckSave,
    .run = RunSave,
};

} // namespace zeb::tools
