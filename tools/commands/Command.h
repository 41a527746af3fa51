// The commands of zebsavebmp, each declared in a file of its own as one
// Command: its name, its help, the options it takes, its checks and its run.
// The frame that runs them (Frame.cpp) prepares the output, reads the input
// for them, tells what was written and turns their status into the exit
// status and its message.
#pragma once

#include "Arguments.h"
#include "Cli.h"
#include "Files.h"
#include "Input.h"
#include "ZebSaveBmp/dib/DibData.h"

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace zeb::tools
{

// The depths that decide what a command's options do: of the image it read
// (0 where it reads none) and of the output it writes.
struct Depths
{
    int in = 0;
    int out = 0;
};

// An option a command takes. `acts`, where given, tells from the options
// given and the depths whether it does anything there (nullptr: always);
// `idle` says why it does not where it does not, after "--NAME does nothing
// at N bits: ".
struct TakenOption
{
    TakenOption(OptionId option, bool (*actsWhen)(const Options&, const Depths&) = nullptr,
                const char* idleWhy = nullptr)
        : id(option), acts(actsWhen), idle(idleWhy)
    {
    }

    OptionId id;
    bool (*acts)(const Options&, const Depths&);
    const char* idle;
};

class Job;

struct Command
{
    const char* name;
    // Its lines in the program's usage: what follows "zebsavebmp NAME ", and
    // what it does, each line ending in a line feed.
    const char* synopsis;
    const char* summary;
    const char* help; // what `zebsavebmp NAME --help` prints first
    // Takes the options of every command that reads an image (--max-pixels,
    // --background...): Help tells them and the inputs.
    bool reads = false;
    // Its last path is an output, which the frame prepares, puts in place
    // and tells of; it takes the options of every command that writes one.
    bool writes = false;
    std::vector<TakenOption> options; // its own
    // The paths and values given; the frame checks the rest.
    Status (*check)(const Options& o) = nullptr;
    Status (*run)(Job& job) = nullptr;

    bool Takes(const OptionEntry& entry) const;
};

// What a command's run works with: the options, checked, and the input and
// output the frame holds for it.
class Job
{
  public:
    Job(const Options& o, const Output* pOut) : options(o), m_pOut(pOut)
    {
    }

    const Options& options;

    // The input: the first path.
    const std::string& In() const
    {
        return options.paths.front();
    }
    // Where the library writes the output.
    const char* WritePath() const
    {
        return m_pOut->WritePath();
    }
    // A failure to read the input, or another path, said of it: "cannot
    // read PATH: WHY".
    Status NotRead(const Status& why) const;
    Status NotRead(const Status& why, const std::string& path) const;
    // The input brought to a .bmp file or block; a damaged .bmp file is
    // refused, the damage in words, unless --accept-damage; transparency dropped
    // from it on the way is noted.
    Status Read(Input* pInput, RowWatcher* watcher = nullptr) const;
    // The input's image in dib, read as Read reads it.
    Status ReadImage(CDibData& dib, RowWatcher* watcher = nullptr) const;
    // The library's writing of the output (write() returns its BOOL), and
    // what it came to: when it fails, the thread's last-error code.
    template <class Write> Status Written(Write write) const
    {
        // The library's writers set some of their codes only where none is
        // set, and Save leaves it as it was where it holds no DIB: a code left
        // from before must not pass for theirs.
        SetLastError(0);
        return Saved(write());
    }

  private:
    Status Saved(BOOL bSaved) const;

    const Output* m_pOut;
};

// Once the depths are known: a note for each option of the command, given
// in o, that does nothing at them; the command goes on as without it.
void NoteIdleOptions(const Command& command, const Options& o, const Depths& depths);

// Whether the value is among the values.
bool OneOf(int value, std::initializer_list<int> values);

// "1 bit", "8 bits".
std::string Bits(int n);

// Where --rle acts, said once for every command that takes it.
bool RunLengthActs(const Options& o, const Depths& d);
constexpr char kRunLengthIdle[] = "only 4- and 8-bit images are run-length encoded";

// Every command, in the order the usage tells them.
std::span<const Command* const> AllCommands();

// The command of that name; nullptr when there is none.
const Command* FindCommand(const std::string& name);

// The options checked against the command: its own checks, the output's
// name, then whether it takes every option given.
Status CheckCommand(const Command& command, const Options& o);

// Runs the command, its options checked, in the frame every command shares;
// the exit status.
int RunCommand(const Command& command, const Options& o);

// The run of a command that writes, on its input and output: the output
// prepared before and put in place after.
Status RunWithOutput(const Command& command, const Options& o);

// With --out-dir (OutDir.cpp): where the input is written, DIR/NAME.bmp,
// NAME its own name with .bmp for its extension (a .bmp file keeps it).
std::string OutputInDir(const std::string& dir, const std::string& in);
// Done when every path given with --out-dir is an input that can be written
// there under a name of its own.
Status CheckOutDir(const Options& o);
// Runs the command on each input as a job of its own, written to --out-dir,
// several at once; the exit status, 1 when any failed.
int RunEach(const Command& command, const Options& o);

extern const Command kDemoCommand;
extern const Command kSaveCommand;
extern const Command kConvertCommand;
extern const Command kPaletteCommand;
extern const Command kInfoCommand;

} // namespace zeb::tools
