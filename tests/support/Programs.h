// Other programs run from tests as a user runs them: no shell between, the
// output of each stream captured whole.
#pragma once

#include <string>
#include <vector>

namespace zeb::test
{

struct ProgramRun
{
    int status = -1; // the exit status; -1 when it could not start or was killed
    std::string out;
    std::string err;
};

// Runs argv[0] (looked up on PATH when it holds no slash) with the rest as its
// arguments and waits for it.
ProgramRun RunProgram(const std::vector<std::string>& argv);

// The path of an executable on PATH, or "" when there is none.
std::string FindProgram(const std::string& name);

} // namespace zeb::test
