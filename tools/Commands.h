// The commands of zebsavebmp that work on images with the CDibData class,
// each in a file of its own. Their options have been checked.
#pragma once

#include "Cli.h"

namespace zeb::tools
{

// convert IN OUT --depth N [--optimal] [--colors N] [--rle]
int RunConvert(const Options& o);
// palette IN [--colors N] [--depth D]
int RunPalette(const Options& o);
// info FILE [--json]
int RunInfo(const Options& o);

} // namespace zeb::tools
