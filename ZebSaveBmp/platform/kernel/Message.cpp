// The system's texts for the error codes that the stand-in leaves, so that a
// host can tell its user why something failed in the platform's own words.
#include "ZebSaveBmp/platform/win32.h"

#include <cstring>

namespace
{

// Pairs a code with its text. The text is a string literal, so pointers to it stay valid for the
// whole run and nobody frees them.
struct MessageText
{
    DWORD dwCode;
    const char* pszText;
};

// Texts are stored without the closing line break, which FormatMessageA adds on demand; one typed
// in here would come out twice. Markers such as %1 are copied to the caller as they stand, since
// no arguments are filled in.
constexpr MessageText kMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_INVALID_ACCESS, "The access code is invalid."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION, "The process cannot access the file because another process has locked "
                           "a portion of the file."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_HANDLE_DISK_FULL, "The disk is full."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_BAD_DRIVER_LEVEL, "The system does not support the command requested."},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_NEGATIVE_SEEK,
     "An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_DISCARDED, "The segment is already discarded and cannot be locked."},
    {ERROR_NOT_LOCKED, "The segment is already unlocked."},
    {ERROR_BUSY, "The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_FILE_TOO_LARGE, "The file size exceeds the limit allowed and cannot be saved."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_MR_MID_NOT_FOUND, "The system cannot find message text for message number 0x%1 in the "
                             "message file for %2."},
    {ERROR_NOACCESS, "Invalid access to memory location."},
    {ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error."},
    {ERROR_ALREADY_INITIALIZED, "An attempt was made to perform an initialization operation when "
                                "initialization has already been completed."},
};

// Searches from the top, so the first entry would win if a code were listed twice. NULL means that
// the table has no text for the code.
const char* FindMessage(DWORD dwCode)
{
    for (const MessageText& m : kMessages)
    {
        if (m.dwCode == dwCode)
        {
            return m.pszText;
        }
    }
    return nullptr;
}

} // namespace

extern "C"
{

    // Copies one system text into the caller's buffer and returns its length without the
    // terminator, or 0 with the last error set. The source, language and argument parameters are
    // ignored. Success leaves the last error alone, so a caller can still read the code it is
    // asking about.
    DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPSTR lpBuffer,
                                DWORD nSize, va_list*)
    {
        // Only the system's table is served, so a call without FORMAT_MESSAGE_FROM_SYSTEM is
        // refused even if it names another source.
        if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || !lpBuffer)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        const char* text = FindMessage(dwMessageId);
        if (!text)
        {
            SetLastError(ERROR_MR_MID_NOT_FOUND);
            return 0;
        }
        // The system's texts end with a line break unless the caller asks for
        // unbroken lines.
        const bool lineBreak = (dwFlags & FORMAT_MESSAGE_MAX_WIDTH_MASK) == 0;
        // len counts the line break but not the terminator: "Access is denied." has 17 characters,
        // so len is 19 with the break and 17 without.
        const size_t len = std::strlen(text) + (lineBreak ? 2 : 0);
        // The terminator needs one more place, so the 19 characters above take a buffer of at
        // least 20. A smaller one is refused before anything is written; the text is never cut
        // short.
        if (len + 1 > nSize)
        {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        // Copies the text's own length, not len: with a line break len is two more, which would
        // read past the end of the literal.
        std::memcpy(lpBuffer, text, std::strlen(text));
        if (lineBreak)
        {
            // len - 2 is where the text ended, 17 in the example, so the break follows directly.
            std::memcpy(lpBuffer + len - 2, "\r\n", 2);
        }
        // Neither copy brought a terminator along. The size check above guarantees that index len
        // lies inside the buffer.
        lpBuffer[len] = '\0';
        return DWORD(len);
    }

} // extern "C"
