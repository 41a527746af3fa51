// CDibData::Load on arbitrary bytes written to a temporary file; whatever
// loads is converted to every depth (with and without a computed palette
// where that matters) and saved, plain and with compression where that
// applies. Everything made is deleted; leaks show in LeakSanitizer.
#include "TempFile.h"
#include "ZebSaveBmp/dib/DibData.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{

// Conversions walk every pixel through the quantizer; larger images only
// slow the search without reaching other paths.
constexpr uint64_t kMaxConvertedPixels = uint64_t(1) << 16;

uint64_t PixelCount(const CDibData& dib)
{
    const int64_t width = dib.m_pInfo->biWidth;
    const int64_t height = dib.m_pInfo->biHeight;
    return uint64_t(width < 0 ? 0 : width) * uint64_t(height < 0 ? -height : height);
}

void SaveBothWays(CDibData& dib, const zeb::fuzz::TempFile& out)
{
    dib.Save(out.Path(), NULL, FALSE);
    if (dib.m_wBitCount == 4 || dib.m_wBitCount == 8)
    {
        dib.Save(out.Path(), NULL, TRUE);
    }
}

void ConvertEveryWay(const CDibData& dib, const zeb::fuzz::TempFile& out)
{
    for (WORD depth : {1, 2, 4, 8, 16, 24, 32})
    {
        const bool optimalMatters = depth == 4 && dib.m_wBitCount >= 8;
        for (BOOL optimal : {FALSE, TRUE})
        {
            if (optimal && !optimalMatters)
            {
                continue;
            }
            std::unique_ptr<CDibData> converted(dib.ConvertFormat(depth, optimal));
            if (converted)
            {
                SaveBothWays(*converted, out);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static zeb::fuzz::TempFile in("load-in");
    static zeb::fuzz::TempFile out("load-out");
    if (!in.Ok() || !out.Ok() || !in.Write(data, size))
    {
        std::abort(); // the harness itself is broken
    }
    CDibData dib;
    HBITMAP section = dib.Load(in.Path());
    if (!section)
    {
        return 0;
    }
    DeleteObject(section);
    SaveBothWays(dib, out);
    if (PixelCount(dib) <= kMaxConvertedPixels)
    {
        ConvertEveryWay(dib, out);
    }
    return 0;
}
