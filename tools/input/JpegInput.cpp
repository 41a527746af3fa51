// JPEG through libjpeg(-turbo): gray files stay gray, CMYK and YCCK ones are
// brought to RGB here, every other kind libjpeg makes RGB of. The EXIF
// orientation is honoured unless the caller keeps the stored rows. An
// upright gray or colour image is decoded straight into the file's rows,
// libjpeg-turbo writing blue, green, red itself, a batch of rows a call.
//
// libjpeg reports a problem by calling our error_exit, which must not
// return: it longjmps to the buffer in JpegError. Each libjpeg call is
// therefore made from CallLibjpeg, whose frame and the caller's lambda hold
// nothing with a destructor, so the jump skips no C++ cleanup.
#include "Decoders.h"
#include "Orientation.h"

#if ZEB_INPUT_JPEG

#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include <algorithm>
#include <array>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace zeb::input
{
namespace
{

// libjpeg's whole-image buffers (the coefficients of a progressive or
// multi-scan file) are allowed what the image's pixels need, two bytes a
// coefficient of up to four full-size components with their padding, and
// this much besides; it has no backing store to spill more to.
constexpr long kJpegBaseMemory = 16l << 20;
constexpr long kJpegBytesPerPixel = 10;
// APP1, where EXIF lives; a marker holds at most 65533 bytes.
constexpr int kExifMarker = JPEG_APP0 + 1;
constexpr unsigned kMaxMarkerBytes = 0xFFFF;
// Rows asked of libjpeg at a time, the most that one call can give: an
// iMCU row of the most subsampled file (sampling factor 4, 8x8 blocks).
constexpr std::uint32_t kRowsPerRead = 32;

struct JpegError
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void OnError(j_common_ptr cinfo)
{
    auto* error = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->message);
    std::longjmp(error->jump, 1);
}

// libjpeg goes on past the end of a cut file with gray pixels of its own
// and a warning; the peers refuse such a file, and so does this reader.
// Other warnings (extraneous bytes between markers, say) are about files
// that decode whole.
void OnMessage(j_common_ptr cinfo, int level)
{
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
    {
        OnError(cinfo);
    }
}

bool CallLibjpeg(JpegError* error, void (*fn)(void*), void* arg)
{
    if (setjmp(error->jump) != 0)
    {
        return false;
    }
    fn(arg);
    return true;
}

// The decompressor, destroyed with everything libjpeg allocated for it.
class JpegReader
{
  public:
    explicit JpegReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes)
    {
        m_cinfo.err = jpeg_std_error(&m_error.pub);
        m_error.pub.error_exit = &OnError;
        m_error.pub.emit_message = &OnMessage;
        m_ok = CallLibjpeg(
            &m_error,
            [](void* p) {
                auto* self = static_cast<JpegReader*>(p);
                jpeg_create_decompress(&self->m_cinfo);
                self->m_created = true;
                jpeg_mem_src(&self->m_cinfo, self->m_bytes.data(),
                             static_cast<unsigned long>(self->m_bytes.size()));
                jpeg_save_markers(&self->m_cinfo, kExifMarker, kMaxMarkerBytes);
            },
            this);
    }
    ~JpegReader()
    {
        if (m_created)
        {
            jpeg_destroy_decompress(&m_cinfo);
        }
    }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;

    bool Ok() const
    {
        return m_ok;
    }
    jpeg_decompress_struct* Cinfo()
    {
        return &m_cinfo;
    }
    // Runs fn(cinfo); false when libjpeg gave up on the input inside it.
    bool Call(void (*fn)(jpeg_decompress_struct*))
    {
        struct Args
        {
            void (*fn)(jpeg_decompress_struct*);
            jpeg_decompress_struct* cinfo;
        } args{fn, &m_cinfo};
        return CallLibjpeg(
            &m_error,
            [](void* p) {
                auto* a = static_cast<Args*>(p);
                a->fn(a->cinfo);
            },
            &args);
    }
    // Decodes the next rows into rows[0..n), as many as libjpeg gives in
    // one call (at least one); 0 when it gave up.
    std::uint32_t ReadRows(JSAMPROW* rows, std::uint32_t n)
    {
        struct Args
        {
            jpeg_decompress_struct* cinfo;
            JSAMPROW* rows;
            std::uint32_t n;
            std::uint32_t read;
        } args{&m_cinfo, rows, n, 0};
        const bool ok = CallLibjpeg(
            &m_error,
            [](void* p) {
                auto* a = static_cast<Args*>(p);
                a->read = jpeg_read_scanlines(a->cinfo, a->rows, a->n);
                if (a->read == 0)
                {
                    ERREXIT(a->cinfo, JERR_BAD_STATE);
                }
            },
            &args);
        return ok ? args.read : 0;
    }
    std::string Problem() const
    {
        return std::string("bad JPEG data: ") +
               (m_error.message[0] ? m_error.message : "libjpeg refused it");
    }

  private:
    std::span<const std::uint8_t> m_bytes;
    jpeg_decompress_struct m_cinfo = {};
    JpegError m_error;
    bool m_created = false;
    bool m_ok = false;
};

