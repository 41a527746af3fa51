// The program's options, all in one table: their names, short forms, the
// values they take and where they are kept in Options. A command names the
// options it takes in its declaration (commands/Command.h).
#pragma once

#include "Cli.h"

#include <span>

namespace zeb::tools
{

// The options, in the order their misuse is told.
enum OptionId : int
{
    kOptDdb,
    kOptOptimal,
    kOptDepth,
    kOptRle,
    kOptColors,
    kOptJson,
    kOptBrief,
    kOptVerbose,
    kOptMaxPixels,
    kOptBackground,
    kOptNoAutoOrient,
    kOptAcceptDamage,
    kOptPalette,
    kOptDither,
    kOptNoDither,
    kOptForce,
    kOptOutDir,
    kOptHelp,
    kOptVersion,
};

// Which commands take an option besides those that name it.
enum class Takers
{
    Named,   // only those that name it
    Readers, // every command that reads an image
    Writers, // every command that writes an output
    All,
};

struct OptionEntry
{
    OptionId id;
    const char* name;       // without the leading "--"
    char shortName;         // 0: none
    const char* valueWords; // of an option with a value: what it takes, " takes a number"
    Takers takers;
    // Keeps the option (and its value) in the options; a usage error when
    // the value makes no sense.
    Status (*take)(const char* value, Options* p);
    // Whether the options say it was given (nullptr: it is never refused).
    bool (*given)(const Options& o);
    // The one command it belongs to, where its misuse says so, not "takes no".
    const char* belongsTo;
};

std::span<const OptionEntry> AllOptions();
const OptionEntry& EntryOf(OptionId id);

// The options and paths of the command line into *p; the usage error of the
// first option that is wrong, if any.
Status ParseArguments(int argc, char** argv, Options* p);

} // namespace zeb::tools
