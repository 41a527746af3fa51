// What every command of zebsavebmp shares: its options, its messages and
// exit codes.
#pragma once

#include "ZebSaveBmp/platform/win32.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zeb::tools
{

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Pillow's limit, which image users know: about a quarter of what a 32-bit
// process can hold as 32-bit pixels.
constexpr std::uint64_t kDefaultMaxPixels = 178956970;

// The name that stands for standard input or standard output.
constexpr char kStdStream[] = "-";

struct Options
{
    std::string command;
    std::vector<std::string> paths;
    int depth = 0; // as given; each command says which values it takes
    bool depthGiven = false;
    int colors = 256;
    bool colorsGiven = false;
    bool rle = false;
    bool ddb = false;
    bool optimal = false;
    // The palettes made for an image: refined from the octree's (nullopt:
    // where the command refines by default), or the octree's alone.
    std::optional<bool> refined;
    // Error diffusion onto the table; nullopt: the depth's default.
    std::optional<bool> dither;
    bool json = false;
    bool brief = false; // info: a line a file
    bool force = false; // write an output whose name promises another format
    bool verbose = false;
    std::uint64_t maxPixels = kDefaultMaxPixels;
    bool maxPixelsGiven = false;
    std::optional<std::uint32_t> background; // 0xRRGGBB
    bool autoOrient = true;                  // a JPEG turned as its EXIF orientation says
    bool acceptDamage = false;               // read what a damaged .bmp file holds, not refuse it
    // Where each path, an input, is written under its own name (convert).
    std::optional<std::string> outDir;
    bool help = false;
    bool version = false;
};

// How a path is named in messages: standard input and output by that name.
std::string Shown(const std::string& path, bool output = false);

// The system's words for errno: strerror's, or on Windows those of the
// system's code that the C library turned into it.
std::string SystemText(int error);
// Words for a Windows code that the library left: the system's words where
// the code has a system counterpart, the platform's otherwise, and the code
// in parentheses.
std::string ErrorText(DWORD dwCode);
// The platform's own words for a Windows code, without the code.
std::string PlatformText(DWORD dwCode);

// What became of a step: done, refused as the user asked for it (a usage
// error), or failed; with the words that say why.
class Status
{
  public:
    enum class Outcome
    {
        Ok,
        Usage,
        Failure,
    };

    Status() = default; // done
    static Status Ok()
    {
        return Status();
    }
    static Status Usage(std::string why)
    {
        return Status(Outcome::Usage, std::move(why));
    }
    static Status Failure(std::string why)
    {
        return Status(Outcome::Failure, std::move(why));
    }
    // A failure whose words were told already on stderr: the exit status alone.
    static Status Told()
    {
        return Failure("");
    }
    // A failure in the words of a Windows code (ErrorText's).
    static Status OfCode(DWORD dwCode);
    // A failure in the words of errno (SystemText's).
    static Status OfErrno(int error);

    bool IsOk() const
    {
        return m_outcome == Outcome::Ok;
    }
    Outcome GetOutcome() const
    {
        return m_outcome;
    }
    // Why, in words; "" when done.
    const std::string& Message() const
    {
        return m_message;
    }
    // The same outcome said of `what`: "WHAT: WHY". Done stays done.
    Status About(const std::string& what) const;

  private:
    Status(Outcome outcome, std::string message) : m_outcome(outcome), m_message(std::move(message))
    {
    }

    Outcome m_outcome = Outcome::Ok;
    std::string m_message;
};

// Writes the lines (each ending in a line feed) to standard error in one
// piece, or keeps them for later while the thread holds a MessageHold.
void Tell(const std::string& lines);

// While it lives, what the thread tells is kept in place of written: the
// messages of a job that runs beside others are told whole, at its end.
// Its notes name the file the job works on, as its failures do.
class MessageHold
{
  public:
    explicit MessageHold(std::string subject);
    ~MessageHold();
    MessageHold(const MessageHold&) = delete;
    MessageHold& operator=(const MessageHold&) = delete;

    // What was told since, and empties it.
    std::string Take();

  private:
    friend void Tell(const std::string& lines);
    friend void Note(const std::string& text);
    friend void NoteOf(const std::string& path, const std::string& text);

    std::string m_subject;
    std::string m_lines;
    MessageHold* m_pOuter;
};

// The exit status of a command that ended so, its failure told on stderr
// ("zebsavebmp: WHY"), a usage error with the hint of the command's help.
int ExitWith(const Status& status, const std::string& command = "");
// "zebsavebmp: note: TEXT" on stderr: something the user asked for came out
// otherwise, though the command succeeded.
void Note(const std::string& text);
// The same note of the file at path: "zebsavebmp: note: PATH: TEXT", PATH
// named once when a job's hold names it already.
void NoteOf(const std::string& path, const std::string& text);
// The complaint and a hint on stderr; kExitUsage.
int UsageError(const std::string& why, const std::string& command = "");

// Whether escape codes may go to the stream: a terminal, NO_COLOR unset and
// TERM neither unset nor "dumb".
bool ColorAllowed(int fd);

const char* CompressionName(DWORD dwCompression);

constexpr char kOutOfMemory[] = "not enough memory";

} // namespace zeb::tools
