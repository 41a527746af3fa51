#include "support/Tool.h"
#include "support/SaveDibModule.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace zeb::test
{

std::string Slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
    {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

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
    const int raw = std::system(redirected.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = Slurp(out);
    run.err = Slurp(err);
    return run;
}

} // namespace zeb::test
