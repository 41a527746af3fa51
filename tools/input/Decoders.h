// The decoders behind DecodeToBmp, one per format, and what they share.
#pragma once

#include "ImageInput.h"
#include "Rows.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zeb::input
{

// The most pixels that one byte of a compressed stream can make, which bound
// the image that a file of n bytes can hold: deflate makes at most 1032
// bytes of one; LZW codes of 12 bits at most 4096 pixels; a Huffman-coded
// JPEG scan spends one bit at least on the DC value of each 8x8 block of a
// component, and the most thinly sampled component has a block for each
// 32x32 pixels (sampling factors reach 4). Arithmetic coding has no floor.
constexpr std::uint64_t kMaxDeflatePixelsPerByte = 1032;
constexpr std::uint64_t kMaxLzwPixelsPerByte = 4096;
constexpr std::uint64_t kMaxHuffmanPixelsPerByte = 8 * 32 * 32;

// "" when `held` bytes of a TIFF file's strips or tiles, compressed with
// its Compression tag's `compression`, can make an image of width x height
// pixels of `samples` samples of `bitsPerSample` bits; else that the file
// is too short for it. Codecs without a known bound pass.
std::string CheckTiffHeld(unsigned compression, std::uint64_t held, std::uint32_t width,
                          std::uint32_t height, unsigned bitsPerSample, unsigned samples);

// Whether this build was given each decoding library.
bool PngAvailable();
bool PnmAvailable();
bool JpegAvailable();
bool GifAvailable();
bool TiffAvailable();
bool WebpAvailable();

// Whether the system's imaging component reads the format in this build:
// PNG, JPEG, GIF and TIFF on Windows, nothing elsewhere.
bool WicReads(Format format);

// Each decodes into a canvas of its own, or into the caller's memory when
// `allocate` is given.
Decoded DecodePng(std::span<const std::uint8_t> bytes, const DecodeOptions& options,
                  const DibAllocator* allocate);
Decoded DecodePnm(std::span<const std::uint8_t> bytes, const DecodeOptions& options,
                  const DibAllocator* allocate);
Decoded DecodeJpeg(std::span<const std::uint8_t> bytes, const DecodeOptions& options,
                   const DibAllocator* allocate);
Decoded DecodeGif(std::span<const std::uint8_t> bytes, const DecodeOptions& options,
                  const DibAllocator* allocate);
Decoded DecodeTiff(std::span<const std::uint8_t> bytes, const DecodeOptions& options,
                   const DibAllocator* allocate);
Decoded DecodeWebp(std::span<const std::uint8_t> bytes, const DecodeOptions& options,
                   const DibAllocator* allocate);
// PNG, JPEG, GIF or TIFF through the system's imaging component.
Decoded DecodeWic(Format format, std::span<const std::uint8_t> bytes, const DecodeOptions& options,
                  const DibAllocator* allocate);
// A .bmp file through the codec, its alpha composited on the background.
Decoded DecodeBmp(std::span<const std::uint8_t> bytes, const DecodeOptions& options,
                  const DibAllocator* allocate);

// The canvas for an accepted shape: the decoder's own, or in the caller's
// memory; nullopt, with *pDecoded marked out of memory, when the caller has
// none.
std::optional<BmpCanvas> MakeCanvas(const BmpShape& shape, const DibAllocator* allocate,
                                    Decoded* pDecoded);

// Tells the caller that rows [0, rows) of the canvas are final, when it asked.
void ReportRowsFinal(const DecodeOptions& options, const BmpCanvas& canvas, std::uint32_t rows);

// "" when an image of this size may be decoded into a .bmp file of the
// shape; else why not, with *pDecoded->tooManyPixels set for the limit.
std::string CheckSize(std::uint64_t width, std::uint64_t height, const BmpShape& shape,
                      const DecodeOptions& options, Decoded* pDecoded);

// "" when a file of `inputBytes` can hold an image of `pixels`, each of its
// bytes making at most `pixelsPerByte` of them; else that it is too short.
// Checked before the canvas is allocated, so that a few bytes that claim a
// large image do not take its memory.
std::string CheckInputHolds(std::uint64_t pixels, std::size_t inputBytes,
                            std::uint64_t pixelsPerByte, const char* formatName,
                            std::uint64_t width, std::uint64_t height);

// The message of a decoder that does not support the format in this build.
Decoded NotBuilt(Format format);

} // namespace zeb::input
