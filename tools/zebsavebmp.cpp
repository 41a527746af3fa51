// zebsavebmp: saves GDI bitmaps as .bmp files through libZebSaveBmp.so, as
// any host of the library does, and converts, inspects and finds palettes of
// images with the CDibData class. Each command is declared in commands/.
#include "Arguments.h"
#include "Cli.h"
#include "Os.h"
#include "ZebSaveBmp/Version.h"
#include "commands/Command.h"
#include "input/ImageInput.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace zeb::tools
{
namespace
{

constexpr char kVersion[] = ZEB_VERSION_STRING;

// The usage of the program: the synopsis and summary of each command, with
// the options that several of them take.
std::string UsageText()
{
    std::string synopses;
    std::string summaries;
    for (const Command* pCommand : AllCommands())
    {
        // Only the first synopsis finds the string empty and gets "Usage: "; the later ones get
        // seven spaces, the same width, so the program names line up. No line break is added here
        // or for the summaries below, so a command's synopsis and summary must each end with their
        // own.
        synopses += std::string(synopses.empty() ? "Usage: " : "       ") + "zebsavebmp " +
                    pCommand->name + " " + pCommand->synopsis;
        std::string name = pCommand->name;
        // Pads the name to 10 columns but keeps at least one space after it: a 4-letter name grows
        // to 10, a 12-letter one to 13.
        name.resize(std::max<size_t>(name.size() + 1, 10), ' ');
        summaries += "  " + name + pCommand->summary;
    }
    // The text ends on a heading with nothing under it, so the caller must print
    // ReadingOptionsText() straight after it.
    return synopses +
           "       zebsavebmp --help | --version | COMMAND --help\n"
           "\n" +
           summaries +
           "\n"
           "  -v, --verbose  demo, save, convert: tell on standard error what was\n"
           "                 written\n"
           "  --force        demo, save, convert: write BMP also to a name that ends\n"
           "                 in another format's extension (.png, .jpg...)\n"
           "\n"
           "Options of every command that reads an image:\n";
}

constexpr char kUsageTail[] =
    "OUT is a file or - for standard output; a file is replaced only once the\n"
    "new one is complete. Silent on success unless -v.\n"
    "Exit status: 0 success, 1 the operation failed, 2 usage error.\n";

// "A", "A or B", "A, B or C".
std::string ListedWithOr(const std::vector<std::string>& names)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
    {
        // The first name is tested before the last, so a single name gets no separator. With three
        // names the separators are "", ", " and " or ".
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    }
    return text;
}

// What this build reads, told apart by the contents.
std::string InputsText()
{
    std::string text = "IN is a file or - for standard input, read as what its contents say:\n"
                       "  a .bmp file of any header version, depth and encoding\n";
    std::vector<std::string> missing;
    // std::pair deduces const char* for each literal, whatever its length, so the braced list has
    // one element type. Its order is also the order in which missing formats are named.
    for (const auto& [format, words] :
         {std::pair{input::Format::Png, "a PNG file"},
          std::pair{input::Format::Pnm, "a PNM or PAM file (P1 to P7)"},
          std::pair{input::Format::Jpeg, "a JPEG file, turned as its EXIF orientation says"},
          std::pair{input::Format::Gif, "a GIF file (its first frame)"},
          std::pair{input::Format::Tiff, "a TIFF file (its first image)"},
          std::pair{input::Format::Webp, "a WebP file (a still image)"}})
    {
        if (input::CanRead(format))
        {
            text += std::string("  ") + words + "\n";
        }
        else
        {
            missing.push_back(input::FormatName(format));
        }
    }
#ifdef _WIN32
    text += "PNG, JPEG, GIF and TIFF files are read by Windows Imaging Component;\n"
            "gray and palette images among them come out in 24-bit colour.\n";
#endif
    text += "Alpha is dropped (with a note) unless --background gives a colour to\n"
            "composite on.\n";
    // An empty list would leave a sentence that names no format, so it is left out when the build
    // reads them all.
    if (!missing.empty())
    {
        text += "This build reads no " + ListedWithOr(missing) + " files.\n";
    }
    return text;
}

// The options of every command that reads an image.
std::string ReadingOptionsText()
{
    return "  --max-pixels N refuse images of more pixels (" + std::to_string(kDefaultMaxPixels) +
           " by default)\n"
           "  --background RRGGBB  composite transparent inputs on this colour\n"
           "  --no-auto-orient     keep a JPEG's stored orientation\n"
           "  --accept-damage      read a damaged .bmp file as far as it goes (the\n"
           "                       pixels its stream never reaches as index 0)\n"
           "                       in place of refusing it\n";
}

// A null pCommand asks for the general help, which includes the reading options and inputs; a
// command gets those only if it reads images.
int Help(const Command* pCommand)
{
    const bool reads = !pCommand || pCommand->reads;
    // The string from UsageText() is a temporary that lives until the end of this statement, so
    // its c_str() must not be kept for later.
    std::fputs(pCommand ? pCommand->help : UsageText().c_str(), stdout);
    // Every command that writes a file tells of it with -v alike.
    if (pCommand && pCommand->writes)
    {
        std::fputs("  -v, --verbose  tell on standard error what was written\n", stdout);
    }
    if (reads)
    {
        std::fputs(ReadingOptionsText().c_str(), stdout);
    }
    if (!pCommand)
    {
        std::fputs(("\n" + std::string(kUsageTail)).c_str(), stdout);
    }
    if (reads)
    {
        std::fputs(("\n" + InputsText()).c_str(), stdout);
    }
    return kExitSuccess;
}

int Run(int argc, char** argv)
{
    Options options;
    // The status is held back, not acted on at once, so that --help and --version, once recorded
    // in the options, win over an error elsewhere in the arguments.
    const Status parsed = ParseArguments(argc, argv, &options);
    // Null for a name that is not a command, in which case --help falls back to the general help
    // and an error is reported without a command name.
    const Command* pCommand = FindCommand(options.command);
    if (options.help)
    {
        return Help(pCommand);
    }
    if (options.version)
    {
        std::printf("zebsavebmp %s\n", kVersion);
        return kExitSuccess;
    }
    if (!parsed.IsOk())
    {
        return ExitWith(parsed, pCommand ? pCommand->name : "");
    }
    // Tested before the null check below, which would otherwise report a missing command as an
    // unknown one with an empty name.
    if (options.command.empty())
    {
        return UsageError("no command given");
    }
    if (!pCommand)
    {
        return UsageError("unknown command " + options.command);
    }
    // Dereferencing is valid only after the null check above. The command runs only if its options
    // pass this check.
    const Status checked = CheckCommand(*pCommand, options);
    return checked.IsOk() ? RunCommand(*pCommand, options) : ExitWith(checked, pCommand->name);
}

} // namespace
} // namespace zeb::tools

int main(int argc, char** argv)
{
    zeb::tools::PrepareProcess();
    try
    {
        std::vector<std::string> arguments = zeb::tools::ArgumentsOf(argc, argv);
        // These point into the strings of arguments, which must stay alive and unchanged until Run
        // returns.
        std::vector<char*> pointers;
        // Taken by reference, since pointers into a per-iteration copy would dangle.
        for (std::string& a : arguments)
        {
            pointers.push_back(a.data());
        }
        // Ends the array as argv conventionally ends, with a null at index argc. The count passed
        // to Run leaves it out: three arguments make four pointers and a count of 3.
        pointers.push_back(nullptr);
        return zeb::tools::Run(int(arguments.size()), pointers.data());
    }
    catch (const std::bad_alloc&)
    {
        // Prints through a plain format rather than joining strings, which could need memory again
        // just after an allocation failed.
        std::fprintf(stderr, "zebsavebmp: %s\n", zeb::tools::kOutOfMemory);
        return zeb::tools::kExitFailure;
    }
}
