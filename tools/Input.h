// The input of a command: read once, from a file, a pipe or standard input,
// and brought to a .bmp file in memory, or for another format straight to
// the packed DIB that CDibData holds.
#pragma once

#include "Cli.h"
#include "ZebSaveBmp/dib/Scoped.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zeb::tools
{

struct Input
{
    std::vector<BYTE> bmp; // a .bmp file: the input itself, or a decoding as a file
    // A decoding as a packed DIB with a 40-byte header, in a movable block;
    // then bmp is empty.
    std::unique_ptr<zeb::OwnedBlock> dib;
    std::string source;       // what the input was ("BMP", "PNG 8-bit RGBA", ...)
    std::uint64_t cbRead = 0; // bytes read from the input
    // Alpha that was not opaque was dropped, as no background was given.
    bool alphaDropped = false;
};

// How an input of another format is handed over: as the bytes of a .bmp
// file (to be read as the reader reads files), or as the block CDibData
// holds, which saves the copies of a file.
enum class Decoding
{
    AsFile,
    AsBlock,
};

// The bytes of the file (or of standard input for "-"), read once.
Status ReadAll(const std::string& path, std::vector<BYTE>* pBytes);

// Whether the bytes begin as a .bmp file does.
bool LooksLikeBmp(const std::vector<BYTE>& bytes);

// Told of the rows of an input of another format as it is decoded into a
// block (Decoding::AsBlock), on the decoding thread. The rows live in memory
// that the reader frees or hands on once the decoding is over: it tells
// DecodingEnded first, and the rows must not be read after that returns.
class RowWatcher
{
  public:
    // Rows [0, rows) from the top of the packed DIB at dib hold their final
    // pixels.
    virtual void RowsFinal(const std::uint8_t* dib, std::uint32_t rows) = 0;
    // The decoding is over; when complete, every row was reported. Told
    // once for each decoding, whether it succeeds, fails or throws.
    virtual void DecodingEnded(bool complete) = 0;

  protected:
    ~RowWatcher() = default;
};

// Reads the input and brings it to a .bmp file (or block) that holds no more
// pixels than the options allow.
Status ReadInput(const std::string& path, const Options& o, Input* pInput,
                 RowWatcher* watcher = nullptr);

// The same for bytes already read; "" on success, else what is wrong, in
// words.
std::string ToBmp(std::vector<BYTE> bytes, const Options& o, Input* pInput,
                  Decoding decoding = Decoding::AsBlock, RowWatcher* watcher = nullptr);

// "" when a .bmp file of these bytes holds no more pixels than the limit,
// else the refusal. Files the reader refuses pass: their refusal is the
// reader's to give.
std::string CheckPixelLimit(const std::vector<BYTE>& bmp, std::uint64_t maxPixels);

} // namespace zeb::tools
