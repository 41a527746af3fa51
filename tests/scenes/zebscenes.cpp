// zebscenes: the differential scenarios. "write" saves the demo's test card
// and the corpus images through SaveDIB and CDibData into a directory, one
// file per scenario (or NAME.failed holding the last-error code), with a
// MANIFEST that says how each must agree with another platform's run;
// "compare" holds two such directories against each other. The same program
// is built on the stand-in and natively, so that both write the same
// scenarios.
#include "../../tools/TestCard.h"
#include "ZebSaveBmp/dib/DibData.h"
#include "ZebSaveBmp/gdi/GdiScoped.h"
#include "ZebSaveBmp/module/SaveDIB.h"
#include "ZebSaveBmp/platform/mfc.h"
#include "ZebSaveBmp/platform/win32.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zeb::scenes
{
namespace
{

constexpr int kCardWidth = 640;
constexpr int kCardHeight = 480;
constexpr WORD kDepths[] = {1, 2, 4, 8, 16, 24, 32};

// How a scenario's files from two platforms must agree.
enum class Agreement
{
    kBytes,  // the same file, byte for byte (or both runs failed)
    kPixels, // the same image once decoded, the file's form aside
    kRle,    // each run: a file decoding to its own run's base scenario, or a failure
    kInput,  // the image the scenarios of a picture start from, as GDI reads it
};

struct Scenario
{
    std::string name;
    Agreement agreement;
    std::string base; // kRle: the uncompressed scenario it must decode to
    std::string why;  // kPixels, kRle: why the bytes may differ
    std::function<BOOL(const std::string& path)> write;
};

const char kRleWhy[] = "run-length capture: GDI may encode runs otherwise, or refuse the "
                       "encoded pixel request after sizing it (the capture then fails)";

std::string AgreementName(Agreement a)
{
    switch (a)
    {
    case Agreement::kBytes:
        return "bytes";
    case Agreement::kPixels:
        return "pixels";
    case Agreement::kRle:
        return "rle";
    case Agreement::kInput:
        return "input";
    }
    return "?";
}

// A bitmap handle owned here, deleted on every way out.
struct BitmapDeleter
{
    void operator()(CBitmap* p) const
    {
        if (p)
        {
            p->DeleteObject();
            delete p;
        }
    }
};
using OwnedBitmap = std::shared_ptr<CBitmap>;

OwnedBitmap Own(HBITMAP hBitmap)
{
    if (!hBitmap)
    {
        return nullptr;
    }
    OwnedBitmap p(new CBitmap, BitmapDeleter());
    p->Attach(hBitmap);
    return p;
}

// The image's pixels as 0x00RRGGBB, top row first, through GDI.
std::vector<DWORD> ReadPixels(HBITMAP hBitmap, int width, int height)
{
    std::vector<DWORD> pixels(size_t(width) * size_t(height));
    BITMAPINFO bmi = zeb::tools::TrueColorHeader(width, height);
    zeb::ScreenDC dc;
    if (!dc.Get() ||
        GetDIBits(dc.Get(), hBitmap, 0, UINT(height), pixels.data(), &bmi, DIB_RGB_COLORS) == 0)
    {
        return {};
    }
    return pixels;
}

// A device-dependent bitmap of the depth, GDI bringing the pixels to it.
OwnedBitmap MakeDdb(const std::vector<DWORD>& pixels, int width, int height, UINT bits)
{
    OwnedBitmap ddb(new CBitmap, BitmapDeleter());
    if (pixels.empty() || !ddb->CreateBitmap(width, height, 1, bits, NULL))
    {
        return nullptr;
    }
    const BITMAPINFO bmi = zeb::tools::TrueColorHeader(width, height);
    if (SetDIBits(NULL, *ddb, 0, UINT(height), pixels.data(), &bmi, DIB_RGB_COLORS) == 0)
    {
        return nullptr;
    }
    return ddb;
}

// A bottom-up 32-bit section holding the pixels (top row first).
OwnedBitmap MakeTrueColorSection(const std::vector<DWORD>& pixels, int width, int height)
{
    BITMAPINFO bmi = zeb::tools::TrueColorHeader(width, height);
    bmi.bmiHeader.biHeight = height;
    void* pBits = NULL;
    OwnedBitmap section = Own(CreateDIBSection(NULL, &bmi, DIB_RGB_COLORS, &pBits, NULL, 0));
    if (!section || !pBits)
    {
        return nullptr;
    }
    DWORD* rows = static_cast<DWORD*>(pBits);
    for (int y = 0; y < height; ++y)
    {
        std::copy_n(&pixels[size_t(y) * width], width, rows + size_t(height - 1 - y) * width);
    }
    return section;
}

BOOL SaveBitmap(const std::string& path, const OwnedBitmap& bitmap, BOOL bCompress)
{
    if (!bitmap)
    {
        return FALSE;
    }
    return SaveDIB(path.c_str(), bitmap.get(), bCompress);
}

// The image of the bitmap converted to the depth with CDibData, saved.
BOOL SaveConverted(const std::string& path, const OwnedBitmap& bitmap, WORD wBitCount,
                   BOOL bCompress)
{
    CDibData dib;
    if (!bitmap || !dib.CreateFromBitmap(bitmap.get(), FALSE))
    {
        return FALSE;
    }
    std::unique_ptr<CDibData> converted(dib.ConvertFormat(wBitCount, FALSE));
    CDibData& source = converted ? *converted : dib;
    return source.Save(path.c_str(), NULL, bCompress);
}

// Width, height and the pixels, raw: what the platform's loader made of a file.
BOOL WriteRaw(const std::string& path, const std::vector<DWORD>& pixels, int width, int height)
{
    std::ofstream out(path, std::ios::binary);
    const int size[2] = {width, height};
    out.write(reinterpret_cast<const char*>(size), sizeof(size));
    out.write(reinterpret_cast<const char*>(pixels.data()),
              std::streamsize(pixels.size() * sizeof(DWORD)));
    return !pixels.empty() && out.good();
}

bool RunLengthDepth(WORD wBitCount)
{
    return wBitCount == 4 || wBitCount == 8;
}

// Every scenario of one image held in `bitmap` (a section) at `bits`.
void AddImage(std::vector<Scenario>* pOut, const std::string& stem, const OwnedBitmap& bitmap,
              int width, int height, WORD bits)
{
    const std::vector<DWORD> pixels = ReadPixels(*bitmap, width, height);
    pOut->push_back({stem + ".input", Agreement::kInput, "", "",
                     [=](const std::string& p) { return WriteRaw(p, pixels, width, height); }});
    const std::string section = stem + ".section";
    pOut->push_back({section, Agreement::kBytes, "", "",
                     [=](const std::string& p) { return SaveBitmap(p, bitmap, FALSE); }});
    if (RunLengthDepth(bits))
    {
        pOut->push_back({section + ".rle", Agreement::kRle, section, kRleWhy,
                         [=](const std::string& p) { return SaveBitmap(p, bitmap, TRUE); }});
    }
    for (WORD d : kDepths)
    {
        const std::string name = stem + ".d" + std::to_string(d);
        pOut->push_back({name, Agreement::kBytes, "", "",
                         [=](const std::string& p) { return SaveConverted(p, bitmap, d, FALSE); }});
        if (RunLengthDepth(d))
        {
            pOut->push_back(
                {name + ".rle", Agreement::kRle, name, kRleWhy,
                 [=](const std::string& p) { return SaveConverted(p, bitmap, d, TRUE); }});
        }
    }
    for (UINT d : {24u, 32u})
    {
        const OwnedBitmap ddb = MakeDdb(pixels, width, height, d);
        pOut->push_back({stem + ".ddb" + std::to_string(d), Agreement::kBytes, "", "",
                         [=](const std::string& p) { return SaveBitmap(p, ddb, FALSE); }});
    }
}

void AddTestCard(std::vector<Scenario>* pOut)
{
    const std::vector<DWORD> card = zeb::tools::DrawTestCard(kCardWidth, kCardHeight, "SCENES");
    const OwnedBitmap section = MakeTrueColorSection(card, kCardWidth, kCardHeight);
    if (section)
    {
        AddImage(pOut, "card", section, kCardWidth, kCardHeight, 32);
    }
}

// The corpus's good files with 40-byte headers, loaded as sections, their
// scenarios named after the corpus's directory so that two corpora's files
// of one name stay apart.
void AddCorpus(std::vector<Scenario>* pOut, const std::string& corpus)
{
    const std::string tag = std::filesystem::path(corpus).filename().string() + "-";
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(corpus + "/g", ec))
    {
        if (e.path().extension() == ".bmp")
        {
            files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files)
    {
        std::ifstream in(f, std::ios::binary);
        unsigned char head[18] = {};
        in.read(reinterpret_cast<char*>(head), sizeof(head));
        if (!in || head[14] != 40 || head[15] || head[16] || head[17])
        {
            continue;
        }
        const std::string stem = tag + f.stem().string();
        const OwnedBitmap section = Own(static_cast<HBITMAP>(LoadImageA(
            NULL, f.string().c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION)));
        DIBSECTION ds;
        std::memset(&ds, 0, sizeof(ds));
        if (!section || GetObjectA(*section, int(sizeof(ds)), &ds) == 0)
        {
            std::fprintf(stderr, "zebscenes: cannot load %s\n", f.string().c_str());
            continue;
        }
        const int height = ds.dsBm.bmHeight < 0 ? -ds.dsBm.bmHeight : ds.dsBm.bmHeight;
        AddImage(pOut, stem, section, ds.dsBm.bmWidth, height, ds.dsBm.bmBitsPixel);
    }
}

int Write(const std::string& dir, const std::vector<std::string>& corpora)
{
    std::vector<Scenario> scenarios;
    AddTestCard(&scenarios);
    for (const std::string& corpus : corpora)
    {
        AddCorpus(&scenarios, corpus);
    }
    std::ofstream manifest(dir + "/MANIFEST", std::ios::binary);
    for (const Scenario& s : scenarios)
    {
        const std::string path = dir + "/" + s.name + ".bmp";
        SetLastError(0);
        if (!s.write(path))
        {
            const DWORD code = GetLastError();
            std::remove(path.c_str());
            std::ofstream(dir + "/" + s.name + ".failed", std::ios::binary) << code << "\n";
        }
        manifest << s.name << ' ' << AgreementName(s.agreement) << ' '
                 << (s.base.empty() ? "-" : s.base) << ' ' << s.why << '\n';
    }
    return manifest ? 0 : 1;
}

// ------------------------------------------------------------------ compare

struct Outcome
{
    bool written = false;
    std::vector<char> bytes;
    std::string failure; // the last-error code when the run failed
};

Outcome ReadOutcome(const std::string& dir, const std::string& name)
{
    Outcome o;
    std::ifstream bmp(dir + "/" + name + ".bmp", std::ios::binary);
    if (bmp)
    {
        o.written = true;
        o.bytes.assign(std::istreambuf_iterator<char>(bmp), std::istreambuf_iterator<char>());
        return o;
    }
    std::ifstream failed(dir + "/" + name + ".failed");
    std::getline(failed, o.failure);
    if (o.failure.empty())
    {
        o.failure = "neither a file nor a failure";
    }
    return o;
}

// Width, height and every pixel's color of a written file, decoded by
// loading it and capturing it uncompressed; empty when it cannot be read.
std::vector<COLORREF> Decode(const std::string& path)
{
    CDibData file;
    const OwnedBitmap section = Own(file.Load(path.c_str()));
    CDibData plain;
    if (!section || !plain.CreateFromBitmap(section.get(), FALSE))
    {
        return {};
    }
    const BITMAPINFOHEADER& h = *plain.m_pInfo;
    const int width = h.biWidth;
    const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    std::vector<COLORREF> out = {COLORREF(width), COLORREF(height)};
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            out.push_back(plain.GetPixel(x, y));
        }
    }
    return out;
}

