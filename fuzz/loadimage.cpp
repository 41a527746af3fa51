// LoadImageA on arbitrary bytes: written to a temporary file, loaded, the
// section deleted. The same bytes also go through the reader's RGBA path.
#include "ZebSaveBmp/platform/gdi/BmpReader.h"
#include "ZebSaveBmp/platform/win32.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{

class TempFile
{
  public:
    TempFile()
    {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/fuzz-loadimage-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd >= 0)
        {
            close(fd);
            m_path = pattern;
        }
    }
    ~TempFile()
    {
        if (!m_path.empty())
        {
            unlink(m_path.c_str());
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool Write(const uint8_t* data, size_t size) const
    {
        const int fd = open(m_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0)
        {
            return false;
        }
        size_t done = 0;
        while (done < size)
        {
            const ssize_t n = write(fd, data + done, size - done);
            if (n <= 0)
            {
                break;
            }
            done += size_t(n);
        }
        close(fd);
        return done == size;
    }
    const char* Path() const
    {
        return m_path.c_str();
    }

  private:
    std::string m_path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TempFile file;
    if (!file.Write(data, size))
    {
        std::abort(); // the harness itself is broken
    }
    HANDLE section =
        LoadImageA(nullptr, file.Path(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    if (section != nullptr)
    {
        DeleteObject(section);
    }
    const auto image = zeb::bmp::Decode(std::span<const BYTE>(data, size));
    // The RGBA path is the same for every size; large images only slow the search.
    if (image.Ok() && uint64_t(image.Value().layout.width) * image.Value().layout.height <= 1 << 20)
    {
        (void)zeb::bmp::ToRgba(image.Value());
    }
    return 0;
}
