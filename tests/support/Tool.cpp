#include "support/Tool.h"
#include "support/SaveDibModule.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#ifdef _WIN32
#include "ZebSaveBmp/platform/win32.h"
#else
#include <sys/wait.h>
#endif

namespace zeb::test
{

std::string Slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

#ifdef _WIN32

// cmd.exe's quoting, as the C run-time splits it into arguments again: a
// quote inside is escaped, and so are the backslashes before one.
std::string Quoted(const std::string& text)
{
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : text)
    {
        if (c == '\\')
        {
            ++backslashes;
            quoted += c;
            continue;
        }
        if (c == '"')
        {
            quoted += std::string(backslashes + 1, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    return quoted + std::string(backslashes, '\\') + "\"";
}

std::string NotFoundText(bool directory)
{
    char text[256];
    const DWORD dwCode = directory ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                 FORMAT_MESSAGE_MAX_WIDTH_MASK,
                             NULL, dwCode, 0, text, DWORD(sizeof(text)), NULL);
    while (n > 0 && std::strchr(" \r\n.", text[n - 1]))
    {
        --n;
    }
    std::string words(text, n);
    if (!words.empty())
    {
        words[0] = char(std::tolower(static_cast<unsigned char>(words[0])));
    }
    return words;
}

namespace
{

// cmd.exe /c drops the line's first and last quote when it starts with
// one: a pair around the whole line is what it drops. The line is UTF-8
// and goes to the system as UTF-16, so that names outside the ANSI code
// page reach the program whole.
int System(const std::string& command)
{
    const std::string line = "\"" + command + "\"";
    const int n = MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 1), L'\0');
    if (n <= 0 || MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, wide.data(), n) <= 0)
    {
        return -1;
    }
    return _wsystem(wide.c_str());
}

int ExitStatus(int raw)
{
    return raw;
}

} // namespace

#else

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
    {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string NotFoundText(bool)
{
    return "No such file or directory";
}

namespace
{

int System(const std::string& command)
{
    return std::system(command.c_str());
}

int ExitStatus(int raw)
{
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

} // namespace

#endif

Outcome RunTool(const std::string& args, const std::string& scratchDir)
{
    return RunShell(Quoted(ToolPath()) + " " + args, scratchDir);
}

Outcome RunShell(const std::string& command, const std::string& scratchDir)
{
    const std::string out = scratchDir + "/stdout";
    const std::string err = scratchDir + "/stderr";
    const std::string redirected = command + " >" + Quoted(out) + " 2>" + Quoted(err);
    Outcome run;
    run.status = ExitStatus(System(redirected));
    run.out = Slurp(out);
    run.err = Slurp(err);
    return run;
}

bool ToolReads(const std::string& format, const std::string& scratchDir)
{
    // The program does not change while the tests run.
    static const std::string help = RunTool("--help", scratchDir).out;
    const std::string lacking = "This build reads no ";
    const size_t at = help.find(lacking);
    if (at == std::string::npos)
    {
        return true;
    }
    // "This build reads no PNM, GIF or WebP files."
    std::string line = help.substr(at, help.find('\n', at) - at);
    std::replace(line.begin(), line.end(), ',', ' ');
    return line.find(" " + format + " ") == std::string::npos;
}

} // namespace zeb::test
