/*
 * Turns error codes into words, carries them in a Status and brings them to standard error with an
 * exit code. Windows codes and errno values are mapped onto each other so that a message can use
 * the words of either side. ExitWith, UsageError and the notes all write through Tell, which
 * appends to the thread's innermost MessageHold if there is one and otherwise writes directly
 * under a lock. Two small helpers decide on colour and name bitmap compressions.
 */
#include "Cli.h"
#include "Os.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace zeb::tools
{
namespace
{

// The system's error for a Windows code that names the same condition, 0
// when there is none.
int SystemErrorOf(DWORD dwCode)
{
    switch (dwCode)
    {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
        return ENOSPC;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    default:
        return 0;
    }
}

// Per thread, so a hold captures only what its own thread tells and needs no lock.
thread_local MessageHold* t_pHold = nullptr;
std::mutex g_tellLock;

} // namespace

// Without the line end and full stop that the platform appends.
std::string PlatformText(DWORD dwCode)
{
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                 FORMAT_MESSAGE_MAX_WIDTH_MASK,
                             NULL, dwCode, 0, text, DWORD(sizeof(text)), NULL);
    while (n > 0 &&
           (text[n - 1] == ' ' || text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.'))
    {
        --n;
    }
    // Reached when the system has no text for the code, or when trimming left nothing; words[0]
    // below needs at least one character.
    if (n == 0)
    {
        return "error";
    }
    std::string words(text, n);
    // The words follow a colon, hence the small letter. The cast matters because tolower is
    // undefined for a negative char.
    words[0] = char(std::tolower(static_cast<unsigned char>(words[0])));
    return words;
}

void Tell(const std::string& lines)
{
    if (t_pHold)
    {
        t_pHold->m_lines += lines;
        return;
    }
    const std::lock_guard<std::mutex> lock(g_tellLock);
    std::fwrite(lines.data(), 1, lines.size(), stderr);
    std::fflush(stderr);
}

// Holds nest by remembering the outer one, so they must end in reverse order and on the thread
// that made them.
MessageHold::MessageHold(std::string subject) : m_subject(std::move(subject)), m_pOuter(t_pHold)
{
    t_pHold = this;
}

MessageHold::~MessageHold()
{
    // Lines not fetched with Take before this point are lost; they do not pass to the outer hold.
    t_pHold = m_pOuter;
}

std::string MessageHold::Take()
{
    return std::exchange(m_lines, std::string());
}

std::string Shown(const std::string& path, bool output)
{
    if (path == kStdStream)
    {
        return output ? "standard output" : "standard input";
    }
    return path;
}

std::string SystemText(int error)
{
    if (error == ENOMEM)
    {
        return kOutOfMemory;
    }
    // The system's own code behind the C library's, where it names the same
    // condition, has the system's own words.
    const DWORD dwCode = LastSystemCode();
    // The code may stem from another failure, so it is used only if it maps to this very errno.
    if (dwCode != 0 && SystemErrorOf(dwCode) == error)
    {
        return PlatformText(dwCode);
    }
    return std::strerror(error);
}

std::string ErrorText(DWORD dwCode)
{
    if (dwCode == 0)
    {
        return "it failed, and the system gave no reason";
    }
    // Where the platform does not speak Windows codes, code 8 (ERROR_NOT_ENOUGH_MEMORY) becomes
    // ENOMEM and reads "not enough memory (8)".
    const int error = SpeaksWindowsCodes() ? 0 : SystemErrorOf(dwCode);
    const std::string words = error != 0 ? SystemText(error) : PlatformText(dwCode);
    return words + " (" + std::to_string(dwCode) + ")";
}

Status Status::OfCode(DWORD dwCode)
{
    return Failure(ErrorText(dwCode));
}

Status Status::OfErrno(int error)
{
    return Failure(SystemText(error));
}

Status Status::About(const std::string& what) const
{
    return IsOk() ? *this : Status(m_outcome, what + ": " + m_message);
}

int ExitWith(const Status& status, const std::string& command)
{
    switch (status.GetOutcome())
    {
    case Status::Outcome::Ok:
        return kExitSuccess;
    case Status::Outcome::Usage:
        return UsageError(status.Message(), command);
    case Status::Outcome::Failure:
        break;
    }
    // An empty message is Status::Told(): the words are out already, so only the exit code
    // remains.
    if (status.Message().empty())
    {
        return kExitFailure;
    }
    Tell("zebsavebmp: " + status.Message() + "\n");
    return kExitFailure;
}

void Note(const std::string& text)
{
    const std::string subject = t_pHold ? Shown(t_pHold->m_subject) + ": " : "";
    Tell("zebsavebmp: note: " + subject + text + "\n");
}

void NoteOf(const std::string& path, const std::string& text)
{
    // Under a hold, Note puts the hold's subject in front, so path is left out here to avoid
    // naming the file twice.
    Note(t_pHold ? text : Shown(path) + ": " + text);
}

int UsageError(const std::string& why, const std::string& command)
{
    const std::string help =
        command.empty() ? "zebsavebmp --help" : "zebsavebmp " + command + " --help";
    Tell("zebsavebmp: " + why + "\nTry '" + help + "'.\n");
    return kExitUsage;
}

bool ColorAllowed(int fd)
{
    if (!IsTerminal(fd))
    {
        return false;
    }
    const char* noColor = std::getenv("NO_COLOR");
    // An empty NO_COLOR counts as unset, and below an empty TERM does too.
    if (noColor && *noColor)
    {
        return false;
    }
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

const char* CompressionName(DWORD dwCompression)
{
    switch (dwCompression)
    {
    case BI_RGB:
        return "BI_RGB";
    case BI_RLE8:
        return "BI_RLE8";
    case BI_RLE4:
        return "BI_RLE4";
    case BI_BITFIELDS:
        return "BI_BITFIELDS";
    case BI_JPEG:
        return "BI_JPEG";
    case BI_PNG:
        return "BI_PNG";
    case BI_ALPHABITFIELDS:
        return "BI_ALPHABITFIELDS";
    default:
        return "unknown compression";
    }
}

} // namespace zeb::tools
