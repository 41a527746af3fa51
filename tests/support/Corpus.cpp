/*
 * Turns manifests and directories of test images into lists that tests can walk, and checks
 * decoded pixels against a reference. ReadManifest parses one entry per line, while the path
 * helpers put our own corpus ahead of the public one, which counts as absent when TestDataDir
 * gives an empty string. Problems come back as empty lists or as message text, so the caller must
 * assert on them.
 */
#include "support/Corpus.h"

#include "support/ZebTest.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zeb::test
{

std::string CorpusEntry::Fact(const std::string& name) const
{
    const auto it = facts.find(name);
    // A missing fact and one written as NAME= both give "", so callers cannot tell them apart.
    return it == facts.end() ? "" : it->second;
}

std::vector<CorpusEntry> ReadManifest(const std::string& dir)
{
    std::vector<CorpusEntry> entries;
    std::ifstream in(dir + "/MANIFEST");
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        CorpusEntry e;
        // Blank lines and lines with a path alone make no entry.
        if (!(fields >> e.path >> e.kind))
        {
            continue;
        }
        for (std::string field; fields >> field;)
        {
            // The first '=' splits the field: "a=b=c" is stored as a with the value "b=c". A
            // repeated name keeps its last value.
            const size_t equals = field.find('=');
            if (equals == std::string::npos)
            {
                e.ref = field;
            }
            else
            {
                e.facts[field.substr(0, equals)] = field.substr(equals + 1);
            }
        }
        entries.push_back(e);
    }
    return entries;
}

std::string OwnCorpusDir()
{
    return NativePath(ZEB_CORPUS_DIR);
}

std::vector<std::string> CorpusDirs()
{
    std::vector<std::string> dirs = {OwnCorpusDir()};
    if (const std::string pub = TestDataDir(); !pub.empty())
    {
        dirs.push_back(pub);
    }
    return dirs;
}

std::vector<std::string> CorpusFiles(const char* own, const char* pub)
{
    std::vector<std::string> files;
    if (own)
    {
        files.push_back(OwnCorpusDir() + "/" + own);
    }
    if (const std::string dir = TestDataDir(); pub && !dir.empty())
    {
        files.push_back(dir + "/" + pub);
    }
    return files;
}

std::vector<std::string> ListCorpus(const std::string& dir, const std::string& sub)
{
    std::vector<std::string> files;
    std::error_code ec;
    // With ec, a directory that cannot be opened gives an empty range instead of an exception.
    for (const auto& f : std::filesystem::directory_iterator(dir + "/" + sub, ec))
    {
        if (f.path().extension() == ".bmp")
        {
            files.push_back(sub + "/" + f.path().filename().string());
        }
    }
    // Directory order is unspecified, so sorting keeps test runs comparable.
    std::sort(files.begin(), files.end());
    return files;
}

std::string CompareRgba(const std::vector<uint8_t>& rgba, int width, int height, const Pam& ref,
                        int tolerance)
{
    if (width != ref.width || height != ref.height)
    {
        return "size " + std::to_string(width) + " x " + std::to_string(height) + ", reference " +
               std::to_string(ref.width) + " x " + std::to_string(ref.height);
    }
    // The loop below indexes both buffers with one counter and relies on equal sizes.
    if (rgba.size() != ref.rgba.size())
    {
        return "pixel bytes " + std::to_string(rgba.size()) + ", reference " +
               std::to_string(ref.rgba.size());
    }
    for (size_t i = 0; i < rgba.size(); ++i)
    {
        if (std::abs(int(rgba[i]) - int(ref.rgba[i])) > tolerance)
        {
            // Four bytes per pixel: at width 10, byte 94 is pixel 23, reported as (3, 2) channel
            // 2.
            const size_t pixel = i / 4;
            std::ostringstream s;
            s << "pixel (" << pixel % width << ", " << pixel / width << ") channel " << i % 4
              << ": " << int(rgba[i]) << ", reference " << int(ref.rgba[i]);
            return s.str();
        }
    }
    return "";
}

} // namespace zeb::test