struct Side
{
    std::string label;
    std::string dir;
};

std::string StemOf(const std::string& name)
{
    return name.substr(0, name.find('.'));
}

// Whether both runs started the scenario from the same image. A picture
// whose loaded image differs (the platform's LoadImageA made another section
// of the file) is reported once and its scenarios are left out: they would
// show the loader, not the library.
bool SameInput(const Side& a, const Side& b, const std::string& name,
               std::set<std::string>* pDifferent)
{
    const std::string stem = StemOf(name);
    if (pDifferent->count(stem))
    {
        return false;
    }
    const Outcome ia = ReadOutcome(a.dir, stem + ".input");
    const Outcome ib = ReadOutcome(b.dir, stem + ".input");
    if (ia.written && ib.written && ia.bytes == ib.bytes)
    {
        return true;
    }
    pDifferent->insert(stem);
    std::printf("skip %s: the two loaders gave different images of the file\n", stem.c_str());
    return false;
}

// "" when the run-length scenario came out as its algorithm allows on this
// side: a file decoding to the side's own uncompressed scenario, or a
// failure; *pNote tells which.
std::string CheckRle(const Side& side, const std::string& name, const std::string& base,
                     std::string* pNote)
{
    const Outcome o = ReadOutcome(side.dir, name);
    if (!o.written)
    {
        *pNote += " " + side.label + " failed (" + o.failure + ")";
        return "";
    }
    const std::vector<COLORREF> got = Decode(side.dir + "/" + name + ".bmp");
    const std::vector<COLORREF> want = Decode(side.dir + "/" + base + ".bmp");
    if (got.empty() || got != want)
    {
        return side.label + "'s file does not decode to its " + base;
    }
    *pNote += " " + side.label + " wrote it";
    return "";
}

