// The zebsavebmp program run as a user runs it, through the shell.
#pragma once

#include <string>

namespace zeb::test
{

// The native build, where the program runs on the platform's own GDI: what
// that GDI does otherwise than the stand-in is skipped there, with a reason.
#ifdef _WIN32
constexpr bool kNativeGdi = true;
#else
constexpr bool kNativeGdi = false;
#endif

struct Outcome
{
    int status = -1; // the exit status, -1 when the program did not exit
    std::string out;
    std::string err;
};

// Runs the built program with `args` (quoted as the shell wants them), its
// output caught in files of `scratchDir`.
Outcome RunTool(const std::string& args, const std::string& scratchDir);
// The same for any command line.
Outcome RunShell(const std::string& command, const std::string& scratchDir);

// Whether this build of the program reads the format ("PNG", ...), as its
// help says: a Linux build may lack a decoding library. Its help is run in
// `scratchDir`.
bool ToolReads(const std::string& format, const std::string& scratchDir);

// How the program refuses a file that is of no format it reads.
constexpr char kNotAnImage[] =
    "not an image this program reads: it is neither BMP, PNG, PNM, JPEG, GIF, TIFF nor WebP";

// How the program says that a file is not there, or (`directory`) a
// directory on its path: strerror's words on POSIX; on Windows the system's
// for its code, without the full stop.
std::string NotFoundText(bool directory = false);

// The file's text, "" when it cannot be read.
std::string Slurp(const std::string& path);

// The text as one word of the shell, whatever it holds.
std::string Quoted(const std::string& text);

} // namespace zeb::test
