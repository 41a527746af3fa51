#include "Palette.h"
#include "Cli.h"
#include "Refine.h"

#include <utility>

namespace zeb::tools
{
namespace
{

// The octree reduces by merging a node's children, up to eight at a time: a
// limit below eight can leave one entry where eight were in reach.
constexpr UINT kOctreeFanOut = 8;

UINT CountWith(const CDibData& dib, UINT nLimit, UINT nDepth)
{
    std::vector<RGBQUAD> colors(nLimit);
    return dib.GetOptimalColors(colors.data(), nLimit, nDepth);
}

void NoteShortPalette(const CDibData& dib, UINT nGot, UINT nAsked, UINT nDepth)
{
    std::string text = "the palette has " + std::to_string(nGot) + " of the " +
                       std::to_string(nAsked) + " entries asked for";
    if (nAsked < kOctreeFanOut)
    {
        const UINT nWider = CountWith(dib, kOctreeFanOut, nDepth);
        text += ": the octree merges colours eight at a time, so a limit below eight can "
                "collapse them";
        if (nWider > nGot)
        {
            text += "; --colors 8 gives " + std::to_string(nWider);
        }
    }
    else
    {
        text += ": merging similar colours, the octree kept no more (" + std::to_string(nDepth) +
                " bits per channel told apart)";
    }
    Note(text);
}

// At most nAsked entries; empty, with the class's code, when there is none.
std::vector<RGBQUAD> OctreePalette(const CDibData& dib, UINT nAsked, UINT nDepth, bool bNote,
                                   const zeb::OptimalColorsFn& optimal)
{
    std::vector<RGBQUAD> colors(nAsked);
    // GetOptimalColors gives 0 both for an image without pixels and on a
    // failure, which alone sets a code.
    SetLastError(0);
    const UINT n = optimal ? optimal(colors.data(), nAsked, nDepth)
                           : dib.GetOptimalColors(colors.data(), nAsked, nDepth);
    colors.resize(n);
    if (bNote && n != 0 && n < nAsked)
    {
        NoteShortPalette(dib, n, nAsked, nDepth);
    }
    return colors;
}

// The table made, or why there is none.
Status Made(std::vector<RGBQUAD> table, std::vector<RGBQUAD>* pTable)
{
    if (table.empty())
    {
        return GetLastError() != 0 ? Status::OfCode(GetLastError())
                                   : Status::Failure("it has no pixels");
    }
    *pTable = std::move(table);
    return Status::Ok();
}

} // namespace

Status OptimalPalette(const CDibData& dib, UINT nAsked, UINT nDepth, bool bNote,
                      std::vector<RGBQUAD>* pTable, const zeb::OptimalColorsFn& optimal)
{
    return Made(OctreePalette(dib, nAsked, nDepth, bNote, optimal), pTable);
}

Status RefinedPalette(const CDibData& dib, UINT nAsked, UINT nDepth, bool bNote,
                      std::vector<RGBQUAD>* pTable, const zeb::OptimalColorsFn& optimal)
{
    const std::vector<RGBQUAD> seed = OctreePalette(dib, nAsked, nDepth, false, optimal);
    if (seed.empty() && GetLastError() != 0)
    {
        return Status::OfCode(GetLastError());
    }
    std::vector<RGBQUAD> table = RefinePalette(dib, seed, nAsked);
    if (bNote && !table.empty() && table.size() < nAsked)
    {
        Note("the palette has " + std::to_string(table.size()) + " of the " +
             std::to_string(nAsked) + " entries asked for: the image has no more colours");
    }
    return Made(std::move(table), pTable);
}

} // namespace zeb::tools