unsigned OrientationOf(jpeg_decompress_struct* cinfo)
{
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next)
    {
        if (m->marker == kExifMarker)
        {
            const unsigned orientation = ExifOrientation({m->data, m->data_length});
            if (orientation != 1)
            {
                return orientation;
            }
        }
    }
    return 1;
}

// CMYK samples as libjpeg gives them, to RGB in place (the row keeps its
// four-byte pixels; RGB takes the first three). Adobe's files store the
// inks inverted, as every reader takes them.
void CmykToRgb(std::uint8_t* row, std::uint32_t width, bool inverted)
{
    for (std::uint32_t x = 0; x < width; ++x, row += 4)
    {
        unsigned ink[4];
        for (int i = 0; i < 4; ++i)
        {
            ink[i] = inverted ? 255u - row[i] : row[i];
        }
        for (int i = 0; i < 3; ++i)
        {
            row[i] = std::uint8_t(((255 - ink[i]) * (255 - ink[3]) + 127) / 255);
        }
    }
}

const char* ColorName(J_COLOR_SPACE space)
{
    switch (space)
    {
    case JCS_GRAYSCALE:
        return "gray";
    case JCS_RGB:
        return "RGB";
    case JCS_YCbCr:
        return "YCbCr";
    case JCS_CMYK:
        return "CMYK";
    case JCS_YCCK:
        return "YCCK";
    default:
        return "colour";
    }
}

std::string Describe(const jpeg_decompress_struct& cinfo, unsigned orientation)
{
    std::string text = std::string("JPEG ") + ColorName(cinfo.jpeg_color_space);
    if (cinfo.progressive_mode)
    {
        text += ", progressive";
    }
    if (cinfo.arith_code)
    {
        text += ", arithmetic-coded";
    }
    if (orientation != 1)
    {
        text += ", EXIF orientation " + std::to_string(orientation);
    }
    return text;
}

// The decoded rows, in the stored orientation, in the plan's channels.
class StoredRows
{
  public:
    StoredRows(JpegReader* reader, bool cmyk, bool inverted)
        : m_reader(reader), m_cmyk(cmyk), m_inverted(inverted)
    {
        const jpeg_decompress_struct* cinfo = reader->Cinfo();
        m_row.resize(std::size_t(cinfo->output_width) * unsigned(cinfo->output_components));
        m_channels = cmyk ? 3u : unsigned(cinfo->output_components);
    }
    // The next row in 3 channels (RGB) or 1 (gray); nullptr when libjpeg
    // gave up.
    const std::uint8_t* Next()
    {
        JSAMPROW row = m_row.data();
        if (m_reader->ReadRows(&row, 1) == 0)
        {
            return nullptr;
        }
        if (m_cmyk)
        {
            const std::uint32_t width = m_reader->Cinfo()->output_width;
            CmykToRgb(m_row.data(), width, m_inverted);
            for (std::uint32_t x = 0; x < width; ++x)
            {
                std::memmove(&m_row[x * 3], &m_row[x * 4], 3);
            }
        }
        return m_row.data();
    }
    unsigned Channels() const
    {
        return m_channels;
    }

  private:
    JpegReader* m_reader;
    bool m_cmyk;
    bool m_inverted;
    unsigned m_channels = 3;
    std::vector<std::uint8_t> m_row;
};

// Whether libjpeg writes the file's rows itself: gray, or colour that it
// stores blue, green, red, and upright.
bool DecodesStraight(bool cmyk, unsigned orientation)
{
#ifdef JCS_EXTENSIONS
    return !cmyk && orientation == 1;
#else
    return false;
#endif
}

J_COLOR_SPACE OutputSpace(bool gray, bool cmyk, bool straight)
{
    if (gray)
    {
        return JCS_GRAYSCALE;
    }
    if (cmyk)
    {
        return JCS_CMYK;
    }
#ifdef JCS_EXTENSIONS
    if (straight)
    {
        return JCS_EXT_BGR;
    }
#endif
    return JCS_RGB;
}

std::string DecodeStraight(const DecodeOptions& options, BmpCanvas& canvas, JpegReader& reader)
{
    const std::uint32_t height = canvas.Shape().height;
    std::array<JSAMPROW, kRowsPerRead> rows;
    for (std::uint32_t y = 0; y < height;)
    {
        const std::uint32_t n = std::min(kRowsPerRead, height - y);
        for (std::uint32_t i = 0; i < n; ++i)
        {
            rows[i] = canvas.Row(y + i);
        }
        const std::uint32_t read = reader.ReadRows(rows.data(), n);
        if (read == 0)
        {
            return reader.Problem();
        }
        y += read;
        ReportRowsFinal(options, canvas, y);
    }
    return "";
}

