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

// Each decodes into a canvas of its own, or into the caller's memory when
// `allocate` is given.
Decoded DecodePng(std::span<const std::uint8_t> bytes, const DecodeOptions& options,
                  const DibAllocator* allocate);
Decoded DecodePnm(std::span<const std::uint8_t> bytes, const DecodeOptions& options,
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

} // namespace zeb::input
