// What every command of zebsavebmp shares: its options, its messages and
// exit codes, and the line that tells what was written.
#pragma once

#include "ZebSaveBmp/platform/win32.h"

#include <string>
#include <vector>

namespace zeb::tools
{

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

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
    bool help = false;
    bool version = false;
};

// The platform's words for an error code, or its number.
std::string ErrorText(DWORD dwCode);
// "zebsavebmp: WHAT: REASON" on stderr; kExitFailure.
int Fail(const std::string& what, DWORD dwCode);
int FailWith(const std::string& what, const std::string& why);
// The complaint and a hint on stderr; kExitUsage.
int UsageError(const std::string& why);

const char* CompressionName(DWORD dwCompression);

// The line that tells what was written, from the file's own headers.
int Report(const std::string& path);

// The whole file; on failure false, with the platform's code in *pError.
bool ReadWholeFile(const std::string& path, std::vector<BYTE>* pBytes, DWORD* pError);

// Little-endian fields of a file's bytes; 0 past its end.
WORD WordAt(const std::vector<BYTE>& bytes, size_t offset);
DWORD DwordAt(const std::vector<BYTE>& bytes, size_t offset);

} // namespace zeb::tools
