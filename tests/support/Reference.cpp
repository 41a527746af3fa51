/*
 * Provides a plain counterpart for the tests to hold colour reduction and depth conversion
 * against, and a view into the quantizer's octree. OpenQuantizer adds colours one at a time and
 * can print its tree or check it for broken rules. ReferenceOptimalColors feeds the pixels of an
 * image through it to get a palette, and ReferenceConvert uses that palette, a fixed one or the
 * source's own. Conversion works pixel by pixel through CDibData's accessors, with the colour
 * table settled before the first pixel is written.
 */
#include "support/Reference.h"

#include <cstring>
#include <map>
#include <memory>
#include <sstream>

namespace zeb::test
{

void OpenQuantizer::Insert(BYTE r, BYTE g, BYTE b)
{
    InsertColor(&m_pRoot, r, g, b, m_nDepth, 0, &m_nLeaves, m_apReducible);
    // Merging runs after each inserted colour, so the tree is back within the limit before the
    // next one. Exactly m_nColorLimit leaves are allowed.
    while (m_nLeaves > m_nColorLimit)
    {
        MergeDeepestNode(m_nDepth, &m_nLeaves, m_apReducible);
    }
}

bool OpenQuantizer::AddRun(const std::vector<COLORREF>& colors, CColorWalk* pWalk)
{
    return AddColors(colors.data(), UINT(colors.size()), pWalk) != FALSE;
}

void OpenQuantizer::Merge()
{
    MergeDeepestNode(m_nDepth, &m_nLeaves, m_apReducible);
}

std::vector<RGBQUAD> OpenQuantizer::Palette() const
{
    // FillPalette gets a bare pointer, so the vector must have one entry per leaf beforehand.
    std::vector<RGBQUAD> v(GetLeafCount());
    FillPalette(v.data());
    return v;
}

namespace
{

void Walk(const OCTREENODE* p, int level, std::map<const OCTREENODE*, int>& ids,
          std::ostringstream& s)
{
    // Nodes are numbered in the order of the visit, the root being 0. The text thus holds no
    // addresses, and equal trees built separately can be compared as strings.
    const int id = int(ids.size());
    ids[p] = id;
    s << '[' << level << (p->bLeaf ? " leaf " : " node ") << p->dwPixels << ' ' << p->dwRed << ' '
      << p->dwGreen << ' ' << p->dwBlue;
    for (int i = 0; i < 8; ++i)
    {
        if (p->apChildren[i])
        {
            // The slot number is written before the child, so one child in slot 3 differs from one
            // in slot 5: "[0 node 0 0 0 0 3:[1 leaf 2 510 0 0]]".
            s << ' ' << i << ':';
            Walk(p->apChildren[i], level + 1, ids, s);
        }
    }
    s << ']';
}

} // namespace

std::string OpenQuantizer::Shape() const
{
    std::ostringstream s;
    std::map<const OCTREENODE*, int> ids;
    if (m_pRoot)
    {
        Walk(m_pRoot, 0, ids, s);
    }
    s << " leaves " << m_nLeaves;
    for (int level = 0; level < 9; ++level)
    {
        s << " L" << level << ':';
        for (const OCTREENODE* p = m_apReducible[level]; p; p = p->pNextReducible)
        {
            // A listed node that the walk from the root did not reach is shown as -1.
            s << ' ' << (ids.count(p) ? ids[p] : -1);
        }
    }
    return s.str();
}

namespace
{

struct Census
{
    UINT leaves = 0;
    UINT nodes = 0;
    // The level at which the walk met each interior node, for comparison with the reducible list
    // that holds it.
    std::map<const OCTREENODE*, UINT> interiorLevel;
    std::string broken;
};

// Counts the subtree and appends a phrase to c.broken for each rule it finds violated, going on
// afterwards so that one run reports them together.
void Visit(const OCTREENODE* p, UINT level, UINT depth, Census& c)
{
    ++c.nodes;
    if (p->bLeaf)
    {
        ++c.leaves;
        for (const OCTREENODE* child : p->apChildren)
        {
            if (child)
            {
                c.broken += "a leaf with children; ";
            }
        }
        if (p->dwPixels == 0)
        {
            c.broken += "a leaf without pixels; ";
        }
        // Children hanging from a leaf are reported but not followed, so they add nothing to the
        // counts.
        return;
    }
    if (level >= depth)
    {
        c.broken += "an interior node at the leaf level; ";
    }
    // Pixel counts and colour sums belong to leaves; in an interior node all four must be zero.
    if (p->dwPixels || p->dwRed || p->dwGreen || p->dwBlue)
    {
        c.broken += "an interior node with counts; ";
    }
    c.interiorLevel[p] = level;
    bool any = false;
    for (const OCTREENODE* child : p->apChildren)
    {
        if (child)
        {
            any = true;
            Visit(child, level + 1, depth, c);
        }
    }
    if (!any)
    {
        c.broken += "an interior node without children; ";
    }
}

} // namespace

std::string OpenQuantizer::Broken() const
{
    Census c;
    if (m_pRoot)
    {
        Visit(m_pRoot, 0, m_nDepth, c);
    }
    if (c.leaves != m_nLeaves)
    {
        c.broken += "leaf count " + std::to_string(m_nLeaves) + " for " + std::to_string(c.leaves) +
                    " leaves; ";
    }
    size_t listed = 0;
    for (UINT level = 0; level < 9; ++level)
    {
        for (const OCTREENODE* p = m_apReducible[level]; p; p = p->pNextReducible)
        {
            ++listed;
            auto it = c.interiorLevel.find(p);
            if (it == c.interiorLevel.end() || it->second != level)
            {
                c.broken += "a listed node that is no interior node of its level; ";
            }
        }
    }
    // The loop above judges nodes that are listed. A node of the tree that no list holds shows up
    // only here, as when four are listed out of five.
    if (listed != c.interiorLevel.size())
    {
        c.broken += "interior nodes missing from the lists; ";
    }
    return c.broken;
}

UINT OpenQuantizer::NodeCount() const
{
    Census c;
    if (m_pRoot)
    {
        Visit(m_pRoot, 0, m_nDepth, c);
    }
    return c.nodes;
}

// Returns the number of colours written to pColors, which needs room for nColorLimit entries. On
// 0, for an image without pixels or a result above the limit, pColors is left as it was.
UINT ReferenceOptimalColors(const CDibData& dib, RGBQUAD* pColors, UINT nColorLimit, UINT nDepth)
{
    OpenQuantizer q(nColorLimit, nDepth);
    const int w = dib.m_pInfo->biWidth;
    // A negative height marks a DIB stored from the top row down; the row count is its absolute
    // value.
    const int h = dib.m_pInfo->biHeight < 0 ? -dib.m_pInfo->biHeight : dib.m_pInfo->biHeight;
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            const COLORREF c = dib.GetPixel(x, y);
            q.Insert(GetRValue(c), GetGValue(c), GetBValue(c));
        }
    }
    const UINT n = q.GetLeafCount();
    if (n == 0 || n > nColorLimit)
    {
        return 0;
    }
    q.FillPalette(pColors);
    return n;
}

