// info FILE... [--brief | --json]: what each .bmp file holds, header by
// header, where its parts lie, how its run-length stream decodes, whether
// CDibData::Load takes it, and plainly what is wrong with it when something
// is; or a line a file. Every fact comes from the reader's parse of the file;
// the verdict is the one the other commands give.
#include "Command.h"
#include "Damage.h"
#include "Input.h"
#include "Json.h"
#include "ReadDib.h"
#include "ZebSaveBmp/codec/BmpHeaders.h"
#include "ZebSaveBmp/codec/BmpReader.h"
#include "ZebSaveBmp/codec/RleCodec.h"
#include "ZebSaveBmp/codec/RleRowEncoder.h"
#include "ZebSaveBmp/dib/DibData.h"
#include "input/ImageInput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace zeb::tools
{
namespace
{

// Region offsets are counted from the file's first byte, while a header's own size counts from
// here: a 40-byte header is reported as 14 to 54.
constexpr size_t kDib = zeb::bmp::kFileHeaderSize; // where the DIB starts in the file

using zeb::bmp::Encoding;
using zeb::bmp::InfoHeader;
using zeb::bmp::Layout;
using zeb::rle::DecodeStatus;

// The kinds of runs a stream is made of, up to its end-of-bitmap marker.
struct RunCensus
{
    // End-of-line codes fall into none of these counts.
    uint64_t encoded = 0;
    // The odd runs are part of this count as well, so oddAbsolute is never the larger of the two.
    uint64_t absolute = 0;
    uint64_t oddAbsolute = 0; // absolute runs of an odd number of pixels
    uint64_t deltas = 0;
};

// StreamOf fills this by position, so its braces must change along with the order of these fields.
struct Stream
{
    // All the bytes the layout gives to pixels, those behind the end-of-bitmap marker included;
    // cbConsumed is how far the decoder got in them.
    size_t cbStream = 0;
    size_t cbConsumed = 0;
    DecodeStatus status = DecodeStatus::Complete;
    RunCensus runs;
};

// Everything info tells of a file.
struct Facts
{
    // The facts come in stages, and the printers test them in the same order: a file that was not
    // opened has just its path and `unreadable`, one without known headers adds its size and
    // perhaps a format, and layout, stream and damage are filled after headersKnown is set. A
    // stream is there only when a layout is.
    std::string path;
    bool opened = true;        // false: not read at all, for `unreadable`
    bool headersKnown = false; // else `unreadable` says why there are none
    std::string format;        // the format the bytes are in; "" when none
    std::string source;        // its description, once decoded
    uint64_t cbFile = 0;
    uint64_t cbBmp = 0; // of the .bmp file (the decoding of another format)
    zeb::bmp::Headers headers;
    std::optional<Layout> layout;
    std::string parseProblem; // the reader's refusal, when there is no layout
    std::optional<Stream> stream;
    std::optional<uint64_t> beyondTable; // pixels naming entries past the table
    std::string tooMany;                 // over the pixel limit: pixels not decoded
    std::string loadRefusal;             // "" when CDibData::Load takes it
    std::string unreadable;              // "" when the commands read it
    std::vector<std::string> damage;     // what is wrong, though it is read
};

// Takes unsigned values only: a negative number would wrap to a huge one here, so the signed
// header fields go through std::to_string instead.
std::string Num(uint64_t n)
{
    return std::to_string(n);
}

const char* EncodingName(Encoding e)
{
    switch (e)
    {
    case Encoding::Rows:
        return "rows";
    case Encoding::BitFields:
        return "bit fields";
    case Encoding::Rle8:
        return "BI_RLE8";
    case Encoding::Rle4:
        return "BI_RLE4";
    }
    // With no default label, a compiler can warn of an enumerator left out above; this return
    // serves a value outside the enumeration.
    return "";
}

const char* CompressionOf(const InfoHeader& h)
{
    // OS/2 headers give some compression codes another meaning than Windows ones do (3 is not bit
    // fields there), so any code but BI_RGB gets this general name. The reports that need the
    // exact code print the number beside it.
    return h.os2 && h.compression != BI_RGB ? "OS/2 compression" : CompressionName(h.compression);
}

// The short form, a fixed value for scripts to compare in the JSON report; Ending words the same
// status for the prose.
const char* StatusName(DecodeStatus status)
{
    switch (status)
    {
    case DecodeStatus::Complete:
        return "complete";
    case DecodeStatus::EndedEarly:
        return "ended early";
    case DecodeStatus::RanOffImage:
        return "ran off the image";
    }
    return "";
}

const char* Ending(DecodeStatus status)
{
    // Each phrase completes "the stream ..." in PrintStream, so a new one has to start with a
    // verb.
    switch (status)
    {
    case DecodeStatus::Complete:
        return "reached its end-of-bitmap marker";
    case DecodeStatus::EndedEarly:
        return "ran out before its end-of-bitmap marker; the pixels it never reached are index 0";
    case DecodeStatus::RanOffImage:
        return "ran off the image; decoding stopped there";
    }
    return "";
}

// Readers that stumble over absolute BI_RLE4 runs of odd length.
constexpr char kOddRunsNote[] =
    "absolute runs of odd length in a BI_RLE4 stream are refused or misread by Pillow "
    "(9.4 and later versions until a 2026 fix) and by GDAL; other readers decode them";

// 2, 16 or 256 entries at 1, 4 or 8 bits. Above 8 bits it is 0, as the pixels there are no indexes
// into a table.
uint64_t MaxEntries(const Layout& l)
{
    return l.bitCount <= 8 ? uint64_t(1) << l.bitCount : 0;
}

// ---------------------------------------------------------------- facts

// Bytes an absolute run of n pixels takes, padded to a whole word.
size_t AbsoluteBytes(size_t n, bool b8)
{
    // Four-bit pixels go two to a byte, an odd last one taking a byte of its own. Five pixels need
    // 3 bytes and are padded to 4; at 8 bits they need 5 and are padded to 6.
    const size_t cb = b8 ? n : (n + 1) / 2;
    return (cb + 1) & ~size_t(1);
}

// Walks the stream by its codes without drawing anything. It knows no width or height, so it goes
// on counting up to the marker or the last whole pair, even where the decoder stopped at the edge
// of the image. In BI_RLE4, 03 AA 00 05 12 34 50 00 00 01 gives one encoded run and one absolute
// run of odd length.
RunCensus CountRuns(const BYTE* p, size_t cb, bool b8)
{
    using namespace zeb::rle::detail;
    RunCensus census;
    // A code is two bytes, so a single byte left at the end is not looked at. The skips below may
    // carry i past cb when the stream is cut short; this test then ends the walk before anything
    // is read there.
    for (size_t i = 0; i + 1 < cb;)
    {
        const BYTE count = p[i];
        const BYTE code = p[i + 1];
        i += 2;
        // A nonzero count is an encoded run, and its second byte holds the colour, so the pair is
        // the whole of it.
        if (count != kEscape)
        {
            ++census.encoded;
        }
        else if (code == kEndOfBitmap)
        {
            break;
        }
        else if (code == kDelta)
        {
            ++census.deltas;
            // Two more bytes hold the distance right and the distance down; left in place they
            // would be taken for the next code.
            i += 2;
        }
        else if (code >= kMinAbsolute)
        {
            // The code is itself the number of pixels, which follow as plain data and have to be
            // skipped by their padded length. An end-of-line code reaches none of these branches
            // and needs no skip.
            ++census.absolute;
            census.oddAbsolute += code % 2;
            i += AbsoluteBytes(code, b8);
        }
    }
    return census;
}

// Joins the decoder's result with a count of the runs over the same bytes. The layout must be the
// one parsed from `f`, since its offset and length are used on that buffer as they are.
Stream StreamOf(const Layout& l, const std::vector<BYTE>& f, const zeb::rle::DecodeResult& r)
{
    const bool b8 = l.encoding == Encoding::Rle8;
    return {l.cbPixels, r.cbConsumed, r.status, CountRuns(f.data() + l.offPixels, l.cbPixels, b8)};
}

// Fills in all that lies behind the headers. A step that fails leaves its reason in `facts` and
// most of the others still run, so that a file the commands refuse is told as fully as it can be.
void Inspect(Input& input, const Options& o, Facts& facts)
{
    const std::vector<BYTE>& bmp = input.bmp;
    const auto parsed = zeb::bmp::Parse(bmp);
    if (parsed.Ok())
    {
        facts.layout = parsed.Value();
    }
    else
    {
        // No return here: the pixel limit and ReadDib still have their say on a file without a
        // layout, and the report gives this message in the layout's place.
        facts.parseProblem = parsed.Error().message;
    }
    // Has to come before FindDamage and ReadDib, which work on the pixels; above the limit the
    // layout found so far is still reported.
    facts.tooMany = CheckPixelLimit(bmp, o.maxPixels);
    if (!facts.tooMany.empty())
    {
        facts.unreadable = facts.tooMany;
        return;
    }
    // The damage the commands refuse, in their words.
    Damage damage;
    // Without a layout there is nowhere to look for damage, and `damage` stays as constructed,
    // with no stream to describe below.
    if (facts.layout)
    {
        damage = FindDamage(*facts.layout, bmp);
    }
    if (damage.stream)
    {
        facts.stream = StreamOf(*facts.layout, bmp, *damage.stream);
    }
    facts.beyondTable = damage.beyondTable;
    facts.damage = damage.found;
    // The image itself is dropped at the end of this function; what counts is whether ReadDib
    // succeeds and what it notes in `stored`.
    CDibData dib;
    StoredFormat stored;
    const Status held = ReadDib(input, dib, &stored);
    facts.loadRefusal = stored.loadRefusal;
    // As the commands do, the damage is refused before the image is read.
    const Status refused = o.acceptDamage ? Status::Ok() : Refusal(damage);
    // Damage takes precedence over a failure of ReadDib, in the order of Job::Read and
    // Job::ReadImage, so that the reason given here is the one another command would give. With
    // damage accepted, ReadDib alone decides.
    facts.unreadable = (refused.IsOk() ? held : refused).Message();
}

// ---------------------------------------------------------------- prose

void Field(const char* name, const std::string& value)
{
    // Names are padded to 16 columns so that the values line up; a longer name would push its
    // value to the right.
    std::printf("  %-16s %s\n", name, value.c_str());
}

std::string Hex(DWORD v)
{
    char text[16];
    // Eight digits and the terminator fit well within the buffer. The cast matches %X, as DWORD is
    // an unsigned long on Windows.
    std::snprintf(text, sizeof(text), "%08X", unsigned(v));
    return text;
}

// The second number is the first offset past the region: 1024 bytes at 54 read "54 to 1078 (1024
// bytes)", and a region right behind it starts at 1078.
std::string Span(size_t offset, size_t bytes)
{
    return Num(offset) + " to " + Num(offset + bytes) + " (" + Num(bytes) + " bytes)";
}

void PrintFileHeader(const Facts& facts)
{
    const BITMAPFILEHEADER& fh = facts.headers.file;
    std::printf("File header (14 bytes)\n");
    Field("bfType", "\"BM\"");
    // Compared with the length of the .bmp form, not of the file on disk, which differ when the
    // input was decoded from another format.
    Field("bfSize", Num(fh.bfSize) + (fh.bfSize == facts.cbBmp
                                          ? " (the file's length)"
                                          : " (the file has " + Num(facts.cbBmp) + " bytes)"));
    Field("bfOffBits", Num(fh.bfOffBits));
}

void PrintDibHeader(const InfoHeader& h)
{
    std::printf("DIB header (%u bytes, %s)\n", unsigned(h.size),
                zeb::bmp::HeaderVersionName(h.size));
    // The 12-byte core header ends after these four fields, so the rest is not printed for it.
    if (h.size == sizeof(BITMAPCOREHEADER))
    {
        // The core header stores its sizes as unsigned 16-bit numbers, so they cannot be negative
        // and may go through Num.
        Field("bcWidth", Num(uint64_t(h.width)));
        Field("bcHeight", Num(uint64_t(h.height)));
        Field("bcPlanes", Num(h.planes));
        Field("bcBitCount", Num(h.bitCount));
        return;
    }
    Field("biWidth", std::to_string(h.width));
    // The sign of the height gives the row order: -480 is 480 rows stored from the top, and the
    // number is printed with its sign.
    Field("biHeight", std::to_string(h.height) + (h.height < 0 ? " (top-down)" : " (bottom-up)"));
    Field("biPlanes", Num(h.planes));
    Field("biBitCount", Num(h.bitCount));
    Field("biCompression", std::string(CompressionOf(h)) + " (" + Num(h.compression) + ")");
    Field("biSizeImage", Num(h.sizeImage));
    Field("biXPelsPerMeter", std::to_string(h.xPelsPerMeter));
    Field("biYPelsPerMeter", std::to_string(h.yPelsPerMeter));
    Field("biClrUsed", Num(h.clrUsed));
    Field("biClrImportant", Num(h.clrImportant));
    // These are the masks as the header holds them; the ones the layout settled on are printed by
    // PrintLayout as "masks in use".
    if (h.masksHeld >= 3)
    {
        Field("masks",
              "red " + Hex(h.masks[0]) + " green " + Hex(h.masks[1]) + " blue " + Hex(h.masks[2]));
    }
}

void PrintLayout(const Layout& l)
{
    std::printf("Layout (offsets in the file)\n");
    Field("header", Span(kDib, l.headerSize));
    // Reported when the masks take up bytes of their own in the layout.
    if (l.cbMasks != 0)
    {
        Field("channel masks", Span(l.offMasks, l.cbMasks));
    }
    if (l.encoding == Encoding::BitFields)
    {
        Field("masks in use", "red " + Hex(l.masks[0]) + " green " + Hex(l.masks[1]) + " blue " +
                                  Hex(l.masks[2]) + " alpha " + Hex(l.masks[3]));
    }
    if (!l.palette.empty())
    {
        Field("color table", Span(l.offColors, l.cbColors));
    }
    Field("pixels", Span(l.offPixels, l.cbPixels) +
                        (l.offBitsUsed ? ", where bfOffBits says" : ", behind the table"));
    Field("row stride", Num(l.cbStride) + " bytes, " + Num(l.cbImage) + " bytes of rows");
    if (l.bitCount <= 8)
    {
        std::printf("Palette: %zu of %u entries\n", l.palette.size(), unsigned(MaxEntries(l)));
    }
    else
    {
        std::printf("Palette: none\n");
    }
}

void PrintStream(const Layout& l, const Stream& s)
{
    std::printf("Run-length stream (%s)\n", EncodingName(l.encoding));
    // Whole percent, rounded down: a 500-byte stream for 2048 bytes of rows is 24%. The test keeps
    // an image with no row bytes from dividing by zero.
    Field("length", Num(s.cbStream) + " bytes, " +
                        Num(l.cbImage ? s.cbStream * 100 / l.cbImage : 0) + "% of the plain rows");
    Field("decoded", Num(s.cbConsumed) + " bytes read; the stream " + Ending(s.status));
    // Both counts are unsigned, so this relies on the decoder never reporting more bytes consumed
    // than the stream has.
    Field("after the end", Num(s.cbStream - s.cbConsumed) + " bytes unread");
    Field("runs", Num(s.runs.encoded) + " encoded, " + Num(s.runs.absolute) + " absolute (" +
                      Num(s.runs.oddAbsolute) + " of odd length), " + Num(s.runs.deltas) +
                      " deltas");
    // Kept to BI_RLE4, the encoding that the note speaks of.
    if (l.encoding == Encoding::Rle4 && s.runs.oddAbsolute != 0)
    {
        std::printf("Note: %s\n", kOddRunsNote);
    }
}

// Needs headersKnown, which PrintProseOf tests first. Layout, stream and damage are each printed
// where Inspect found them, and the verdict closes the report in every case.
void PrintProse(const Facts& facts)
{
    std::printf("%s: %llu bytes", Shown(facts.path).c_str(),
                static_cast<unsigned long long>(facts.cbFile));
    if (facts.source != "BMP")
    {
        std::printf(", %s, read as a .bmp file of %llu bytes", facts.source.c_str(),
                    static_cast<unsigned long long>(facts.cbBmp));
    }
    std::printf("\n");
    PrintFileHeader(facts);
    PrintDibHeader(facts.headers.info);
    if (facts.layout)
    {
        PrintLayout(*facts.layout);
    }
    if (facts.stream)
    {
        // The layout can be dereferenced without a test, because Inspect sets a stream only when
        // it has one.
        PrintStream(*facts.layout, *facts.stream);
    }
    for (const std::string& d : facts.damage)
    {
        std::printf("Damage: %s\n", d.c_str());
    }
    // Over the pixel limit Inspect returned before trying to load, so an empty loadRefusal would
    // wrongly read as "takes it".
    if (facts.tooMany.empty())
    {
        std::printf("CDibData::Load: %s\n", facts.loadRefusal.empty()
                                                ? "takes it"
                                                : ("refuses it: " + facts.loadRefusal).c_str());
    }
    // The string joined here is a temporary that lives until printf returns, so its c_str() may be
    // passed but not kept.
    std::printf("Verdict: %s\n", facts.unreadable.empty()
                                     ? "read by every command"
                                     : ("refused: " + facts.unreadable).c_str());
}

// ---------------------------------------------------------------- JSON

void Region(JsonWriter& j, const char* key, size_t offset, size_t bytes)
{
    j.Begin(key).Number("offset", int64_t(offset)).Number("bytes", int64_t(bytes)).End();
}

// At most four masks, as there are four names, in the order red, green, blue, alpha. The values
// are plain numbers here, where the prose shows them in hexadecimal.
void Masks(JsonWriter& j, const char* key, const DWORD* masks, unsigned n)
{
    const char* names[] = {"red", "green", "blue", "alpha"};
    j.Begin(key);
    for (unsigned i = 0; i < n; ++i)
    {
        j.Number(names[i], masks[i]);
    }
    j.End();
}

void JsonHeaders(JsonWriter& j, const Facts& facts)
{
    const BITMAPFILEHEADER& fh = facts.headers.file;
    j.Begin("fileHeader")
        .String("bfType", "BM")
        .Number("bfSize", fh.bfSize)
        .Number("bfOffBits", fh.bfOffBits)
        .End();
    const InfoHeader& h = facts.headers.info;
    // Every header version gets the same keys, the 12-byte one included, unlike the prose, which
    // stops after the four fields such a header has.
    j.Begin("dibHeader")
        .Number("size", h.size)
        .String("version", zeb::bmp::HeaderVersionName(h.size))
        .Number("width", h.width)
        .Number("height", h.height)
        .Bool("topDown", h.height < 0)
        .Number("planes", h.planes)
        .Number("bitCount", h.bitCount)
        .Number("compression", h.compression)
        .String("compressionName", CompressionOf(h))
        .Number("sizeImage", h.sizeImage)
        .Number("xPelsPerMeter", h.xPelsPerMeter)
        .Number("yPelsPerMeter", h.yPelsPerMeter)
        .Number("clrUsed", h.clrUsed)
        .Number("clrImportant", h.clrImportant);
    if (h.masksHeld >= 3)
    {
        // Passes on as many masks as the header holds, so alpha appears when there is a fourth.
        Masks(j, "masks", h.masks, h.masksHeld);
    }
    j.End();
}

void JsonLayout(JsonWriter& j, const Layout& l)
{
    j.Begin("layout").String("encoding", EncodingName(l.encoding));
    Region(j, "header", kDib, l.headerSize);
    if (l.cbMasks != 0)
    {
        Region(j, "channelMasks", l.offMasks, l.cbMasks);
    }
    if (l.encoding == Encoding::BitFields)
    {
        Masks(j, "masksInUse", l.masks, 4);
    }
    if (!l.palette.empty())
    {
        Region(j, "colorTable", l.offColors, l.cbColors);
    }
    Region(j, "pixels", l.offPixels, l.cbPixels);
    j.Bool("pixelsWhereBfOffBitsSays", l.offBitsUsed)
        .Number("rowStride", l.cbStride)
        .Number("imageBytes", l.cbImage)
        .End();
    // An object beside "layout", not inside it, and present at every depth: above 8 bits
    // maxEntries is 0.
    j.Begin("palette")
        .Number("entries", int64_t(l.palette.size()))
        .Number("maxEntries", int64_t(MaxEntries(l)))
        .End();
}

// Gives the two lengths in place of the prose's percentage, so that a script can work out its own
// ratio.
void JsonStream(JsonWriter& j, const Layout& l, const Stream& s)
{
    j.Begin("stream")
        .Number("bytes", int64_t(s.cbStream))
        .Number("plainRowBytes", l.cbImage)
        .Number("bytesDecoded", int64_t(s.cbConsumed))
        .Number("bytesAfterEnd", int64_t(s.cbStream - s.cbConsumed))
        .String("ending", StatusName(s.status))
        .Number("encodedRuns", int64_t(s.runs.encoded))
        .Number("absoluteRuns", int64_t(s.runs.absolute))
        .Number("oddAbsoluteRuns", int64_t(s.runs.oddAbsolute))
        .Number("deltas", int64_t(s.runs.deltas))
        .End();
}

// A file with no headers to tell: its name, its size where it was read, and
// why.
std::string ShortJsonOf(const Facts& facts)
{
    JsonWriter j;
    j.Begin().String("file", Shown(facts.path));
    if (facts.opened)
    {
        j.Number("bytes", int64_t(facts.cbFile));
    }
    // An unopened file gets the prefix because its reason is that of the reading; for an opened
    // one the reason already tells what is wrong with the contents.
    j.Bool("readable", false)
        .String("problem", facts.opened ? facts.unreadable : "cannot read: " + facts.unreadable)
        .End();
    return j.Text();
}

// Some keys depend on what was found: "layout" or else "layoutProblem", "stream",
// "pixelsBeyondTable", "loadTakesIt". The keys "file" and "readable" are in both this form and the
// short one, so a script can rely on them.
std::string JsonOf(const Facts& facts)
{
    if (!facts.headersKnown)
    {
        return ShortJsonOf(facts);
    }
    JsonWriter j;
    j.Begin()
        .String("file", Shown(facts.path))
        .Number("bytes", int64_t(facts.cbFile))
        .String("format", facts.source);
    JsonHeaders(j, facts);
    if (facts.layout)
    {
        JsonLayout(j, *facts.layout);
    }
    else
    {
        j.String("layoutProblem", facts.parseProblem);
    }
    if (facts.stream)
    {
        JsonStream(j, *facts.layout, *facts.stream);
    }
    if (facts.beyondTable)
    {
        j.Number("pixelsBeyondTable", int64_t(*facts.beyondTable));
    }
    // Written even when there is no damage, as an empty array.
    j.BeginArray("damage");
    for (const std::string& d : facts.damage)
    {
        // Elements of an array have no key, hence the null.
        j.String(nullptr, d);
    }
    j.EndArray();
    if (facts.tooMany.empty())
    {
        j.Bool("loadTakesIt", facts.loadRefusal.empty());
        if (!facts.loadRefusal.empty())
        {
            j.String("loadRefusal", facts.loadRefusal);
        }
    }
    j.Bool("readable", facts.unreadable.empty());
    if (!facts.unreadable.empty())
    {
        j.String("problem", facts.unreadable);
    }
    j.End();
    return j.Text();
}

// ---------------------------------------------------------------- brief

// What stands for a fact the file does not tell.
constexpr char kUnknown[] = "-";

std::string Word(std::string text)
{
    // A brief line is split at its spaces, so a name of two words has to become one: "OS/2
    // compression" turns into "OS/2-compression".
    std::replace(text.begin(), text.end(), ' ', '-');
    return text;
}

// The header's version in a word, short, and its size: "INFO/40", "V5/124",
// "CORE/12", "OS2/64".
std::string BriefHeader(DWORD size)
{
    std::string name = zeb::bmp::HeaderVersionName(size);
    // Cuts the name at its first comma or space; without either, find_first_of gives npos and the
    // whole name stays.
    name = name.substr(0, name.find_first_of(", "));
    // Each part is removed once at most, wherever it stands: "BITMAPV5HEADER" becomes "V5". The
    // slash goes too, so that the one added below is the only one in the word.
    for (const char* part : {"BITMAP", "HEADER", "/"})
    {
        if (const size_t at = name.find(part); at != std::string::npos)
        {
            name.erase(at, std::strlen(part));
        }
    }
    return name + "/" + Num(size);
}

// "ok", or what keeps it from being: "damaged (WHY)", "refused (WHY)",
// "unreadable (WHY)".
std::string BriefState(const Facts& facts)
{
    // Has to be tested first, since an unopened file also has its reason in `unreadable` and would
    // otherwise be called refused.
    if (!facts.opened)
    {
        return "unreadable (" + facts.unreadable + ")";
    }
    if (!facts.unreadable.empty())
    {
        return "refused (" + facts.unreadable + ")";
    }
    // Damage that reaches this point did not stop the file from being read, as with
    // --accept-damage; damage that did was reported above as the refusal.
    if (facts.damage.empty())
    {
        return "ok";
    }
    std::string why;
    for (const std::string& d : facts.damage)
    {
        why += (why.empty() ? "" : "; ") + d;
    }
    return "damaged (" + why + ")";
}

// NAME FORMAT HEADER/SIZE WIDTHxHEIGHT BITS-bit COMPRESSION COLORSc BYTESB
// STATE, as identify lists images: the name as given, then words without
// spaces, "-" for those the file does not tell.
void PrintBrief(const Facts& facts)
{
    std::vector<std::string> words = {facts.path, facts.format.empty() ? kUnknown : facts.format};
    if (facts.headersKnown)
    {
        // Headers decoded from another format are not the file's: its size
        // and depth are those of the image the commands read.
        const bool bmp = facts.source == "BMP";
        const InfoHeader& h = facts.headers.info;
        // Widened so that the lowest 32-bit height, -2147483648, can be negated below without
        // overflow.
        const int64_t height = h.height;
        words.push_back(bmp ? BriefHeader(h.size) : kUnknown);
        words.push_back(std::to_string(h.width) + "x" +
                        std::to_string(height < 0 ? -height : height));
        words.push_back(Num(h.bitCount) + "-bit");
        words.push_back(bmp ? Word(CompressionOf(h)) : kUnknown);
    }
    else
    {
        // Stands for the four words pushed in the other branch: header, size, depth and
        // compression. The counts must agree, or the later words shift to other columns.
        words.insert(words.end(), 4, kUnknown);
    }
    // Needs a layout, not just headers: a file whose layout was refused has its size and depth
    // told but "-" here.
    words.push_back(facts.layout ? Num(facts.layout->palette.size()) + "c" : kUnknown);
    words.push_back(facts.opened ? Num(facts.cbFile) + "B" : kUnknown);
    // Comes last because its reason may hold spaces; words put after it could not be found by
    // counting.
    words.push_back(BriefState(facts));
    std::string line;
    for (const std::string& w : words)
    {
        line += (line.empty() ? "" : " ") + w;
    }
    std::printf("%s\n", line.c_str());
}

// ---------------------------------------------------------------- files

// The words a file is refused in: "PATH: WHY".
Status Refused(const Facts& facts)
{
    return Status::Failure(facts.unreadable).About(Shown(facts.path));
}

// What info finds of the file at `path`: ok, or the failure the other
// commands have with it.
Status Examine(const Job& job, const std::string& path, Facts& facts)
{
    const Options& o = job.options;
    // Set before anything can fail, as every form of the report names the file.
    facts.path = path;
    std::vector<BYTE> bytes;
    if (const Status read = ReadAll(path, &bytes); !read.IsOk())
    {
        facts.opened = false;
        facts.unreadable = read.Message();
        return job.NotRead(read, path);
    }
    // Size and format are taken now because the bytes are moved away below, into input.bmp or into
    // ToBmp.
    facts.cbFile = bytes.size();
    if (const input::Format format = input::Sniff(bytes); format != input::Format::Unknown)
    {
        facts.format = input::FormatName(format);
    }
    Input input;
    // The printers compare the source with this exact text to tell a real .bmp file from one
    // decoded from another format.
    input.source = "BMP";
    if (LooksLikeBmp(bytes))
    {
        input.bmp = std::move(bytes);
    }
    else if (std::string undecoded = ToBmp(std::move(bytes), o, &input, Decoding::AsFile);
             !undecoded.empty())
    {
        facts.unreadable = std::move(undecoded);
        return Refused(facts);
    }
    facts.source = input.source;
    facts.cbBmp = input.bmp.size();
    const auto headers = zeb::bmp::ParseHeaders(input.bmp);
    if (!headers.Ok())
    {
        // Bytes that pass for a BMP may still have headers that do not parse; such a file is told
        // by its size and this reason.
        facts.unreadable = headers.Error().message;
        return Refused(facts);
    }
    facts.headers = headers.Value();
    facts.headersKnown = true;
    Inspect(input, o, facts);
    // The status follows from the same text that the report prints as its verdict, so the two
    // cannot disagree.
    return facts.unreadable.empty() ? Status::Ok() : Refused(facts);
}

// The full report of one file among several, under its name as head gives
// it; a file that was not read has its reason there as well as on stderr.
void PrintProseOf(const Facts& facts, size_t index, size_t count)
{
    if (count > 1)
    {
        // A blank line parts each report from the one before it, so the first heading goes
        // without.
        std::printf("%s==> %s <==\n", index == 0 ? "" : "\n", Shown(facts.path).c_str());
    }
    if (facts.headersKnown)
    {
        PrintProse(facts);
    }
    else if (facts.opened)
    {
        std::printf("%s: %llu bytes\n", Shown(facts.path).c_str(),
                    static_cast<unsigned long long>(facts.cbFile));
    }
    else if (count > 1)
    {
        std::printf("Verdict: cannot read: %s\n", facts.unreadable.c_str());
    }
}

// Of one file its object; of several an array of theirs, an object a line.
// A file that was not read alone has nothing to tell beyond stderr's words.
void PrintJsonOf(const Facts& facts, size_t index, size_t count)
{
    if (count == 1)
    {
        // A single unopened file leaves standard output empty, while among several it still gets
        // an object, so that the array has one for every path.
        if (facts.opened)
        {
            std::printf("%s\n", JsonOf(facts).c_str());
        }
        return;
    }
    // Relies on one call for each index in turn: the first opens the array, the later ones put a
    // comma before their object, and the last closes it. Leaving a file out would break the JSON.
    std::printf("%s%s%s", index == 0 ? "[\n" : ",\n", JsonOf(facts).c_str(),
                index + 1 == count ? "\n]\n" : "");
}

// The word order and the sample line under --brief describe what PrintBrief writes and have to
// change with it.
constexpr char kInfoHelp[] =
    "Usage: zebsavebmp info FILE... [--brief | --json]\n"
    "\n"
    "Tells what each FILE holds, header by header, where its parts lie, how its\n"
    "run-length stream decodes, and what is wrong with it if anything; of many\n"
    "files each report follows a line \"==> FILE <==\". Every file is told; the\n"
    "exit status is 1 if any cannot be read or is one that the other commands\n"
    "refuse: a damaged file is still told in full, and counts as refused unless\n"
    "--accept-damage. The headers of images above the pixel limit are still\n"
    "told. FILE may be - for standard input, once.\n"
    "  --brief        one line a file, its words apart by a space:\n"
    "                   FILE FORMAT HEADER/SIZE WIDTHxHEIGHT BITS-bit COMPRESSION\n"
    "                   COLORSc BYTESB STATE\n"
    "                 as in: a.bmp BMP INFO/40 64x32 8-bit BI_RLE8 256c 2134B ok\n"
    "                 FILE as given, - for a word the file does not tell; STATE\n"
    "                 is ok, or damaged, refused or unreadable with the reason in\n"
    "                 parentheses. Not with --json.\n"
    "  --json         the same as one JSON object, for scripts; of many files a\n"
    "                 JSON array of them, in the order given\n";

Status CheckInfo(const Options& o)
{
    if (o.paths.empty())
    {
        return Status::Usage("info needs a file");
    }
    // Standard input can be read through just once; a second "-" would find it at its end.
    if (std::count(o.paths.begin(), o.paths.end(), kStdStream) > 1)
    {
        return Status::Usage("info reads standard input once: give - once");
    }
    if (o.brief && o.json)
    {
        return Status::Usage("--brief and --json are two forms of the report: give one");
    }
    return Status::Ok();
}

// Takes the files one by one, and a failure does not end the loop. The JSON array needs this too,
// as its closing bracket comes with the last file.
Status RunInfo(Job& job)
{
    const Options& o = job.options;
    const size_t count = o.paths.size();
    bool refused = false;
    for (size_t i = 0; i < count; ++i)
    {
        // New for each file, so that no layout or damage is carried over from the one before.
        Facts facts;
        const Status status = Examine(job, o.paths[i], facts);
        if (o.brief)
        {
            PrintBrief(facts);
        }
        else if (o.json)
        {
            PrintJsonOf(facts, i, count);
        }
        else
        {
            PrintProseOf(facts, i, count);
        }
        // The report before its complaint, and every file's complaint as it
        // comes: the next file is told all the same.
        std::fflush(stdout);
        if (!status.IsOk())
        {
            // Called to tell the complaint; the exit code it returns is left unused, because
            // `refused` carries the failure to the end of the loop.
            ExitWith(status, job.options.command);
            refused = true;
        }
    }
    // Each failure has been told in the loop, so the frame gets a status for words already given
    // instead of one more message.
    return refused ? Status::Told() : Status::Ok();
}

} // namespace

// Being marked as a reader lets Command::Takes accept the options meant for readers, besides the
// two listed here. The command has no output of its own, so the frame runs it with a Job that
// holds a null Output.
const Command kInfoCommand = {
    .name = "info",
    .synopsis = "FILE... [--brief | --json]\n",
    .summary = "tell what each FILE holds, and what is wrong with it if anything\n",
    .help = kInfoHelp,
    .reads = true,
    .options =
        {
            kOptJson,
            kOptBrief,
        },
    .check = CheckInfo,
    .run = RunInfo,
};

} // namespace zeb::tools
