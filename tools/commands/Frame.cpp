// The frame every command runs in, and the table of the commands.
#include "Command.h"
#include "Damage.h"
#include "Os.h"
#include "ReadDib.h"

#include <algorithm>
#include <iterator>

namespace zeb::tools
{
namespace
{

const Command* const kCommands[] = {
    &kDemoCommand, &kSaveCommand, &kConvertCommand, &kPaletteCommand, &kInfoCommand,
};

// The formats whose names an output might carry by mistake: the program
// writes BMP only.
bool NamesAnotherFormat(const std::string& path)
{
    static const char* const kOthers[] = {".png",  ".jpg",  ".jpeg", ".jpe",  ".gif", ".tif",
                                          ".tiff", ".webp", ".pnm",  ".ppm",  ".pgm", ".pbm",
                                          ".pam",  ".ico",  ".heic", ".avif", ".jxl"};
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of(kPathSeparators);
    if (dot == std::string::npos || (slash != std::string::npos && slash > dot))
    {
        return false;
    }
    const std::string extension = Lowered(path.substr(dot));
    return std::find(std::begin(kOthers), std::end(kOthers), extension) != std::end(kOthers);
}

// Done when the output's name does not promise another format, or --force
// says to write it all the same.
Status CheckOutputName(const Options& o)
{
    const std::string& out = o.paths.back();
    if (o.force || !NamesAnotherFormat(out))
    {
        return Status::Ok();
    }
    return Status::Usage(
        out + ": the program writes BMP files only; name the output .bmp, or give --force");
}

// Done when the options given fit the command, else the first that does not.
Status CheckOptions(const Command& command, const Options& o)
{
    for (const OptionEntry& entry : AllOptions())
    {
        if (!entry.given || !entry.given(o) || command.Takes(entry))
        {
            continue;
        }
        const std::string name = std::string("--") + entry.name;
        return Status::Usage(entry.belongsTo ? name + " belongs to " + entry.belongsTo
                                             : o.command + " takes no " + name);
    }
    return Status::Ok();
}

// Puts the file that the library wrote in place of `path` and, when asked,
// tells what was written.
Status Commit(Output& out, const std::string& path, bool verbose)
{
    const std::string written = verbose ? out.Describe() : "";
    const std::string unplaced = out.Commit();
    if (out.ReaderGone())
    {
        // As cat and other filters end when what reads them has gone:
        // without a word, once the temporary is removed.
        out.Discard();
        EndAsAClosedPipe();
    }
    if (!unplaced.empty())
    {
        return Status::Failure(unplaced).About("cannot write " + Shown(path, true));
    }
    if (verbose)
    {
        Tell(written + "\n");
    }
    return Status::Ok();
}

} // namespace

Status RunWithOutput(const Command& command, const Options& o)
{
    const std::string& path = o.paths.back();
    Output out;
    if (const std::string unwritable = out.Prepare(path); !unwritable.empty())
    {
        return Status::Failure(unwritable).About("cannot write " + Shown(path, true));
    }
    Job job(o, &out);
    const Status ran = command.run(job);
    return ran.IsOk() ? Commit(out, path, o.verbose) : ran;
}

bool Command::Takes(const OptionEntry& entry) const
{
    switch (entry.takers)
    {
    case Takers::All:
        return true;
    case Takers::Readers:
        if (reads)
        {
            return true;
        }
        break;
    case Takers::Writers:
        if (writes)
        {
            return true;
        }
        break;
    case Takers::Named:
        break;
    }
    return std::any_of(options.begin(), options.end(),
                       [&](const TakenOption& t) { return t.id == entry.id; });
}

Status Job::NotRead(const Status& why) const
{
    return NotRead(why, In());
}

Status Job::NotRead(const Status& why, const std::string& path) const
{
    return why.About("cannot read " + Shown(path));
}

Status Job::Read(Input* pInput, RowWatcher* watcher) const
{
    Status read = ReadInput(In(), options, pInput, watcher);
    // A damaged file is refused here, for every command, as other tools
    // refuse it: what the reader makes of it is not the image it was meant
    // to hold.
    if (read.IsOk() && !options.acceptDamage)
    {
        read = CheckDamage(pInput->bmp);
    }
    if (!read.IsOk())
    {
        return NotRead(read);
    }
    if (pInput->alphaDropped)
    {
        NoteOf(In(), "its transparency was dropped; --background RRGGBB composites it on a colour");
    }
    return Status::Ok();
}

Status Job::ReadImage(CDibData& dib, RowWatcher* watcher) const
{
    Input input;
    if (Status read = Read(&input, watcher); !read.IsOk())
    {
        return read;
    }
    return NotRead(ReadDib(input, dib));
}

// One rule for every option of every command: given, and idle at the depths
// the command works at, it is told of and left to do nothing.
void NoteIdleOptions(const Command& command, const Options& o, const Depths& depths)
{
    for (const TakenOption& taken : command.options)
    {
        const OptionEntry& entry = EntryOf(taken.id);
        if (!taken.acts || !entry.given || !entry.given(o) || taken.acts(o, depths))
        {
            continue;
        }
        Note(std::string("--") + entry.name + " does nothing at " + Bits(depths.out) + ": " +
             taken.idle);
    }
}

Status Job::Saved(BOOL bSaved) const
{
    if (bSaved)
    {
        return Status::Ok();
    }
    return Status::OfCode(GetLastError()).About("cannot save " + Shown(options.paths.back(), true));
}

bool OneOf(int value, std::initializer_list<int> values)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

std::string Bits(int n)
{
    return std::to_string(n) + (n == 1 ? " bit" : " bits");
}

bool RunLengthActs(const Options&, const Depths& d)
{
    return d.out == 4 || d.out == 8;
}

std::span<const Command* const> AllCommands()
{
    return kCommands;
}

const Command* FindCommand(const std::string& name)
{
    for (const Command* pCommand : kCommands)
    {
        if (name == pCommand->name)
        {
            return pCommand;
        }
    }
    return nullptr;
}

Status CheckCommand(const Command& command, const Options& o)
{
    if (Status checked = command.check(o); !checked.IsOk())
    {
        return checked;
    }
    // With --out-dir every name written is one that the frame makes.
    if (command.writes && !o.outDir)
    {
        if (Status named = CheckOutputName(o); !named.IsOk())
        {
            return named;
        }
    }
    if (Status taken = CheckOptions(command, o); !taken.IsOk())
    {
        return taken;
    }
    return o.outDir ? CheckOutDir(o) : Status::Ok();
}

int RunCommand(const Command& command, const Options& o)
{
    if (o.outDir)
    {
        return RunEach(command, o);
    }
    if (command.writes)
    {
        return ExitWith(RunWithOutput(command, o), command.name);
    }
    Job job(o, nullptr);
    return ExitWith(command.run(job), command.name);
}

} // namespace zeb::tools
