// The BMP corpora: the repository's own, made at build time by
// tests/corpus/make-corpus.py, and the public bmpsuite when it is there.
// Both have g/, b/, ref/ and a MANIFEST; ours says more of each file.
#pragma once

#include "support/Pam.h"

#include <map>
#include <string>
#include <vector>

namespace zeb::test
{

struct CorpusEntry
{
    std::string path; // relative to the corpus, e.g. "g/pal8.bmp"
    // "decode", "decode-or-reject", "reject-or-any" or (ours) "reject"
    std::string kind;
    std::string ref; // reference name without ".pam"; empty for the rejecting kinds
    // What our corpus knows besides (why=Truncated, load=ref, ...).
    std::map<std::string, std::string> facts;

    // The fact of that name, "" when the line has none.
    std::string Fact(const std::string& name) const;
};

// The lines of <dir>/MANIFEST (empty when it cannot be read): a path, a
// kind, then a reference name and NAME=VALUE facts in any order.
std::vector<CorpusEntry> ReadManifest(const std::string& dir);

// Where the build put our own corpus (always there once the tests are built).
std::string OwnCorpusDir();

// The corpora at hand: ours, then the public one when it is there.
std::vector<std::string> CorpusDirs();

// The paths of a file of one kind in each corpus at hand: `own` in ours, then
// `pub` in the public one when it is there. A null name is a kind that corpus
// does not have, so that a table can hold per-corpus expectations.
std::vector<std::string> CorpusFiles(const char* own, const char* pub);

// The .bmp files below <dir>/<sub>, as "sub/name.bmp", sorted.
std::vector<std::string> ListCorpus(const std::string& dir, const std::string& sub);

// "" when the RGBA rows (top first) equal the reference within `tolerance`
// per channel; otherwise where and how they differ.
std::string CompareRgba(const std::vector<uint8_t>& rgba, int width, int height, const Pam& ref,
                        int tolerance);

} // namespace zeb::test
