// Damage: what is wrong with the pixels of a .bmp file that the reader
// decodes all the same (a run-length stream that stops before the image is
// complete or runs off it, pixels that name entries past a short colour
// table). The commands refuse such a file unless --accept-damage asks for
// what the reader makes of it; info tells the same facts in the same words.
#pragma once

#include "Cli.h"
#include "ZebSaveBmp/codec/BmpReader.h"
#include "ZebSaveBmp/codec/RleCodec.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zeb::tools
{

struct Damage
{
    // Run-length files: how the stream decoded.
    std::optional<zeb::rle::DecodeResult> stream;
    // Files of 8 bits or fewer: the pixels that name entries past the table.
    std::optional<std::uint64_t> beyondTable;
    // Each kind of damage found, in words; empty when there is none.
    std::vector<std::string> found;
};

// The damage of a parsed file whose bytes are `file`.
Damage FindDamage(const zeb::bmp::Layout& layout, std::span<const BYTE> file);

// Done when nothing was found, else the refusal that names the damage.
Status Refusal(const Damage& damage);

// Done when the .bmp file of these bytes is undamaged, else the refusal.
// Files the reader refuses (and bytes that are no .bmp file: a decoded
// block) pass: their refusal, if any, is the reader's to give.
Status CheckDamage(const std::vector<BYTE>& bmp);

} // namespace zeb::tools
