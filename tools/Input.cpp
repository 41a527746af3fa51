/*
 * Reads a file or standard input whole and turns it into an image the program can work on.
 * ReadInput fetches the bytes through ReadAll and passes them to ToBmp, which keeps a BMP as it
 * stands unless its alpha must meet a background, and has everything else decoded. The result
 * lands in the caller's Input, as BMP bytes or as a packed DIB in a memory block. Helpers return
 * "" for success and otherwise the reason in words. A RowWatcher follows rows decoded into a
 * block, and must be told of the end before that block is unlocked or freed.
 */
#include "Input.h"
#include "Os.h"
#include "ZebSaveBmp/codec/BmpReader.h"
#include "input/ImageInput.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zeb::tools
{
namespace
{

// bfSize is a DWORD: no .bmp file is longer.
constexpr std::uint64_t kMaxInputBytes = 0xFFFFFFFFull;
constexpr size_t kChunk = 1 << 16;

// Closes the descriptor at the end of its scope only if it was opened here; standard input stays
// open. It cannot be copied, since two owners would close the same number twice.
class Descriptor
{
  public:
    explicit Descriptor(int fd, bool owned) : m_fd(fd), m_owned(owned)
    {
    }
    ~Descriptor()
    {
        if (m_owned && m_fd >= 0)
        {
            close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const
    {
        return m_fd;
    }

  private:
    int m_fd;
    bool m_owned;
};

std::string Num(std::uint64_t n)
{
    return std::to_string(n);
}

// "" when the kind of file can be read as an image, else why not.
std::string CheckKind(const struct stat& st, bool stdinput, int fd)
{
    if (S_ISDIR(st.st_mode))
    {
        return "it is a directory";
    }
    // Asked before the device check, because a terminal is a character device too and would get
    // the less helpful answer.
    if (stdinput && IsTerminal(fd))
    {
        return "standard input is a terminal; give a file or a pipe";
    }
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
    {
        return "it is a device, not a file";
    }
    // Only a regular file tells its length beforehand; for a pipe, ReadStream applies the same
    // limit as the bytes arrive. 4294967295 bytes still pass.
    if (S_ISREG(st.st_mode) && std::uint64_t(st.st_size) > kMaxInputBytes)
    {
        return "it has " + Num(std::uint64_t(st.st_size)) +
               " bytes, more than a .bmp file can hold (4 GiB)";
    }
    return "";
}

// Appends to the vector until read returns 0. Each round grows it by a chunk, reads into the new
// part and trims it to what came, so short reads from a pipe leave no gap.
std::string ReadStream(int fd, std::vector<BYTE>* pBytes)
{
    std::vector<BYTE>& bytes = *pBytes;
    for (;;)
    {
        const size_t have = bytes.size();
        bytes.resize(have + kChunk);
        const ssize_t n = read(fd, bytes.data() + have, kChunk);
        // A signal cut the read short before any data came: the unused chunk is taken off and the
        // read is tried again.
        if (n < 0 && errno == EINTR)
        {
            bytes.resize(have);
            continue;
        }
        if (n < 0)
        {
            const int error = errno;
            bytes.clear();
            return SystemText(error);
        }
        bytes.resize(have + size_t(n));
        if (n == 0)
        {
            return "";
        }
        // Checked after every chunk, so an endless stream is held to at most one chunk over the
        // limit.
        if (bytes.size() > kMaxInputBytes)
        {
            bytes.clear();
            return "it holds more than a .bmp file can (4 GiB)";
        }
    }
}

// Windows opens no directory as a file and says only that access is denied.
std::string WhyUnopened(const std::string& path, int error)
{
    // The error comes in as a parameter because this call may overwrite errno.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    {
        return "it is a directory";
    }
    return SystemText(error);
}

std::string ReadFrom(int fd, bool stdinput, std::vector<BYTE>* pBytes)
{
    struct stat st;
    // Asks about the open descriptor, not the path, so the file checked is the file read.
    if (fstat(fd, &st) != 0)
    {
        return SystemText(errno);
    }
    const std::string wrong = CheckKind(st, stdinput, fd);
    if (!wrong.empty())
    {
        return wrong;
    }
    if (S_ISREG(st.st_mode))
    {
        // ReadStream grows by a whole chunk even for the last read, which finds the end. For
        // 100000 bytes its sizes go 65536, 131072, back to 100000, then 165536: exactly what is
        // reserved, so nothing is reallocated and copied.
        pBytes->reserve(size_t(st.st_size) + kChunk);
    }
    return ReadStream(fd, pBytes);
}

// A movable block for the decoder to write the packed DIB into, zeroed and
// locked until the decoder is done.
class BlockForDecoder
{
  public:
    BYTE* Allocate(size_t cb)
    {
        const HGLOBAL hBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, cb);
        if (!hBlock)
        {
            return nullptr;
        }
        m_block = std::make_unique<zeb::OwnedBlock>(hBlock);
        return m_block->Lock();
    }
    std::unique_ptr<zeb::OwnedBlock> Take()
    {
        // Empty when the decoder never asked for memory or got none; the caller then receives a
        // null pointer.
        if (m_block)
        {
            // The block is movable, so pointers into it hold only while it is locked: decoding and
            // watching must be over by now.
            m_block->Unlock();
        }
        return std::move(m_block);
    }

  private:
    std::unique_ptr<zeb::OwnedBlock> m_block;
};

// Tells the watcher that the decoding is over before the memory of its rows
// can go, however the decoding ends.
class WatchEnd
{
  public:
    explicit WatchEnd(RowWatcher* watcher) : m_watcher(watcher)
    {
    }
    ~WatchEnd()
    {
        Ended(false);
    }
    WatchEnd(const WatchEnd&) = delete;
    WatchEnd& operator=(const WatchEnd&) = delete;

    void Ended(bool complete)
    {
        if (m_watcher)
        {
            // The pointer is cleared before the call, so the watcher hears of the end once. The
            // destructor reports an incomplete decoding only if nobody reported before, as when an
            // exception passes through.
            std::exchange(m_watcher, nullptr)->DecodingEnded(complete);
        }
    }

  private:
    RowWatcher* m_watcher;
};

input::Decoded DecodeAs(const std::vector<BYTE>& bytes, input::DecodeOptions options,
                        Decoding decoding, RowWatcher* watcher, Input* pInput)
{
    if (decoding == Decoding::AsFile)
    {
        // The decoder's own memory holds those rows, and a failure frees it
        // before the decoder returns: they are not watched.
        return input::DecodeToBmp(bytes, options);
    }
    if (watcher)
    {
        options.onRowsFinal = [watcher](const std::uint8_t* dib, std::uint32_t rows) {
            watcher->RowsFinal(dib, rows);
        };
    }
    BlockForDecoder block;
    WatchEnd end(watcher); // ends before the block goes
    input::Decoded decoded =
        input::DecodeToDib(bytes, options, [&block](size_t cb) { return block.Allocate(cb); });
    // Told before Take unlocks the rows the watcher may still be reading.
    end.Ended(decoded.error.empty());
    pInput->dib = block.Take();
    if (!decoded.error.empty())
    {
        pInput->dib.reset();
    }
    return decoded;
}

std::string Decode(std::vector<BYTE>& bytes, const Options& o, Decoding decoding,
                   RowWatcher* watcher, Input* pInput)
{
    // The content decides, not the file name's extension.
    const input::Format format = input::Sniff(bytes);
    if (format == input::Format::Unknown)
    {
        return "not an image this program reads: it is neither BMP, PNG, PNM, JPEG, GIF, TIFF nor "
               "WebP";
    }
    if (!input::CanRead(format))
    {
        return std::string("this build does not read ") + input::FormatName(format) + " files";
    }
    input::DecodeOptions options;
    options.background = o.background;
    options.maxPixels = o.maxPixels;
    options.autoOrient = o.autoOrient;
    input::Decoded decoded = DecodeAs(bytes, options, decoding, watcher, pInput);
    // Comes before the general error, so that running out of memory always gets the same words.
    if (decoded.outOfMemory)
    {
        return kOutOfMemory;
    }
    if (!decoded.error.empty())
    {
        return decoded.error + (decoded.tooManyPixels ? "; --max-pixels N raises the limit" : "");
    }
    std::vector<BYTE>().swap(bytes); // the encoded input is no longer needed
    pInput->bmp = std::move(decoded.bmp);
    pInput->source = decoded.source;
    pInput->alphaDropped = decoded.alphaDropped;
    return "";
}

} // namespace

Status ReadAll(const std::string& path, std::vector<BYTE>* pBytes)
{
    try
    {
        const bool stdinput = path == kStdStream;
        const Descriptor fd(stdinput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC),
                            !stdinput);
        if (fd.Get() < 0)
        {
            return Status::Failure(WhyUnopened(path, errno));
        }
        const std::string unread = ReadFrom(fd.Get(), stdinput, pBytes);
        return unread.empty() ? Status::Ok() : Status::Failure(unread);
    }
    catch (const std::bad_alloc&)
    {
        // Swapping frees the buffer, where clear would keep its capacity; that leaves room to
        // build the message.
        std::vector<BYTE>().swap(*pBytes);
        return Status::Failure(kOutOfMemory);
    }
}

