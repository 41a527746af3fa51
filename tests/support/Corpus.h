// The bmpsuite corpus: its MANIFEST and comparisons with its reference
// renderings.
#pragma once

#include "support/Pam.h"

#include <string>
#include <vector>

namespace zeb::test
{

struct CorpusEntry
{
    std::string path; // relative to the corpus, e.g. "g/pal8.bmp"
    std::string kind; // "decode", "decode-or-reject" or "reject-or-any"
    std::string ref;  // reference name without ".pam"; empty for reject-or-any
};

// The lines of <dir>/MANIFEST (empty when it cannot be read).
std::vector<CorpusEntry> ReadManifest(const std::string& dir);

// The .bmp files below <dir>/<sub>, as "sub/name.bmp", sorted.
std::vector<std::string> ListCorpus(const std::string& dir, const std::string& sub);

// "" when the RGBA rows (top first) equal the reference within `tolerance`
// per channel; otherwise where and how they differ.
std::string CompareRgba(const std::vector<uint8_t>& rgba, int width, int height, const Pam& ref,
                        int tolerance);

} // namespace zeb::test
