// USER's LoadImageA for .bmp files: LR_LOADFROMFILE | LR_CREATEDIBSECTION
// only, the file read with POSIX calls and decoded by the .bmp reader into a
// DIB section of the image's own format.
#include "ZebSaveBmp/platform/gdi/BmpReader.h"
#include "ZebSaveBmp/platform/kernel/Errno.h"
#include "ZebSaveBmp/platform/kernel/Kernel.h"
#include "ZebSaveBmp/platform/testing.h"
#include "ZebSaveBmp/platform/win32.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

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

class Descriptor
{
  public:
    explicit Descriptor(int fd) : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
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
};

struct FileBytes
{
    std::unique_ptr<BYTE[]> data;
    size_t size = 0;

    std::span<const BYTE> Span() const
    {
        return {data.get(), size};
    }
};

// Reads up to `size` bytes; fewer when the file shrank meanwhile.
DWORD ReadAll(int fd, BYTE* data, size_t size, size_t* pRead)
{
    size_t done = 0;
    while (done < size)
    {
        const ssize_t n = read(fd, data + done, size - done);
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

// The whole file at `path`, which must be a regular file that a 32-bit
// process could hold. O_NONBLOCK keeps a FIFO from blocking the open; it is
// refused right after.
DWORD ReadWholeFile(const char* path, FileBytes& out)
{
    const Descriptor fd(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Get() < 0)
    {
        return zeb::platform::WinErrorFromErrno(errno, path);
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
    const size_t size = size_t(st.st_size);
    out.data.reset(new (std::nothrow) BYTE[size ? size : 1]);
    if (!out.data)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return ReadAll(fd.Get(), out.data.get(), size, &out.size);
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
    BITMAPINFOHEADER& h = info.header;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = layout.width;
    h.biHeight = layout.topDown ? -layout.height : layout.height;
    h.biPlanes = 1;
    h.biBitCount = layout.bitCount;
    h.biSizeImage = layout.cbImage;
    h.biXPelsPerMeter = layout.xPelsPerMeter;
    h.biYPelsPerMeter = layout.yPelsPerMeter;
    if (layout.encoding == zeb::bmp::Encoding::BitFields)
    {
        h.biCompression = BI_BITFIELDS;
        std::memcpy(info.tail, layout.masks, 3 * sizeof(DWORD));
        return;
    }
    h.biCompression = BI_RGB;
    h.biClrUsed = DWORD(layout.palette.size());
    std::memcpy(info.tail, layout.palette.data(), layout.palette.size() * sizeof(RGBQUAD));
}

HBITMAP MakeSection(const zeb::bmp::Layout& layout, std::span<const BYTE> file)
{
    auto info = std::make_unique<SectionInfo>();
    DescribeSection(layout, *info);
    void* pBits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(info.get()),
                                       DIB_RGB_COLORS, &pBits, nullptr, 0);
    if (section == nullptr)
    {
        return nullptr; // with CreateDIBSection's code
    }
    if (pBits == nullptr)
    {
        DeleteObject(section);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    zeb::bmp::DecodePixels(layout, file, static_cast<BYTE*>(pBits));
    return section;
}

HANDLE LoadBitmapFile(LPCSTR name)
{
    FileBytes file;
    if (const DWORD error = ReadWholeFile(name, file))
    {
        SetLastError(error);
        return nullptr;
    }
    const zeb::bmp::Result<zeb::bmp::Layout> layout = zeb::bmp::Parse(file.Span());
    if (!layout)
    {
        SetLastError(zeb::bmp::LastErrorOf(layout.Error().why));
        return nullptr;
    }
    return MakeSection(layout.Value(), file.Span());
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
