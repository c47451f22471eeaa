"""The include lines of src/ follow the library edges of CMakeLists.txt. Every folder of src/
has the whole of src/ on its include path, so a header of a folder it must not see would
compile (an inline function or a type needs no link); this reads the edges from the
libraries' declarations and checks every quoted include against them: a folder includes its
own headers and those of the libraries it links, directly or through others, and of entry
only the run state's two headers, which themselves include nothing but the platform."""

import os
import re
import unittest

import tool_support as ts

SRC = os.path.join(ts.SOURCE_DIR, "src")
# The two headers of the state library (zelquin_state), which live in src/entry.
STATE_HEADERS = {"entry/run_state.h", "entry/run_context.h"}


def library_edges():
    """library name -> the zelquin libraries it links, from the top CMakeLists.txt."""
    text = ts.read_text(os.path.join(ts.SOURCE_DIR, "CMakeLists.txt"))
    edges = {}
    for name, deps in re.findall(r"^zelquin_subsystem\((\w+)([^)]*)\)", text, re.M):
        edges[name] = set(re.findall(r"\bzelquin_(\w+)", deps))
    (state,) = re.findall(r"^target_link_libraries\(zelquin_state INTERFACE([^)]*)\)", text, re.M)
    edges["state"] = set(re.findall(r"\bzelquin_(\w+)", state))
    return edges


def reachable(edges, name):
    """The libraries `name` links, directly or through others."""
    seen, todo = set(), list(edges[name])
    while todo:
        library = todo.pop()
        if library not in seen:
            seen.add(library)
            todo.extend(edges.get(library, ()))
    return seen


def includes(path):
    """The quoted includes of a source file, as (line number, header)."""
    with open(path, encoding="utf-8") as source:
        return [(number, m.group(1)) for number, line in enumerate(source, 1)
                for m in [re.match(r'\s*#\s*include\s+"([^"]+)"', line)] if m]


def sources(folder):
    for root, _, names in os.walk(os.path.join(SRC, folder)):
        for name in sorted(names):
            if name.endswith((".h", ".cc")):
                yield os.path.join(root, name)


def refused(folder, header, seen):
    """Why `folder` (a library whose own sources these are) may not include `header`, or
    None when it may."""
    if header in STATE_HEADERS:
        return None if folder == "entry" or "state" in seen else "it does not link the state"
    top = header.split("/", 1)[0]
    if top == folder or top in seen:
        return None
    return "it does not link zelquin_" + top


class IncludeEdgesTest(unittest.TestCase):
    def test_every_folder_includes_only_what_it_links(self):
        edges = library_edges()
        self.assertGreaterEqual(set(edges), {"platform", "solvers", "state", "input", "model",
                                             "output", "engine", "entry"})
        wrong = []
        for folder in sorted(set(edges) - {"state"}):
            seen = reachable(edges, folder)
            for path in sources(folder):
                for number, header in includes(path):
                    why = refused(folder, header, seen)
                    if why:
                        wrong.append("%s:%d includes %s, but %s" %
                                     (os.path.relpath(path, SRC), number, header, why))
        self.assertEqual(wrong, [])

    def test_the_state_headers_see_only_the_platform(self):
        edges = library_edges()
        self.assertEqual(edges["state"], {"platform"})
        for header in sorted(STATE_HEADERS):
            for number, included in includes(os.path.join(SRC, header)):
                self.assertTrue(included.startswith("platform/"),
                                "%s:%d includes %s" % (header, number, included))


if __name__ == "__main__":
    unittest.main()
