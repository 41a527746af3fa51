// Files of the program's own: private temporaries that never outlive the
// run, and the output, put in place only once it is complete.
#pragma once

#include "Os.h"
#include "ZebSaveBmp/platform/win32.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zeb::tools
{

// The file's name in the path: what follows its directory's part.
std::string NameOf(const std::string& path);
// The name with its ASCII letters in lower case, as extensions and names
// that the system does not tell apart by case are compared.
std::string Lowered(std::string text);

// Removes what it created when it goes, unless kept; also when the program
// is interrupted or terminated.
class TempFile
{
  public:
    TempFile() = default;
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // An empty file only this user can open, in `dir`, named after `stem`
    // and a part drawn from the system's random source; "" on success, else
    // the system's words. Stale temporaries that killed runs left in `dir`
    // (older than a day, held by no run) are removed first, once a run.
    std::string Create(const std::string& dir, const std::string& stem);
    const std::string& Path() const
    {
        return m_path;
    }
    // It has been renamed away: nothing left to remove.
    void Kept();
    // Removes it now.
    void Remove();

  private:
    std::string m_path;
    int m_slot = -1;
    int m_fd = -1; // held open while the file is ours, against other runs' clean-up
};

// Where the output goes and how it gets there. The library writes the
// temporary; Commit renames it over a regular file (or where none is), or
// copies its bytes once to a pipe, a terminal or a device.
class Output
{
  public:
    // "" when the output can be written, else why not, in words.
    std::string Prepare(const std::string& path);
    // Where the library writes the file.
    const char* WritePath() const
    {
        return m_temp.Path().c_str();
    }
    // The line that tells what was written, from the temporary's headers.
    std::string Describe() const;
    // "" when the file is in place, else why not; the old file is intact then.
    std::string Commit();
    // The reader of a pipe the output was copied to closed it first.
    bool ReaderGone() const
    {
        return m_readerGone;
    }
    // Removes the temporary.
    void Discard();

  private:
    std::string CommitRename();
    std::string CommitCopy();

    std::string m_path;   // as given
    std::string m_target; // the file renamed over (a symbolic link's target)
    bool m_copy = false;
    bool m_replaces = false; // a file is there, whose owner and mode the new one takes
    bool m_readerGone = false;
    mode_t m_mode = 0;
    uid_t m_owner = 0;
    gid_t m_group = 0;
    TempFile m_temp;
};

} // namespace zeb::tools
