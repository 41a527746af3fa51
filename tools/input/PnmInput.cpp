// PBM, PGM, PPM (plain and raw) and PAM through libnetpbm, read from memory.
//
// libnetpbm reports every problem by printing it and exiting, unless the
// program gives it a jump buffer; it then longjmps there. Each of its calls is
// therefore made from CallNetpbm, whose frame and the caller's lambda hold
// nothing with a destructor, so the jump skips no C++ cleanup. Its hooks and
// jump buffer are process-wide, so one image is read at a time.
#include "Decoders.h"

#if ZEB_INPUT_PNM

#include <netpbm/pam.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace zeb::input
{
namespace
{

std::mutex g_netpbmLock;
char g_netpbmError[512];

void KeepError(const char* message)
{
    std::snprintf(g_netpbmError, sizeof(g_netpbmError), "%s", message ? message : "");
}

void Silence(const char*)
{
}

void PrepareNetpbm()
{
    static std::once_flag once;
    std::call_once(once, [] { pm_init("zebsavebmp", 0); });
    pm_setusererrormsgfn(&KeepError);
    pm_setusermessagefn(&Silence);
    g_netpbmError[0] = '\0';
}

// Runs fn(arg); false when libnetpbm gave up on the input inside it.
bool CallNetpbm(void (*fn)(void*), void* arg)
{
    jmp_buf jump;
    jmp_buf* previous = nullptr;
    pm_setjmpbufsave(&jump, &previous);
    if (setjmp(jump) != 0)
    {
        pm_setjmpbuf(previous);
        return false;
    }
    fn(arg);
    pm_setjmpbuf(previous);
    return true;
}

std::string NetpbmProblem()
{
    return std::string("bad PNM data: ") +
           (g_netpbmError[0] ? g_netpbmError : "libnetpbm refused the file");
}

struct FileClose
{
    void operator()(FILE* f) const
    {
        std::fclose(f);
    }
};
using MemoryFile = std::unique_ptr<FILE, FileClose>;

struct RowFree
{
    void operator()(tuple* row) const
    {
        pnm_freepamrow(row);
    }
};
using TupleRow = std::unique_ptr<tuple, RowFree>;

bool IsPlain(int format)
{
    return format == PBM_FORMAT || format == PGM_FORMAT || format == PPM_FORMAT;
}

const char* KindName(int format)
{
    switch (PAM_FORMAT_TYPE(format))
    {
    case PBM_TYPE:
        return "PBM";
    case PGM_TYPE:
        return "PGM";
    case PPM_TYPE:
        return "PPM";
    default:
        return "PAM";
    }
}

std::string Describe(const pam& image)
{
    std::string text = KindName(image.format);
    if (image.format == PAM_FORMAT)
    {
        text += std::string(" ") + (image.tuple_type[0] ? image.tuple_type : "(no tuple type)");
    }
    else
    {
        text += IsPlain(image.format) ? " plain" : " raw";
    }
    if (PAM_FORMAT_TYPE(image.format) != PBM_TYPE)
    {
        text += " maxval " + std::to_string(image.maxval);
    }
    return text;
}

struct TupleKind
{
    const char* name;
    Channels channels;
};

constexpr TupleKind kTupleKinds[] = {
    {PAM_PBM_TUPLETYPE, Channels::Bilevel}, {PAM_PBM_ALPHA_TUPLETYPE, Channels::BilevelAlpha},
    {PAM_PGM_TUPLETYPE, Channels::Gray},    {PAM_PGM_ALPHA_TUPLETYPE, Channels::GrayAlpha},
    {PAM_PPM_TUPLETYPE, Channels::Rgb},     {PAM_PPM_ALPHA_TUPLETYPE, Channels::RgbAlpha},
};

// The channels of the image's tuples; a PAM of a tuple type of its own is
// taken by its depth, as netpbm's converters take it.
std::optional<Channels> ChannelsOf(const pam& image)
{
    if (image.depth == 0)
    {
        return std::nullopt;
    }
    std::optional<Channels> channels;
    for (const TupleKind& kind : kTupleKinds)
    {
        if (std::strcmp(image.tuple_type, kind.name) == 0)
        {
            channels = kind.channels;
        }
    }
    if (!channels)
    {
        static constexpr Channels kByDepth[] = {Channels::Gray, Channels::GrayAlpha, Channels::Rgb,
                                                Channels::RgbAlpha};
        channels = kByDepth[std::min<unsigned>(image.depth, 4) - 1];
    }
    if (ChannelCount(*channels) > image.depth)
    {
        return std::nullopt;
    }
    return channels;
}

// The fewest raster bytes that the header's image takes: a byte a bit in
// raw PBM, a byte a sample in every other form (a plain sample needs one
// digit at least).
std::uint64_t LeastRasterBytes(const pam& image)
{
    const std::uint64_t width = std::uint64_t(image.width);
    const std::uint64_t height = std::uint64_t(image.height);
    if (image.format == RPBM_FORMAT)
    {
        return (width + 7) / 8 * height;
    }
    const std::uint64_t sampleBytes = IsPlain(image.format) ? 1 : image.bytes_per_sample;
    return width * height * image.depth * sampleBytes;
}

// The samples of one tuple row to 8-bit channels.
void NormalizeRow(const pam& image, const tuple* row, unsigned channels, std::uint8_t* out)
{
    const sample maxval = image.maxval;
    for (int x = 0; x < image.width; ++x)
    {
        for (unsigned c = 0; c < channels; ++c)
        {
            // Raw samples above maxval are not refused by every reader.
            const sample v = std::min(row[x][c], maxval);
            *out++ = ScaleTo8(std::uint32_t(v), std::uint32_t(maxval));
        }
    }
}

// libnetpbm reads a PAM header line into a buffer of 256 bytes and overlaps
// its own copies on a line of 253 (found by fuzzing libnetpbm 11.01). No
// real header line comes near; longer ones are refused before it sees them.
constexpr std::size_t kMaxPamHeaderLine = 200;

// "" when every line of a PAM header, up to ENDHDR, is one that libnetpbm
// parses safely; comment lines are skipped by it whole.
std::string CheckPamHeader(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 2 || bytes[1] != '7')
    {
        return "";
    }
    static constexpr std::string_view kEnd = "ENDHDR";
    for (std::size_t at = 0; at < bytes.size();)
    {
        const std::uint8_t* first = bytes.data() + at;
        const std::uint8_t* newline =
            static_cast<const std::uint8_t*>(std::memchr(first, '\n', bytes.size() - at));
        const std::size_t length = newline ? std::size_t(newline - first) : bytes.size() - at;
        const std::string_view line(reinterpret_cast<const char*>(first), length);
        if (line.substr(0, kEnd.size()) == kEnd)
        {
            break;
        }
        if (length >= kMaxPamHeaderLine && line[0] != '#')
        {
            return "bad PNM data: a PAM header line of " + std::to_string(length) + " bytes";
        }
        at += length + 1;
    }
    return "";
}

// The part of struct pam that the header fills, up to the tuple type: the
// comments behind it are neither wanted nor allocated. Netpbm's own macro
// for it reaches the member through a null pointer.
constexpr unsigned kPamBytesRead = unsigned(offsetof(pam, tuple_type) + sizeof(pam::tuple_type));

struct ReadInit
{
    FILE* file;
    pam* image;
};

struct AllocRow
{
    const pam* image;
    tuple* row;
};

struct ReadRow
{
    const pam* image;
    tuple* row;
};

Decoded DecodeLocked(std::span<const std::uint8_t> bytes, const DecodeOptions& options,
                     const DibAllocator* allocate)
{
    Decoded result;
    MemoryFile file(fmemopen(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), "rb"));
    if (!file)
    {
        result.error = "cannot read the PNM data from memory";
        return result;
    }
    result.error = CheckPamHeader(bytes);
    if (!result.error.empty())
    {
        return result;
    }
    pam image = {};
    ReadInit init{file.get(), &image};
    if (!CallNetpbm(
            [](void* p) {
                auto* a = static_cast<ReadInit*>(p);
                pnm_readpaminit(a->file, a->image, kPamBytesRead);
            },
            &init))
    {
        result.error = NetpbmProblem();
        return result;
    }
    result.source = Describe(image);
    const std::optional<Channels> channels = ChannelsOf(image);
    if (!channels || image.maxval == 0)
    {
        result.error = "bad PNM data: " + result.source + " with " + std::to_string(image.depth) +
                       (image.depth == 1 ? " plane" : " planes");
        return result;
    }
    const RowPlan plan = PlanRows(*channels, options.background, &result.alphaDropped);
    const BmpShape shape =
        ShapeFor(plan, std::uint32_t(image.width), std::uint32_t(image.height), 0);
    result.error =
        CheckSize(std::uint64_t(image.width), std::uint64_t(image.height), shape, options, &result);
    if (!result.error.empty())
    {
        return result;
    }
    const long headerEnd = std::ftell(file.get());
    if (headerEnd < 0 || LeastRasterBytes(image) > bytes.size() - std::size_t(headerEnd))
    {
        result.error = "bad PNM data: the file ends before the pixels of its " +
                       std::to_string(image.width) + "x" + std::to_string(image.height) + " image";
        return result;
    }

    AllocRow alloc{&image, nullptr};
    if (!CallNetpbm(
            [](void* p) {
                auto* a = static_cast<AllocRow*>(p);
                a->row = pnm_allocpamrow(a->image);
            },
            &alloc))
    {
        result.error = NetpbmProblem();
        result.outOfMemory = true;
        return result;
    }
    TupleRow row(alloc.row);
    std::optional<BmpCanvas> canvas = MakeCanvas(shape, allocate, &result);
    if (!canvas)
    {
        return result;
    }
    WriteFixedColors(plan, canvas->Colors());
    const unsigned count = ChannelCount(*channels);
    std::vector<std::uint8_t> scratch(std::size_t(image.width) * count);
    ReadRow read{&image, row.get()};
    for (int y = 0; y < image.height; ++y)
    {
        if (!CallNetpbm(
                [](void* p) {
                    auto* a = static_cast<ReadRow*>(p);
                    pnm_readpamrow(a->image, a->row);
                },
                &read))
        {
            result.error = NetpbmProblem();
            return result;
        }
        NormalizeRow(image, row.get(), count, scratch.data());
        WriteRow(plan, scratch.data(), std::uint32_t(image.width), canvas->Row(std::uint32_t(y)));
        ReportRowsFinal(options, *canvas, std::uint32_t(y) + 1);
    }
    result.bmp = canvas->Take();
    return result;
}

} // namespace

bool PnmAvailable()
{
    return true;
}

Decoded DecodePnm(std::span<const std::uint8_t> bytes, const DecodeOptions& options,
                  const DibAllocator* allocate)
{
    std::lock_guard<std::mutex> lock(g_netpbmLock);
    PrepareNetpbm();
    return DecodeLocked(bytes, options, allocate);
}

} // namespace zeb::input

#else // built without libnetpbm

namespace zeb::input
{

bool PnmAvailable()
{
    return false;
}

Decoded DecodePnm(std::span<const std::uint8_t>, const DecodeOptions&, const DibAllocator*)
{
    Decoded refused;
    refused.error = "this build does not read PNM files";
    return refused;
}

} // namespace zeb::input

#endif