bool LooksLikeBmp(const std::vector<BYTE>& bytes)
{
    // Low byte first: 0x42 and 0x4D, "BM", make 0x4D42.
    return bytes.size() >= 2 && WORD(bytes[0] | bytes[1] << 8) == zeb::bmp::kFileType;
}

// Exactly maxPixels still passes. Headers that cannot be parsed pass as well: there is no size to
// judge, and this check reports nothing else.
std::string CheckPixelLimit(const std::vector<BYTE>& bmp, std::uint64_t maxPixels)
{
    const auto headers = zeb::bmp::ParseHeaders(bmp);
    if (!headers.Ok())
    {
        return "";
    }
    const auto& h = headers.Value().info;
    const std::uint64_t width = h.width < 0 ? 0 : std::uint64_t(h.width);
    // Widened before the sign is turned, as -2147483648 has no positive counterpart in 32 bits.
    // Two 32-bit sides multiply to at most 2 to the 62nd, which fits.
    const std::uint64_t height =
        h.height < 0 ? std::uint64_t(-std::int64_t(h.height)) : std::uint64_t(h.height);
    const std::uint64_t pixels = width * height;
    if (pixels <= maxPixels)
    {
        return "";
    }
    return "the image is " + Num(width) + " x " + Num(height) + " pixels (" + Num(pixels) +
           "), more than the limit of " + Num(maxPixels) + "; --max-pixels N raises it";
}

