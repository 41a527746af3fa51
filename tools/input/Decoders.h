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

// Whether this build was given each decoding library.
bool PngAvailable();
bool PnmAvailable();
bool JpegAvailable();
bool GifAvailable();
bool TiffAvailable();
bool WebpAvailable();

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
