#!/usr/bin/env python3
# Quotes the examples in docs/API.md again after they changed: the fenced
# block after each line that names `docs/examples/NAME.cpp` (or a {{NAME}}
# line in its place) becomes that file, whole.
import pathlib
import re

docs = pathlib.Path(__file__).resolve().parents[2]
page_path = docs / "API.md"


def source(name):
    return "```cpp\n" + (docs / "examples" / (name + ".cpp")).read_text() + "```"


def requote(match):
    return match.group(1) + source(match.group(2))


page = page_path.read_text()
page = re.sub(r"^\{\{(\w+)\}\}$", lambda m: source(m.group(1)), page, flags=re.M)
page = re.sub(r"(`docs/examples/(\w+)\.cpp`[^\n]*\n\n)```cpp\n.*?```", requote, page, flags=re.S)
page_path.write_text(page)
