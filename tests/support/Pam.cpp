/*
 * Loads a PAM file in two stages: header lines are read as text up to ENDHDR, then the rest of the
 * stream is taken as pixels. ReadPam checks the collected header fields together, and every
 * rejection goes through Fail, which accepts a null reason pointer.
 */
#include "support/Pam.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace zeb::test
{
namespace
{

std::optional<Pam> Fail(std::string* pWhy, const std::string& why)
{
    if (pWhy)
    {
        *pWhy = why;
    }
    return std::nullopt;
}

} // namespace

std::optional<Pam> ReadPam(const std::string& path, std::string* pWhy)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        return Fail(pWhy, "cannot open " + path);
    }
    std::string line;
    if (!std::getline(in, line) || line != "P7")
    {
        return Fail(pWhy, path + " is not a PAM file");
    }
    Pam pam;
    int depth = 0;
    int maxval = 0;
    std::string tupltype;
    // Fields may come in any order and unknown keys, comments included, are passed over. A missing
    // field keeps its zero or empty start value and fails the check below.
    while (std::getline(in, line) && line != "ENDHDR")
    {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "WIDTH")
            fields >> pam.width;
        else if (key == "HEIGHT")
            fields >> pam.height;
        else if (key == "DEPTH")
            fields >> depth;
        else if (key == "MAXVAL")
            fields >> maxval;
        else if (key == "TUPLTYPE")
            fields >> tupltype;
    }
    if (line != "ENDHDR" || depth != 4 || maxval != 255 || tupltype != "RGB_ALPHA" ||
        pam.width <= 0 || pam.height <= 0)
    {
        return Fail(pWhy, path + " is not an 8-bit RGB_ALPHA PAM image");
    }
    pam.rgba.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Extra bytes are refused as well as missing ones: a 2 by 3 image must have exactly 24.
    if (pam.rgba.size() != size_t(pam.width) * size_t(pam.height) * 4)
    {
        return Fail(pWhy, path + " holds " + std::to_string(pam.rgba.size()) +
                              " bytes of pixels, not " +
                              std::to_string(size_t(pam.width) * pam.height * 4));
    }
    return pam;
}

} // namespace zeb::test