// Where two files of the same pixels differ in their headers, why that may be:
// what GDI's sizing call writes into the header it is given. "" when the
// difference lies elsewhere.
std::string HeaderDifference(const std::vector<char>& a, const std::vector<char>& b)
{
    constexpr size_t kCompression = 14 + 16;
    constexpr size_t kHeaderEnd = 14 + 40;
    if (a.size() < kHeaderEnd || b.size() < kHeaderEnd)
    {
        return "";
    }
    auto field = [&](size_t at) { return std::memcmp(&a[at], &b[at], 4) != 0; };
    if (field(kCompression))
    {
        return "biCompression: GetObjectA reports a 16-bit BI_RGB section either as it was "
               "made or as BI_BITFIELDS with its 5-5-5 masks (one format, written two ways), "
               "or LoadImageA made a BI_RGB section of a bit-field file";
    }
    return "";
}

std::string CheckBytes(const Side& a, const Side& b, const std::string& name, bool pixels,
                       std::string* pNote)
{
    const Outcome oa = ReadOutcome(a.dir, name);
    const Outcome ob = ReadOutcome(b.dir, name);
    if (!oa.written || !ob.written)
    {
        if (!oa.written && !ob.written)
        {
            return "";
        }
        return a.label + (oa.written ? " wrote it" : " failed (" + oa.failure + ")") + ", " +
               b.label + (ob.written ? " wrote it" : " failed (" + ob.failure + ")");
    }
    if (oa.bytes == ob.bytes)
    {
        return "";
    }
    const std::vector<COLORREF> pa = Decode(a.dir + "/" + name + ".bmp");
    const std::vector<COLORREF> pb = Decode(b.dir + "/" + name + ".bmp");
    const bool samePixels = !pa.empty() && pa == pb;
    if (!pixels)
    {
        size_t i = 0;
        while (i < oa.bytes.size() && i < ob.bytes.size() && oa.bytes[i] == ob.bytes[i])
        {
            ++i;
        }
        const std::string why = HeaderDifference(oa.bytes, ob.bytes);
        if (samePixels && !why.empty())
        {
            *pNote = "same pixels, headers differ in " + why;
            return "";
        }
        return "files differ at byte " + std::to_string(i) + " (sizes " +
               std::to_string(oa.bytes.size()) + ", " + std::to_string(ob.bytes.size()) + ")" +
               (samePixels ? ", pixels agree" : ", pixels differ");
    }
    return samePixels ? "" : "decoded pixels differ";
}

