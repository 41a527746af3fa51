// USER's LoadImageA for .bmp files: LR_LOADFROMFILE | LR_CREATEDIBSECTION
// only, the file read with POSIX calls and decoded by the .bmp reader into a
// DIB section of the image's own format.
#include "ZebSaveBmp/platform/gdi/LoadImage.h"
#include "ZebSaveBmp/codec/BmpReader.h"
#include "ZebSaveBmp/platform/kernel/Descriptor.h"
#include "ZebSaveBmp/platform/kernel/Errno.h"
#include "ZebSaveBmp/platform/kernel/Kernel.h"
#include "ZebSaveBmp/platform/kernel/ShareTable.h"
#include "ZebSaveBmp/platform/testing.h"
#include "ZebSaveBmp/platform/win32.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using zeb::platform::Descriptor;
using zeb::platform::kernel::ShareEntry;

constexpr UINT kSupportedLoad = LR_LOADFROMFILE | LR_CREATEDIBSECTION;

// 0 when the call is the one this stand-in serves; otherwise the code to
// leave. Nonsense is ERROR_INVALID_PARAMETER; what the platform would do
// but we do not (resources, icons, cursors, scaling, device-dependent
// bitmaps) is ERROR_NOT_SUPPORTED.
DWORD CheckArguments(HINSTANCE hInst, LPCSTR name, UINT type, int cx, int cy, UINT fuLoad)
{
    if (name == nullptr || cx < 0 || cy < 0)
    {
        return ERROR_INVALID_PARAMETER;
    }
    if (type != IMAGE_BITMAP && type != IMAGE_ICON && type != IMAGE_CURSOR)
    {
        return ERROR_INVALID_PARAMETER;
    }
    if (hInst != nullptr && (fuLoad & LR_LOADFROMFILE))
    {
        return ERROR_INVALID_PARAMETER; // a file is not a module's resource
    }
    if (type != IMAGE_BITMAP || fuLoad != kSupportedLoad || cx != 0 || cy != 0)
    {
        return ERROR_NOT_SUPPORTED;
    }
    return 0;
}

// Reads up to `size` bytes at `offset`; fewer when the file is shorter.
DWORD ReadAt(int fd, uint64_t offset, BYTE* data, size_t size, size_t* pRead)
{
    size_t done = 0;
    while (done < size)
    {
        const ssize_t n = pread(fd, data + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n < 0)
        {
            return zeb::platform::WinErrorFromErrno(errno);
        }
        if (n == 0)
        {
            break;
        }
        done += size_t(n);
    }
    *pRead = done;
    return 0;
}

// Opens `path` for reading, which must be a regular file that a 32-bit
// process could hold, sharing it for reading only, as the platform reads an
// image file: a file being written is refused, never read half-made.
// O_NONBLOCK keeps a FIFO from blocking the open; it is refused right after.
DWORD OpenBitmapFile(const char* path, Descriptor& fd, ShareEntry& share, uint64_t* pSize)
{
    fd.Reset(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Get() < 0)
    {
        return zeb::platform::WinErrorFromErrno(errno, path);
    }
    if (const DWORD refused = share.Enter(fd.Get(), GENERIC_READ, FILE_SHARE_READ))
    {
        return refused;
    }
    struct stat st
    {
    };
    if (fstat(fd.Get(), &st) != 0)
    {
        return zeb::platform::WinErrorFromErrno(errno);
    }
    if (!S_ISREG(st.st_mode))
    {
        return ERROR_ACCESS_DENIED; // directories, devices, pipes
    }
    if (uint64_t(st.st_size) > zeb::platform::kernel::kMaxBlockSize)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *pSize = uint64_t(st.st_size);
    return 0;
}

// The header, masks and colour table of the section, as CreateDIBSection
// takes them.
struct SectionInfo
{
    BITMAPINFOHEADER header;
    DWORD tail[256]; // three masks, or the colour table
};

void DescribeSection(const zeb::bmp::Layout& layout, SectionInfo& info)
{
    std::memset(&info, 0, sizeof(info));
    const bool bitFields = layout.encoding == zeb::bmp::Encoding::BitFields;
    BITMAPINFOHEADER& h = info.header;
    h = zeb::bmp::MakeInfoHeader(layout.width, layout.topDown ? -layout.height : layout.height,
                                 layout.bitCount, bitFields ? BI_BITFIELDS : BI_RGB,
                                 bitFields ? 0 : DWORD(layout.palette.size()), layout.cbImage);
    h.biXPelsPerMeter = layout.xPelsPerMeter;
    h.biYPelsPerMeter = layout.yPelsPerMeter;
    if (bitFields)
    {
        std::memcpy(info.tail, layout.masks, 3 * sizeof(DWORD));
        return;
    }
    if (!layout.palette.empty())
    {
        std::memcpy(info.tail, layout.palette.data(), layout.palette.size() * sizeof(RGBQUAD));
    }
}