Status ReadInput(const std::string& path, const Options& o, Input* pInput, RowWatcher* watcher)
{
    std::vector<BYTE> bytes;
    if (Status read = ReadAll(path, &bytes); !read.IsOk())
    {
        return read;
    }
    const std::string undecoded = ToBmp(std::move(bytes), o, pInput, Decoding::AsBlock, watcher);
    return undecoded.empty() ? Status::Ok() : Status::Failure(undecoded);
}

std::string ToBmp(std::vector<BYTE> bytes, const Options& o, Input* pInput, Decoding decoding,
                  RowWatcher* watcher)
{
    // Noted first, since the bytes are moved away or freed further down.
    pInput->cbRead = bytes.size();
    if (bytes.empty())
    {
        return "it is empty";
    }
    if (!LooksLikeBmp(bytes))
    {
        return Decode(bytes, o, decoding, watcher, pInput);
    }
    // A BMP kept as it is never meets the decoder's own limit, so it is checked here.
    const std::string tooMany = CheckPixelLimit(bytes, o.maxPixels);
    if (!tooMany.empty())
    {
        return tooMany;
    }
    if (o.background && input::BmpHasAlpha(bytes))
    {
        return Decode(bytes, o, decoding, watcher, pInput);
    }
    // Must look at the bytes before the next line moves them. On this path nothing is decoded: dib
    // is not set and the watcher is not called.
    pInput->alphaDropped = !o.background && input::BmpAlphaShows(bytes);
    pInput->bmp = std::move(bytes);
    pInput->source = "BMP";
    return "";
}

} // namespace zeb::tools
