// The zebsavebmp program run as a user runs it, through the shell.
#pragma once

#include <string>

namespace zeb::test
{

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

// The file's text, "" when it cannot be read.
std::string Slurp(const std::string& path);

// The text as one word of the shell, whatever it holds.
std::string Quoted(const std::string& text);

} // namespace zeb::test