// Plain and bit-field rows are stored as the section holds them: read
// straight into its memory. A file that shrank since it was parsed no
// longer holds its pixels.
DWORD ReadRows(int fd, const zeb::bmp::Layout& layout, BYTE* bits)
{
    size_t got = 0;
    if (const DWORD error = ReadAt(fd, layout.offPixels, bits, layout.cbPixels, &got))
    {
        return error;
    }
    if (got < layout.cbPixels)
    {
        return ERROR_INVALID_DATA;
    }
    std::memset(bits + got, 0, layout.cbImage - got);
    return 0;
}

// A run-length stream, read whole before the section is made, so that a
// stream that cannot justify its image costs no memory for the image.
struct Stream
{
    std::unique_ptr<BYTE[]> bytes;
    size_t size = 0;

    std::span<const BYTE> Bytes() const
    {
        return std::span<const BYTE>(bytes.get(), size);
    }
};

DWORD ReadStream(int fd, const zeb::bmp::Layout& layout, Stream& stream)
{
    if (!layout.RunLength())
    {
        return 0;
    }
    stream.bytes.reset(new (std::nothrow) BYTE[layout.cbPixels]);
    if (!stream.bytes)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (const DWORD error =
            ReadAt(fd, layout.offPixels, stream.bytes.get(), layout.cbPixels, &stream.size))
    {
        return error;
    }
    if (const auto problem = zeb::bmp::CheckPixels(layout, stream.Bytes()))
    {
        return zeb::platform::gdi::LastErrorOf(problem->why);
    }
    return 0;
}

DWORD FillSection(int fd, const zeb::bmp::Layout& layout, const Stream& stream, BYTE* bits)
{
    if (!layout.RunLength())
    {
        return ReadRows(fd, layout, bits);
    }
    zeb::bmp::DecodePixels(layout, stream.Bytes(), bits);
    return 0;
}

HBITMAP MakeSection(int fd, const zeb::bmp::Layout& layout)
{
    Stream stream;
    if (const DWORD error = ReadStream(fd, layout, stream))
    {
        SetLastError(error);
        return nullptr;
    }
    auto info = std::make_unique<SectionInfo>();
    DescribeSection(layout, *info);
    void* pBits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(info.get()),
                                       DIB_RGB_COLORS, &pBits, nullptr, 0);
    if (section == nullptr)
    {
        return nullptr; // with CreateDIBSection's code
    }
    const DWORD error = pBits ? FillSection(fd, layout, stream, static_cast<BYTE*>(pBits))
                              : ERROR_NOT_ENOUGH_MEMORY;
    if (error)
    {
        DeleteObject(section);
        SetLastError(error);
        return nullptr;
    }
    return section;
}

HANDLE LoadBitmapFile(LPCSTR name)
{
    Descriptor fd;
    ShareEntry share; // leaves before the descriptor closes
    uint64_t cbFile = 0;
    if (const DWORD error = OpenBitmapFile(name, fd, share, &cbFile))
    {
        SetLastError(error);
        return nullptr;
    }
    BYTE head[zeb::bmp::kMaxHeadBytes];
    size_t cbHead = 0;
    if (const DWORD error =
            ReadAt(fd.Get(), 0, head, size_t(std::min<uint64_t>(cbFile, sizeof(head))), &cbHead))
    {
        SetLastError(error);
        return nullptr;
    }
    const zeb::bmp::Result<zeb::bmp::Layout> layout =
        zeb::bmp::ParseHead(std::span<const BYTE>(head, cbHead), cbFile);
    if (!layout)
    {
        SetLastError(zeb::platform::gdi::LastErrorOf(layout.Error().why));
        return nullptr;
    }
    return MakeSection(fd.Get(), layout.Value());
}

} // namespace

extern "C" HANDLE WINAPI LoadImageA(HINSTANCE hInst, LPCSTR name, UINT type, int cx, int cy,
                                    UINT fuLoad)
{
    DWORD error = 0;
    if (zeb::testing::ShouldFail(zeb::testing::Fault::LoadImageA, &error))
    {
        SetLastError(error ? error : ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (const DWORD refused = CheckArguments(hInst, name, type, cx, cy, fuLoad))
    {
        SetLastError(refused);
        return nullptr;
    }
    try
    {
        return LoadBitmapFile(name);
    }
    catch (const std::bad_alloc&)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}
