// CDibData::Load on arbitrary bytes written to a temporary file; whatever
// loads is converted to every depth (with and without a computed palette
// where that matters) and saved, plain and with compression where that
// applies. Everything made is deleted; leaks show in LeakSanitizer.
#include "ZebSaveBmp/dib/DibData.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{

// Conversions walk every pixel through the quantizer; larger images only
// slow the search without reaching other paths.
constexpr uint64_t kMaxConvertedPixels = uint64_t(1) << 16;

class TempFile
{
  public:
    explicit TempFile(const char* tag)
    {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/fuzz-" + tag + "-XXXXXX";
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
    bool Ok() const
    {
        return !m_path.empty();
    }

  private:
    std::string m_path;
};

uint64_t PixelCount(const CDibData& dib)
{
    const int64_t width = dib.m_pInfo->biWidth;
    const int64_t height = dib.m_pInfo->biHeight;
    return uint64_t(width < 0 ? 0 : width) * uint64_t(height < 0 ? -height : height);
}

void SaveBothWays(CDibData& dib, const TempFile& out)
{
    dib.Save(out.Path(), NULL, FALSE);
    if (dib.m_wBitCount == 4 || dib.m_wBitCount == 8)
    {
        dib.Save(out.Path(), NULL, TRUE);
    }
}

void ConvertEveryWay(const CDibData& dib, const TempFile& out)
{
    for (WORD depth : {1, 2, 4, 8, 16, 24, 32})
    {
        const bool optimalMatters = depth == 4 && dib.m_wBitCount >= 8;
        for (BOOL optimal : {FALSE, TRUE})
        {
            if (optimal && !optimalMatters)
            {
                continue;
            }
            std::unique_ptr<CDibData> converted(dib.ConvertFormat(depth, optimal));
            if (converted)
            {
                SaveBothWays(*converted, out);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TempFile in("load-in");
    static TempFile out("load-out");
    if (!in.Ok() || !out.Ok() || !in.Write(data, size))
    {
        std::abort(); // the harness itself is broken
    }
    CDibData dib;
    HBITMAP section = dib.Load(in.Path());
    if (!section)
    {
        return 0;
    }
    DeleteObject(section);
    SaveBothWays(dib, out);
    if (PixelCount(dib) <= kMaxConvertedPixels)
    {
        ConvertEveryWay(dib, out);
    }
    return 0;
}
