// convert IN OUT --depth N [--optimal] [--rle]: the image of IN at another
// depth, written with Save (run-length encoded at 4 and 8 bits with --rle,
// when that is not larger).
#include "Commands.h"
#include "ReadDib.h"
#include "ZebSaveBmp/dib/DibData.h"

#include <memory>

namespace zeb::tools
{
namespace
{

std::string Bits(int n)
{
    return std::to_string(n) + (n == 1 ? " bit" : " bits");
}

// The DIB to write: the conversion, or the held DIB itself when reading the
// file already brought it to the depth asked for (a 2-bit file that the
// system cannot load is held at 4 bits). NULL, with *pWhy, when there is
// none.
CDibData* Converted(CDibData& source, const StoredFormat& stored, const Options& o,
                    std::unique_ptr<CDibData>* pOwned, std::string* pWhy)
{
    const WORD wDepth = WORD(o.depth);
    if (source.m_wBitCount == wDepth && stored.bitCount != wDepth)
    {
        return &source;
    }
    SetLastError(0);
    pOwned->reset(source.ConvertFormat(wDepth, o.optimal ? TRUE : FALSE));
    if (*pOwned)
    {
        return pOwned->get();
    }
    if (source.m_wBitCount == wDepth)
    {
        *pWhy = "it already has " + Bits(o.depth) + " per pixel; convert makes another depth";
    }
    else
    {
        *pWhy = ErrorText(GetLastError());
    }
    return nullptr;
}

} // namespace

int RunConvert(const Options& o)
{
    const std::string& in = o.paths[0];
    const std::string& out = o.paths[1];
    CDibData source;
    StoredFormat stored;
    const std::string unread = ReadDib(in, source, &stored);
    if (!unread.empty())
    {
        return FailWith("cannot read " + in, unread);
    }
    std::unique_ptr<CDibData> owned;
    std::string why;
    CDibData* pResult = Converted(source, stored, o, &owned, &why);
    if (!pResult)
    {
        return FailWith("cannot convert " + in + " to " + Bits(o.depth), why);
    }
    SetLastError(0);
    if (!pResult->Save(out.c_str(), NULL, o.rle ? TRUE : FALSE))
    {
        return Fail("cannot save " + out, GetLastError());
    }
    return Report(out);
}

} // namespace zeb::tools