int Compare(const Side& a, const Side& b)
{
    std::ifstream ma(a.dir + "/MANIFEST");
    std::ifstream mb(b.dir + "/MANIFEST");
    const std::string ta((std::istreambuf_iterator<char>(ma)), std::istreambuf_iterator<char>());
    const std::string tb((std::istreambuf_iterator<char>(mb)), std::istreambuf_iterator<char>());
    if (ta.empty() || ta != tb)
    {
        std::printf("FAIL the two runs wrote different scenario lists\n");
        return 1;
    }
    std::istringstream lines(ta);
    std::string line;
    int failures = 0;
    int count = 0;
    int inputs = 0;
    std::set<std::string> differentInputs;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string name, agreement, base, why;
        fields >> name >> agreement >> base;
        std::getline(fields, why);
        std::string problem;
        std::string note;
        if (agreement == "rle")
        {
            problem = CheckRle(a, name, base, &note);
            if (problem.empty())
            {
                problem = CheckRle(b, name, base, &note);
            }
        }
        else if (SameInput(a, b, name, &differentInputs))
        {
            problem = CheckBytes(a, b, name, agreement == "pixels", &note);
        }
        else
        {
            continue;
        }
        ++count;
        if (!problem.empty())
        {
            ++failures;
            std::printf("FAIL %s: %s\n", name.c_str(), problem.c_str());
        }
        else if (agreement == "input")
        {
            ++inputs;
        }
        else if (agreement != "bytes")
        {
            std::printf("ok   %s (%s:%s;%s)\n", name.c_str(), agreement.c_str(), why.c_str(),
                        note.c_str());
        }
        else if (!note.empty())
        {
            std::printf("ok   %s (%s)\n", name.c_str(), note.c_str());
        }
    }
    std::printf("%d scenarios, %d disagree; %zu of %d loaded images differ, their scenarios not "
                "compared\n",
                count, failures, differentInputs.size(), inputs + int(differentInputs.size()));
    return failures == 0 ? 0 : 1;
}

int Usage()
{
    std::fputs("Usage: zebscenes write DIR [CORPUS...]\n"
               "       zebscenes compare LABEL_A DIR_A LABEL_B DIR_B\n",
               stderr);
    return 2;
}

} // namespace
} // namespace zeb::scenes

int main(int argc, char** argv)
{
    using namespace zeb::scenes;
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "write" && argc >= 3)
    {
        return Write(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    }
    if (command == "compare" && argc == 6)
    {
        return Compare({argv[2], argv[3]}, {argv[4], argv[5]});
    }
    return Usage();
}