std::string DecodeUpright(StoredRows& rows, const RowPlan& plan, const DecodeOptions& options,
                          BmpCanvas& canvas, JpegReader& reader)
{
    const BmpShape& shape = canvas.Shape();
    for (std::uint32_t y = 0; y < shape.height; ++y)
    {
        const std::uint8_t* row = rows.Next();
        if (!row)
        {
            return reader.Problem();
        }
        WriteRow(plan, row, shape.width, canvas.Row(y));
        ReportRowsFinal(options, canvas, y + 1);
    }
    return "";
}

// A turned image is whole before its first row is known.
std::string DecodeTurned(StoredRows& rows, unsigned orientation, const RowPlan& plan,
                         const DecodeOptions& options, BmpCanvas& canvas, JpegReader& reader)
{
    const std::uint32_t w = reader.Cinfo()->output_width;
    const std::uint32_t h = reader.Cinfo()->output_height;
    const unsigned n = rows.Channels();
    std::vector<std::uint8_t> stored(std::size_t(w) * h * n);
    for (std::uint32_t y = 0; y < h; ++y)
    {
        const std::uint8_t* row = rows.Next();
        if (!row)
        {
            return reader.Problem();
        }
        std::memcpy(&stored[std::size_t(y) * w * n], row, std::size_t(w) * n);
    }
    const BmpShape& shape = canvas.Shape();
    std::vector<std::uint8_t> turned(std::size_t(shape.width) * n);
    for (std::uint32_t y = 0; y < shape.height; ++y)
    {
        TurnedRow(orientation, stored.data(), w, h, n, y, shape.width, turned.data());
        WriteRow(plan, turned.data(), shape.width, canvas.Row(y));
        ReportRowsFinal(options, canvas, y + 1);
    }
    return "";
}

} // namespace

bool JpegAvailable()
{
    return true;
}

Decoded DecodeJpeg(std::span<const std::uint8_t> bytes, const DecodeOptions& options,
                   const DibAllocator* allocate)
{
    Decoded result;
    JpegReader reader(bytes);
    if (!reader.Ok())
    {
        result.error = reader.Problem();
        return result;
    }
    if (!reader.Call([](jpeg_decompress_struct* c) { jpeg_read_header(c, TRUE); }))
    {
        result.error = reader.Problem();
        return result;
    }
    jpeg_decompress_struct* cinfo = reader.Cinfo();
    const unsigned orientation = options.autoOrient ? OrientationOf(cinfo) : 1;
    result.source = Describe(*cinfo, orientation);
    const bool gray = cinfo->jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    const bool straight = DecodesStraight(cmyk, orientation);
    cinfo->out_color_space = OutputSpace(gray, cmyk, straight);

    const std::uint32_t storedWidth = cinfo->image_width;
    const std::uint32_t storedHeight = cinfo->image_height;
    const bool swap = SwapsSides(orientation);
    const std::uint32_t width = swap ? storedHeight : storedWidth;
    const std::uint32_t height = swap ? storedWidth : storedHeight;
    const RowPlan plan = PlanRows(gray ? Channels::Gray : Channels::Rgb, options.background);
    const BmpShape shape = ShapeFor(plan, width, height, 0);
    result.error = CheckSize(width, height, shape, options, &result);
    if (!result.error.empty())
    {
        return result;
    }
    const std::uint64_t pixels = std::uint64_t(width) * height;
    if (!cinfo->arith_code)
    {
        result.error = CheckInputHolds(pixels, bytes.size(), kMaxHuffmanPixelsPerByte, "JPEG",
                                       storedWidth, storedHeight);
        if (!result.error.empty())
        {
            return result;
        }
    }
    cinfo->mem->max_memory_to_use =
        kJpegBaseMemory + long(std::min<std::uint64_t>(pixels, LONG_MAX / 32)) * kJpegBytesPerPixel;
    if (!reader.Call([](jpeg_decompress_struct* c) { jpeg_start_decompress(c); }))
    {
        result.error = reader.Problem();
        return result;
    }
    std::optional<BmpCanvas> canvas = MakeCanvas(shape, allocate, &result);
    if (!canvas)
    {
        return result;
    }
    WriteFixedColors(plan, canvas->Colors());
    if (straight)
    {
        result.error = DecodeStraight(options, *canvas, reader);
    }
    else
    {
        StoredRows rows(&reader, cmyk, cinfo->saw_Adobe_marker != 0);
        result.error = orientation == 1
                           ? DecodeUpright(rows, plan, options, *canvas, reader)
                           : DecodeTurned(rows, orientation, plan, options, *canvas, reader);
    }
    if (result.error.empty() &&
        !reader.Call([](jpeg_decompress_struct* c) { jpeg_finish_decompress(c); }))
    {
        result.error = reader.Problem();
    }
    if (result.error.empty())
    {
        result.bmp = canvas->Take();
    }
    return result;
}

} // namespace zeb::input

#else // built without libjpeg

namespace zeb::input
{

bool JpegAvailable()
{
    return false;
}

Decoded DecodeJpeg(std::span<const std::uint8_t>, const DecodeOptions&, const DibAllocator*)
{
    return NotBuilt(Format::Jpeg);
}

} // namespace zeb::input

#endif