namespace
{

const RGBQUAD kTwo[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
const RGBQUAD kFour[4] = {{0, 0, 0, 0}, {128, 128, 128, 0}, {192, 192, 192, 0}, {255, 255, 255, 0}};
// The values read 0xRRGGBB. 0x800000 lies in memory as 00 00 80 00, which RGBQUAD takes as blue 0,
// green 0, red 128.
const DWORD kSixteen[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                            0x008080, 0x808080, 0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00,
                            0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

void SixteenColors(RGBQUAD* p)
{
    for (int i = 0; i < 16; ++i)
    {
        std::memcpy(&p[i], &kSixteen[i], 4); // little-endian: blue in the low byte
    }
}

// Must run before pixels are written, because the row table is rebuilt for the new header. In
// biClrUsed 0 stands for the full table of the bit depth, so m_nColors is kept in that case.
void Shorten(CDibData& dib, UINT n)
{
    dib.m_pInfo->biClrUsed = n;
    dib.RebuildRowTable();
    if (n != 0)
    {
        dib.m_nColors = n;
    }
}

// True for n = 0 too, and ReferenceConvert's 8-bit case depends on that.
bool Gray(const RGBQUAD* p, UINT n)
{
    for (UINT i = 0; i < n; ++i)
    {
        if (p[i].rgbRed != p[i].rgbGreen || p[i].rgbGreen != p[i].rgbBlue)
        {
            return false;
        }
    }
    return true;
}

} // namespace

// The caller owns the returned image. A null result means that there is no conversion for this
// source and depth.
CDibData* ReferenceConvert(const CDibData& src, WORD wBitCount, BOOL bOptimal)
{
    if (!src.m_pInfo || src.m_pInfo->biCompression == BI_RLE8 ||
        src.m_pInfo->biCompression == BI_RLE4)
    {
        return nullptr;
    }
    std::unique_ptr<CDibData> dst(src.CreateEmptyCopy(wBitCount));
    if (!dst)
    {
        return nullptr;
    }
    const WORD s = src.m_wBitCount, d = dst->m_wBitCount;
    const int w = dst->m_pInfo->biWidth;
    const int h = dst->m_pInfo->biHeight < 0 ? -dst->m_pInfo->biHeight : dst->m_pInfo->biHeight;
    // An equal depth is refused for plain BI_RGB only; a 16- or 32-bit source with BI_BITFIELDS
    // goes on to be rewritten below.
    if (d == s && src.m_pInfo->biCompression == BI_RGB)
    {
        return nullptr;
    }
    // Going up between palette depths keeps the table and copies the indices unchanged, so no
    // colour is matched and duplicate entries stay distinct.
    if (s < d && d <= 8)
    {
        dst->SetColorTable(0, src.m_nColors, src.m_pColors);
        if (src.m_pInfo->biClrUsed || src.m_pInfo->biClrImportant)
        {
            dst->m_pInfo->biClrImportant = src.m_pInfo->biClrImportant;
            Shorten(*dst, src.m_pInfo->biClrUsed);
        }
        else
        {
            // The count must be made explicit: 16 colours carried into an 8-bit image would
            // otherwise be declared as 256.
            Shorten(*dst, src.m_nColors);
        }
        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                dst->SetPixelValue(x, y, src.GetPixelValue(x, y));
            }
        }
        return dst.release();
    }
    if (d >= 16)
    {
        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                dst->SetPixel(x, y, src.GetPixel(x, y));
            }
        }
        return dst.release();
    }
    if (s >= 16 && d == 8)
    {
        RGBQUAD palette[256];
        UINT n = ReferenceOptimalColors(src, palette, 256, 8);
        // A short palette of pure greys gives way to the full ramp of 256, and so does n = 0. A
        // palette that already has 256 entries stays, grey or not.
        if (n < 256 && Gray(palette, n))
        {
            for (UINT j = 0; j < 256; ++j)
            {
                palette[j] = {BYTE(j), BYTE(j), BYTE(j), 0};
            }
            n = 256;
        }
        dst->SetColorTable(0, n, palette);
        if (n < 256)
        {
            Shorten(*dst, n);
        }
    }
    else if (d == 1)
    {
        dst->SetColorTable(0, 2, kTwo);
    }
    else if (d == 2)
    {
        dst->SetColorTable(0, 4, kFour);
    }
    else if (d == 4 && s >= 8)
    {
        RGBQUAD palette[16];
        SixteenColors(palette);
        const UINT n = bOptimal ? ReferenceOptimalColors(src, palette, 16, 4) : 16;
        // With n = 0 the sixteen fixed colours are still in palette and are used in full, and
        // Shorten(0) then leaves the count alone. With n = 5 five entries are set and biClrUsed
        // becomes 5.
        dst->SetColorTable(0, n >= 1 ? n : 16, palette);
        if (n < 16)
        {
            Shorten(*dst, n);
        }
    }
    else
    {
        return nullptr;
    }
    // The nearest index is looked up in dst's own table, so this loop has to follow the branches
    // that fill it.
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            dst->SetPixelValue(x, y, DWORD(dst->GetNearestIndex(src.GetPixel(x, y))));
        }
    }
    return dst.release();
}

} // namespace zeb::test
