// A command run on many inputs with --out-dir DIR: each input a job of its
// own, written to DIR under its own name, as the command alone would write
// it, several jobs at once.
#include "Command.h"
#include "Files.h"
#include "Os.h"
#include "ZebSaveBmp/common/Bands.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace zeb::tools
{
namespace
{

constexpr char kBmpExtension[] = ".bmp";

// Jobs hold whole images, so as many images are in memory as jobs run. A
// 32-bit process has room for hardly two images at the pixel limit: there
// the jobs run one after another (each on every processor), so that any
// file that converts alone converts among others. Elsewhere one job runs
// on each processor, up to this many.
constexpr unsigned kMostJobs = 32;

unsigned JobsAtOnce(size_t inputs)
{
    if (sizeof(void*) < 8)
    {
        return 1;
    }
    return unsigned(std::min<size_t>({inputs, AvailableProcessors(), kMostJobs}));
}

bool NamedBmp(const std::string& name)
{
    const size_t n = sizeof(kBmpExtension) - 1;
    return name.size() > n && Lowered(name.substr(name.size() - n)) == kBmpExtension;
}

// How two outputs' names are compared: as the system's file names are.
std::string NameKey(const std::string& name)
{
#ifdef _WIN32
    return Lowered(name);
#else
    return name;
#endif
}

struct Planned
{
    std::string in;
    std::string out;
};

std::vector<Planned> Plan(const Options& o)
{
    std::vector<Planned> plans;
    for (const std::string& in : o.paths)
    {
        plans.push_back({in, OutputInDir(*o.outDir, in)});
    }
    return plans;
}

// Done when the directory is there to write to: it is not made, as a name
// mistyped would otherwise scatter the outputs into a new one.
Status CheckDirectory(const std::string& dir)
{
    if (const std::string why = NotADirectory(dir); !why.empty())
    {
        return Status::Failure(why).About("cannot write to " + dir);
    }
    return Status::Ok();
}

// The inputs by what tells their files apart (several names may be one
// file), each with the place it was given in.
using InputFiles = std::multimap<std::string, size_t>;

InputFiles IdentifyInputs(const std::vector<Planned>& plans)
{
    InputFiles files;
    for (size_t k = 0; k < plans.size(); ++k)
    {
        if (std::string id = FileIdentity(plans[k].in); !id.empty())
        {
            files.emplace(std::move(id), k);
        }
    }
    return files;
}

// Done unless the output is the file of another input, which a job may
// still have to read. Its own input it replaces, as convert IN IN does.
Status CheckReplaces(const std::vector<Planned>& plans, size_t k, const InputFiles& inputs)
{
    const std::string id = FileIdentity(plans[k].out);
    if (id.empty())
    {
        return Status::Ok();
    }
    const auto [first, last] = inputs.equal_range(id);
    for (auto at = first; at != last; ++at)
    {
        if (at->second != k)
        {
            return Status::Failure("it is the input " + plans[at->second].in + " as well")
                .About("cannot write " + plans[k].out);
        }
    }
    return Status::Ok();
}

// One input's job, as the command alone runs it; its exit status.
int RunJob(const Command& command, const Options& o, const std::vector<Planned>& plans, size_t k,
           const InputFiles& inputs)
{
    const Planned& p = plans[k];
    Status status = CheckReplaces(plans, k, inputs);
    if (status.IsOk())
    {
        Options one = o;
        one.outDir.reset();
        one.paths = {p.in, p.out};
        try
        {
            status = RunWithOutput(command, one);
        }
        catch (const std::bad_alloc&)
        {
            status = Status::Failure(kOutOfMemory).About("cannot convert " + Shown(p.in));
        }
    }
    return ExitWith(status, command.name);
}

// Tells the messages of the jobs in the order of their inputs, each job's
// whole, as soon as those before it have ended.
class InOrder
{
  public:
    explicit InOrder(size_t n) : m_lines(n), m_ended(n, false)
    {
    }

    void Ended(size_t k, std::string lines)
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_lines[k] = std::move(lines);
        m_ended[k] = true;
        for (; m_next < m_ended.size() && m_ended[m_next]; ++m_next)
        {
            Tell(m_lines[m_next]);
            m_lines[m_next].clear();
        }
    }

  private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
    std::vector<bool> m_ended;
    size_t m_next = 0;
};

} // namespace

std::string OutputInDir(const std::string& dir, const std::string& in)
{
    std::string name = NameOf(in);
    if (!NamedBmp(name))
    {
        // A leading dot starts a hidden file's name, not its extension.
        const size_t dot = name.find_last_of('.');
        name = (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + kBmpExtension;
    }
    const bool separated =
        !dir.empty() && std::string(kPathSeparators).find(dir.back()) != std::string::npos;
    return dir + (separated ? "" : "/") + name;
}

Status CheckOutDir(const Options& o)
{
    std::map<std::string, const std::string*> written;
    for (const std::string& in : o.paths)
    {
        if (in == kStdStream)
        {
            return Status::Usage("--out-dir takes files: standard input has no name to keep");
        }
        if (NameOf(in).empty())
        {
            return Status::Usage(in + " names no file to write under its name");
        }
        const std::string out = OutputInDir(*o.outDir, in);
        const auto [at, added] = written.emplace(NameKey(NameOf(out)), &in);
        if (!added)
        {
            return Status::Usage(*at->second + " and " + in + " would both be written to " + out);
        }
    }
    return Status::Ok();
}

int RunEach(const Command& command, const Options& o)
{
    if (Status there = CheckDirectory(*o.outDir); !there.IsOk())
    {
        return ExitWith(there, command.name);
    }
    const std::vector<Planned> plans = Plan(o);
    const InputFiles inputs = IdentifyInputs(plans);
    const unsigned jobs = JobsAtOnce(plans.size());
    // The jobs share the processors: a job's own bands spread over its part.
    ShareProcessors(jobs);
    InOrder told(plans.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    zeb::RunBands(jobs, [&](unsigned) {
        for (size_t k; (k = next++) < plans.size();)
        {
            std::string lines;
            int status = kExitSuccess;
            {
                MessageHold hold(plans[k].in);
                status = RunJob(command, o, plans, k, inputs);
                lines = hold.Take();
            }
            if (status != kExitSuccess)
            {
                failed = true;
            }
            told.Ended(k, std::move(lines));
        }
    });
    ShareProcessors(1);
    return failed ? kExitFailure : kExitSuccess;
}

} // namespace zeb::tools
