/*
 * Fills Options from the command line with getopt_long, steered by a single table, kOptions. The
 * strings getopt needs are built from that table on the first parse, and the value getopt returns
 * is mapped back to a table entry, whose take function checks and stores what was given. A wrong
 * option does not stop the parse: the first error is kept and returned at the end. The words left
 * over become the command and its paths. getopt keeps its state in globals, so two threads must
 * not parse at once.
 */
#include "Arguments.h"

#include <cstdint>
#include <getopt.h>
#include <string>
#include <vector>

namespace zeb::tools
{
namespace
{

// A whole number of one to `digits` digits.
bool ParseNumber(const char* text, size_t digits, std::uint64_t* pValue)
{
    const std::string s = text;
    // The digit test also refuses the sign and leading blanks that stoull would accept. The length
    // bound prevents overflow, so callers may pass at most 19 digits: nineteen nines still fit in
    // 64 bits, while twenty would make stoull throw.
    if (s.empty() || s.size() > digits || s.find_first_not_of("0123456789") != std::string::npos)
    {
        return false;
    }
    *pValue = std::stoull(s);
    return true;
}

// Three digits bound the result to 0..999, so the cast to int is exact: "008" gives 8, "0008" is
// refused. *pValue is untouched on refusal.
bool ParseSmall(const char* text, int* pValue)
{
    std::uint64_t value = 0;
    if (!ParseNumber(text, 3, &value))
    {
        return false;
    }
    *pValue = int(value);
    return true;
}

bool ParseColor(const char* text, std::uint32_t* pColor)
{
    std::string s = text;
    if (!s.empty() && s[0] == '#')
    {
        s.erase(0, 1);
    }
    // Exactly six digits, so "F80" is refused and stoul cannot overflow; "#FF8000" gives 0xFF8000.
    if (s.size() != 6 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    {
        return false;
    }
    *pColor = std::uint32_t(std::stoul(s, nullptr, 16));
    return true;
}

constexpr char kTakesNumber[] = " takes a number";

// A value that parsed, or the usage error that tells what the option takes.
Status Taken(bool bParsed, OptionId id)
{
    // Only for options that have valueWords: on failure they are appended to the name, as in
    // "--depth takes a number", and a null pointer there would be undefined.
    const OptionEntry& entry = EntryOf(id);
    return bParsed ? Status::Ok()
                   : Status::Usage(std::string("--") + entry.name + entry.valueWords);
}

// A flag is set when given, and given when set.
template <bool Options::*Flag> Status SetFlag(const char*, Options* p)
{
    p->*Flag = true;
    return Status::Ok();
}

template <bool Options::*Flag> bool FlagGiven(const Options& o)
{
    return o.*Flag;
}

// Entries must stand in the order of OptionId, because EntryOf uses the id as the index. An entry
// with null valueWords gets a null value in its take function, so that function must not read it.
const OptionEntry kOptions[] = {
    {kOptDdb, "ddb", 0, nullptr, Takers::Named, SetFlag<&Options::ddb>, FlagGiven<&Options::ddb>,
     "save"},
    {kOptOptimal, "optimal", 0, nullptr, Takers::Named, SetFlag<&Options::optimal>,
     FlagGiven<&Options::optimal>, "convert"},
    {kOptDepth, "depth", 'd', kTakesNumber, Takers::Named,
     [](const char* value, Options* p) {
         // Set before the value is parsed, so the option counts as given even when its value is
         // refused.
         p->depthGiven = true;
         return Taken(ParseSmall(value, &p->depth), kOptDepth);
     },
     [](const Options& o) { return o.depthGiven; }, nullptr},
    {kOptRle, "rle", 'r', nullptr, Takers::Named, SetFlag<&Options::rle>, FlagGiven<&Options::rle>,
     nullptr},
    {kOptColors, "colors", 'c', kTakesNumber, Takers::Named,
     [](const char* value, Options* p) {
         p->colorsGiven = true;
         return Taken(ParseSmall(value, &p->colors), kOptColors);
     },
     [](const Options& o) { return o.colorsGiven; }, nullptr},
    {kOptJson, "json", 0, nullptr, Takers::Named, SetFlag<&Options::json>,
     FlagGiven<&Options::json>, nullptr},
    {kOptBrief, "brief", 0, nullptr, Takers::Named, SetFlag<&Options::brief>,
     FlagGiven<&Options::brief>, "info"},
    {kOptVerbose, "verbose", 'v', nullptr, Takers::Writers, SetFlag<&Options::verbose>,
     FlagGiven<&Options::verbose>, nullptr},
    {kOptMaxPixels, "max-pixels", 0, kTakesNumber, Takers::Readers,
     [](const char* value, Options* p) {
         p->maxPixelsGiven = true;
         return Taken(ParseNumber(value, 19, &p->maxPixels), kOptMaxPixels);
     },
     [](const Options& o) { return o.maxPixelsGiven; }, nullptr},
    {kOptBackground, "background", 0, " takes a colour as RRGGBB", Takers::Readers,
     [](const char* value, Options* p) {
         // Parsed into a local first, so a refused colour leaves background as it was.
         std::uint32_t color = 0;
         if (!ParseColor(value, &color))
         {
             return Taken(false, kOptBackground);
         }
         p->background = color;
         return Status::Ok();
     },
     [](const Options& o) { return o.background.has_value(); }, nullptr},
    {kOptNoAutoOrient, "no-auto-orient", 0, nullptr, Takers::Readers,
     [](const char*, Options* p) {
         p->autoOrient = false;
         return Status::Ok();
     },
     [](const Options& o) { return !o.autoOrient; }, nullptr},
    {kOptAcceptDamage, "accept-damage", 0, nullptr, Takers::Readers,
     SetFlag<&Options::acceptDamage>, FlagGiven<&Options::acceptDamage>, nullptr},
    {kOptPalette, "palette", 0, " takes refined or octree", Takers::Named,
     [](const char* value, Options* p) {
         const std::string kind = value;
         if (kind != "refined" && kind != "octree")
         {
             return Taken(false, kOptPalette);
         }
         p->refined = kind == "refined";
         return Status::Ok();
     },
     [](const Options& o) { return o.refined.has_value(); }, nullptr},
    {kOptDither, "dither", 0, nullptr, Takers::Named,
     [](const char*, Options* p) {
         // Shares its field with --no-dither: the last of the two on the command line wins, and
         // only that one is then reported as given.
         p->dither = true;
         return Status::Ok();
     },
     [](const Options& o) { return o.dither.value_or(false); }, nullptr},
    {kOptNoDither, "no-dither", 0, nullptr, Takers::Named,
     [](const char*, Options* p) {
         p->dither = false;
         return Status::Ok();
     },
     [](const Options& o) { return !o.dither.value_or(true); }, nullptr},
    {kOptForce, "force", 0, nullptr, Takers::Writers, SetFlag<&Options::force>,
     FlagGiven<&Options::force>, nullptr},
    {kOptOutDir, "out-dir", 0, " takes a directory", Takers::Named,
     [](const char* value, Options* p) {
         p->outDir = value;
         return Taken(*value != '\0', kOptOutDir);
     },
     [](const Options& o) { return o.outDir.has_value(); }, "convert"},
    {kOptHelp, "help", 'h', nullptr, Takers::All,
     [](const char*, Options* p) {
         p->help = true;
         return Status::Ok();
     },
     nullptr, nullptr},
    {kOptVersion, "version", 'V', nullptr, Takers::All,
     [](const char*, Options* p) {
         p->version = true;
         return Status::Ok();
     },
     nullptr, nullptr},
};

// What getopt returns for the option: its short form, or for options without
// one the values past every character, in the table's order.
constexpr int kLongOnly = 256;

// Counts the entries without a short form that precede this one: ddb gets 256, optimal 257, and
// json 258, since depth, rle and colors in between have letters. The entry is found by its
// address, so it must be the table's own element, not a copy.
int GetoptValue(const OptionEntry& entry)
{
    if (entry.shortName != 0)
    {
        return entry.shortName;
    }
    int value = kLongOnly;
    for (const OptionEntry& other : kOptions)
    {
        if (&other == &entry)
        {
            break;
        }
        value += other.shortName == 0 ? 1 : 0;
    }
    return value;
}

// The inverse of GetoptValue. No entry has the value 0, so an optopt of 0 yields nullptr, as an
// unknown letter does.
const OptionEntry* EntryOfValue(int value)
{
    for (const OptionEntry& entry : kOptions)
    {
        if (GetoptValue(entry) == value)
        {
            return &entry;
        }
    }
    return nullptr;
}

// The option as the user wrote it, without a value joined by "=".
std::string Written(const char* arg)
{
    const std::string s = arg ? arg : "";
    return s.substr(0, s.find('='));
}

// What getopt_long is given: the short forms (after ':', so that a missing
// value is told apart) and the long forms.
struct GetoptTables
{
    std::string shortOptions = ":";
    std::vector<option> longOptions;

    GetoptTables()
    {
        for (const OptionEntry& entry : kOptions)
        {
            // One field, valueWords, decides both whether getopt demands a value and what the
            // error says, so the two cannot disagree. The short string comes out as ":d:rc:vhV".
            const int hasArg = entry.valueWords ? required_argument : no_argument;
            if (entry.shortName != 0)
            {
                shortOptions += entry.shortName;
                shortOptions += entry.valueWords ? ":" : "";
            }
            longOptions.push_back({entry.name, hasArg, nullptr, GetoptValue(entry)});
        }
        // getopt_long finds the end of the array by this all-zero element.
        longOptions.push_back({nullptr, 0, nullptr, 0});
    }
};

} // namespace

std::span<const OptionEntry> AllOptions()
{
    return kOptions;
}

const OptionEntry& EntryOf(OptionId id)
{
    return kOptions[id];
}

Status ParseArguments(int argc, char** argv, Options* p)
{
    static const GetoptTables tables;
    // Silences getopt's own messages; the errors are worded below instead.
    opterr = 0;
    optind = 0; // GNU: start afresh, and let options follow the file names
    Status bad;
    for (int c; (c = getopt_long(argc, argv, tables.shortOptions.c_str(), tables.longOptions.data(),
                                 nullptr)) != -1;)
    {
        // For ':' (a value missing) and '?' (an unknown option, or a value
        // given to one that takes none) getopt names the option, where it
        // knows it, in optopt.
        const OptionEntry* pEntry = EntryOfValue(c == ':' || c == '?' ? optopt : c);
        Status wrong;
        if ((c == ':' || c == '?') && pEntry && !pEntry->valueWords)
        {
            // A value joined by "=" to an option that takes none: getopts
            // tell it by '?' or, the short forms beginning with ':', by ':'.
            wrong = Status::Usage(std::string("--") + pEntry->name + " takes no value");
        }
        else if (c == ':')
        {
            // A long option is named here too: for "--max-pixels" without its value optopt holds
            // that entry's number, 260, and the words become "--max-pixels takes a number".
            wrong = Status::Usage(pEntry ? std::string("--") + pEntry->name + pEntry->valueWords
                                         : std::string("-") + char(optopt) + kTakesNumber);
        }
        else if (c == '?' || !pEntry)
        {
            // An unknown letter is left in optopt, but an unknown long name leaves 0 there, so its
            // text is taken from the word getopt has just passed: "--foo=3" is reported as
            // "--foo".
            wrong = Status::Usage("unknown option " + (optopt != 0 ? std::string("-") + char(optopt)
                                                                   : Written(argv[optind - 1])));
        }
        else
        {
            wrong = pEntry->take(optarg, p);
        }
        // Later errors are dropped, but later options are still stored, so *p may have help set
        // although an error is returned.
        if (bad.IsOk())
        {
            bad = wrong;
        }
    }
    // getopt has moved the words that are not options to the end of argv, so they start at optind
    // wherever they were written. A lone "-" is among them. *p must arrive with an empty command,
    // or the command word would land in paths.
    for (int i = optind; i < argc; ++i)
    {
        if (p->command.empty())
        {
            p->command = argv[i];
        }
        else
        {
            p->paths.push_back(argv[i]);
        }
    }
    return bad;
}

} // namespace zeb::tools
