"""The source tree's layout rules, checked from the tracked files and, for the target graph, a
configured build tree (see tools/layout-check)."""

import os
import re
import subprocess
import sys
import tempfile

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")
# Folders of a library that are not its interface.
NOT_INTERFACE = {"internal", "tests", "fuzz", "bench", "testSupport", "linux"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def tracked_paths():
    out = subprocess.run(["git", "ls-files", "-z"], check=True, capture_output=True).stdout
    return [p for p in out.decode("utf-8", "surrogateescape").split("\0") if p]


def with_folders(paths):
    """Every path and each folder above it, once."""
    seen = set()
    for p in paths:
        parts = p.split("/")
        for i in range(1, len(parts) + 1):
            seen.add("/".join(parts[:i]))
    return sorted(seen)


def check_case(paths, _build):
    """Two paths that differ only by case are one path on a case-insensitive file system."""
    by_folded = {}
    for p in with_folders(paths):
        by_folded.setdefault(p.casefold(), []).append(p)
    clashes = [names for names in by_folded.values() if len(names) > 1]
    return ["paths differ only by case: " + ", ".join(names) for names in clashes]


SOURCES_OF = re.compile(r"^# sources of: (\S+)\s*$", re.M)


def library_root(path, cmake_dirs):
    """The folder of the nearest CMakeLists.txt above a file: the library it belongs to. A folder
    whose sources another folder's library compiles says so in its CMakeLists.txt with a line
    "# sources of: <that folder>" and shares that library's internal/ headers."""
    d = os.path.dirname(path)
    # a benchmark folder with a CMakeLists.txt of its own is still its library's
    while d and (d not in cmake_dirs or os.path.basename(d) in NOT_INTERFACE):
        d = os.path.dirname(d)
    if d:
        with open(os.path.join(d, "CMakeLists.txt"), encoding="utf-8") as f:
            m = SOURCES_OF.search(f.read())
        if m:
            return m.group(1)
    return d


def is_interface_header(path):
    return path.endswith((".h", ".hpp")) and not (set(path.split("/")[:-1]) & NOT_INTERFACE)


def check_includes(paths, _build):
    """No file reaches another folder by a relative path; internal/ headers are included only by
    their own library, as "internal/..."; no interface header includes an internal header,
    libtorrent or Boost."""
    problems = []
    cmake_dirs = {os.path.dirname(p) for p in paths if os.path.basename(p) == "CMakeLists.txt"}
    tracked = set(paths)
    for p in paths:
        if not p.endswith(SOURCE_SUFFIXES) or not os.path.isfile(p):
            continue
        with open(p, encoding="utf-8", errors="replace") as f:
            text = f.read()
        interface = is_interface_header(p)
        for kind, name in INCLUDE.findall(text):
            where = f"{p}: #include {kind}{name}"
            if kind == '"' and (name.startswith("../") or "/../" in name):
                problems.append(where + ": a relative path out of the folder")
            if "internal/" in name:
                if kind == "<" or not name.startswith("internal/"):
                    problems.append(where + ": another library's internal header")
                else:
                    root = library_root(p, cmake_dirs)
                    if os.path.join(root, name) not in tracked:
                        problems.append(where + ": not an internal header of this library (" + (root or ".") + ")")
                    elif interface:
                        problems.append(where + ": an interface header includes an internal one")
            if interface and kind == "<" and name.startswith(("libtorrent/", "boost/")):
                problems.append(where + ": an interface header includes " + name.split("/")[0])
    return problems


# Libraries whose public headers may still be included by their bare name from other
# libraries, with the kind of each:
#   test doubles  the servers, fixture writers and harnesses tests, fuzz targets and benchmarks
#                 are built with; only those, test support and the programs under tools/ may
#                 name their headers bare
#   to convert    libraries whose headers are to move under a folder named for the library;
#                 each comes off the list then
# A bare-name include of any other library's public header fails.
BARE_ALLOWED_TEXT = """
tools/xvfbServer: test doubles
tools/testHttpServer: test doubles
tools/demoServices: test doubles
tools/demoSwarm: test doubles
tools/imageFixtures: test doubles
tools/fontMaker: test doubles
tools/ddsxMaker: test doubles
prog/1stPartyLibs/brinsel: to convert
prog/1stPartyLibs/brinsel/vm: to convert
prog/1stPartyLibs/brinsel/compiler: to convert
prog/1stPartyLibs/brinsel/stdlib: to convert
prog/1stPartyLibs/brinsel/bsplus: to convert
prog/1stPartyLibs/brinsel/bsbind: to convert
prog/gameLibs/brinsel/bsModules: to convert
"""
BARE_KINDS = ("test doubles", "to convert")


def bare_allowed():
    out = {}
    for line in BARE_ALLOWED_TEXT.strip().split("\n"):
        if line.strip():
            folder, kind = (x.strip() for x in line.split(":", 1))
            if kind not in BARE_KINDS:
                raise ValueError(f"BARE_ALLOWED_TEXT: {folder}: unknown kind {kind!r}")
            out[folder] = kind
    return out


def check_bare(paths, _build):
    """No bare-name include of another library's public header: a <x.h> or "x.h" without a folder
    is resolved to the tracked headers of that name, and it is refused when the one it names
    belongs to another library (not one on BARE_ALLOWED_TEXT). A library's own headers, and a
    header beside the including file, may be named bare."""
    cmake_dirs = {os.path.dirname(p) for p in paths if os.path.basename(p) == "CMakeLists.txt"}
    sources = [p for p in paths if p.endswith(SOURCE_SUFFIXES) and os.path.isfile(p)]
    headers_by_name = {}
    for p in sources:
        if p.endswith((".h", ".hpp")) and is_interface_header(p):
            headers_by_name.setdefault(os.path.basename(p), []).append(p)
    allowed = bare_allowed()
    root_cache = {}

    def root(path):
        if path not in root_cache:
            root_cache[path] = library_root(path, cmake_dirs)
        return root_cache[path]

    problems, used = [], set()
    for p in sources:
        with open(p, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for kind, name in INCLUDE.findall(text):
            if "/" in name or name not in headers_by_name:
                continue
            if kind == '"' and os.path.join(os.path.dirname(p), name) in headers_by_name[name]:
                continue
            owners = sorted({root(h) for h in headers_by_name[name]})
            if root(p) in owners:
                continue
            # the header of a library on the allowed list may still be named bare; a test
            # double's only by tests, benchmarks, fuzz targets, test support and tools
            in_tests = bool(set(p.split("/")[:-1]) & set(NOT_CODE)) or p.startswith("tools/")
            refused = [o for o in owners if o not in allowed or (allowed[o] == "test doubles" and not in_tests)]
            if not refused:
                used.update(owners)
                continue
            problems.append(f"{p}: #include {kind}{name}{'>' if kind == '<' else kind}: a header of "
                            + ", ".join(refused) + " by its bare name (include it as <folder/" + name + ">)")
    for folder in sorted(set(allowed) - used):
        print(f"layout-check: bare: note: nothing names a header of {folder} bare any more: take it off BARE_ALLOWED_TEXT")
    return problems


# Libraries kept in layer folders: the top folder holds no source, each source sits in one of
# the layer folders (tests/, bench/, fuzz/ and testSupport/ aside), and headers sit in internal/
# or under include/.
LAYERED = {
    "prog/gameLibs/vxGUI": ("scene", "style", "layout", "input", "elements", "effects", "behaviours"),
}


def check_layers(paths, _build):
    """A layered library keeps its sources in its layer folders, none at its top folder, and its
    headers in internal/ or include/."""
    problems = []
    for lib, layers in sorted(LAYERED.items()):
        for p in paths:
            if not p.startswith(lib + "/") or not p.endswith(SOURCE_SUFFIXES):
                continue
            parts = p[len(lib) + 1:].split("/")
            if parts[0] in NOT_INTERFACE - {"internal"}:
                continue
            if p.endswith((".h", ".hpp")):
                if parts[0] not in ("internal", "include"):
                    problems.append(f"{p}: a header of {lib} outside internal/ and include/")
            elif len(parts) == 1:
                problems.append(f"{p}: a source at the top folder of {lib} (it goes in one of its layer folders: "
                                + ", ".join(layers) + ")")
            elif len(parts) != 2 or parts[0] not in layers:
                problems.append(f"{p}: a source of {lib} outside its layer folders (" + ", ".join(layers) + ")")
    return problems


def strongly_connected(succ):
    """The components of a graph (node -> successors) that hold more than one node, each sorted
    (Tarjan's algorithm, without recursion)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    for root in sorted(succ):
        if root in index:
            continue
        work = [(root, iter(sorted(succ[root])))]
        index[root] = low[root] = len(index)
        stack.append(root)
        on_stack.add(root)
        while work:
            n, it = work[-1]
            m = next(it, None)
            if m is not None:
                if m not in index:
                    index[m] = low[m] = len(index)
                    stack.append(m)
                    on_stack.add(m)
                    work.append((m, iter(sorted(succ[m]))))
                elif m in on_stack:
                    low[n] = min(low[n], index[m])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[n])
            if low[n] == index[n]:
                component = []
                while True:
                    m = stack.pop()
                    on_stack.discard(m)
                    component.append(m)
                    if m == n:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


# The include circles the tree had when the circle rule came: a folder and the units of one
# circle in it. The rule fails on any other circle; these are to be broken, and each comes off
# the list then.
KNOWN_CIRCLES_TEXT = """
distribution/foundation: KyDigest KyStringUtils
distribution/foundation: KyParserLazy KyParserVal
distribution/foundation: KyHttpBody KyHttpReq KyHttpTransport
distribution/packages: KydAction KydActionManager KydCheckFast KydKypCompare KydProject KydProjectPoll
distribution/packages: KydTorrentMeta KydTorrentMetaImpl
distribution/packages: KydDownload KydStuckSeeds
distribution/session: KySession KySessionActions KypmasterGetFile
launcher/client/vyxlauncher/src/app: appLayer appServices
launcher/client/vyxlauncher/src/gui: guiDump guiSkin guiViewer launcherGui newsFeed newsMarkup
launcher/client/vyxlauncher/src/script: accountNatives scriptMachine
launcher/client/vyxlauncher/src/worker: gameResPacks gameResPatcher
launcher/client/vyxlauncher/src/worker: downloaderProject projectCallbacks
prog/1stPartyLibs/brinsel/bsplus: brinselObject brinselVM bsplus
prog/1stPartyLibs/brinsel/stdlib: bsstdaux bsstdinternal
prog/1stPartyLibs/brinsel/stdlib: bsstdblob bsstdstream
prog/1stPartyLibs/brinsel/vm: bsapi bsarray bsclass bsclosure bsfuncproto bsgenerator bsinterp bsobject bsstate bsstring
  bstable bsuserdata bsvector bsvm
"""
KNOWN_CIRCLES = [frozenset(os.path.join(folder, u) for u in units.split())
                 for folder, units in (line.split(":") for line in KNOWN_CIRCLES_TEXT.replace("\n  ", " ").strip().split("\n"))]


def check_circles(paths, _build):
    """No include circle among a library's files: a header and the source of the same name are
    one unit (a header in internal/ goes with the source in the folder above), and a unit that
    includes another's header depends on it; those dependencies point one way."""
    cmake_dirs = {os.path.dirname(p) for p in paths if os.path.basename(p) == "CMakeLists.txt"}
    sources = [p for p in paths if p.endswith(SOURCE_SUFFIXES) and os.path.isfile(p)]
    root_of = {p: library_root(p, cmake_dirs) for p in sources}
    headers_by_name = {}
    for p in sources:
        if p.endswith((".h", ".hpp")):
            headers_by_name.setdefault(os.path.basename(p), []).append(p)
    tracked = set(sources)

    # a library whose sources sit in layer folders keeps one internal/ beside them: its header
    # goes with the source of its name in whichever folder of the library that is
    source_by_stem = {}
    for p in sources:
        if not p.endswith((".h", ".hpp")):
            stem = os.path.splitext(os.path.basename(p))[0]
            source_by_stem.setdefault((root_of[p], stem), []).append(p)

    def unit_of(path):
        folder, name = os.path.split(os.path.splitext(path)[0])
        if os.path.basename(folder) == "internal":
            beside = os.path.join(os.path.dirname(folder), name)
            if not any(os.path.splitext(s)[0] == beside for s in source_by_stem.get((root_of[path], name), [])):
                found = source_by_stem.get((root_of[path], name), [])
                if len(found) == 1:
                    return os.path.splitext(found[0])[0]
            return beside
        return os.path.join(folder, name)

    succ = {}
    for p in sources:
        unit = unit_of(p)
        succ.setdefault(unit, set())
        with open(p, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for kind, name in INCLUDE.findall(text):
            beside = os.path.normpath(os.path.join(os.path.dirname(p), name))
            if kind == '"' and beside in tracked:
                targets = [beside]
            else:
                targets = [h for h in headers_by_name.get(os.path.basename(name), []) if h.endswith("/" + name)]
            for h in targets:
                if root_of[h] == root_of[p] and unit_of(h) != unit:
                    succ[unit].add(unit_of(h))
    for unit in list(succ):
        succ[unit] = {m for m in succ[unit] if m in succ}
    problems = []
    found = strongly_connected(succ)
    for c in found:
        # a circle that existed when the rule came, or a part of one left after files moved out
        if any(set(c) <= known for known in KNOWN_CIRCLES):
            continue
        folder = os.path.commonpath(c)
        problems.append("an include circle among " + ", ".join(os.path.relpath(u, folder) for u in c) + " (" + folder + ")")
    for known in sorted(KNOWN_CIRCLES, key=sorted):
        if not any(set(c) <= known for c in found):
            print("layout-check: circles: note: the known circle of " + ", ".join(sorted(known)) +
                  " is gone: take it off KNOWN_CIRCLES")
    return problems


# ---- the target graph

ADD_SUBDIR = re.compile(r"^\s*add_subdirectory\(\s*([^\s)]+)", re.M)
DEFINES = re.compile(r"^\s*(?:add_library|vx_library)\(\s*([A-Za-z0-9_]+)", re.M)


def cmake_dir_order():
    """The folders in the order CMake enters them, each with the targets it makes."""
    order, targets = [], {}

    def visit(d):
        order.append(d)
        path = os.path.join(d, "CMakeLists.txt") if d else "CMakeLists.txt"
        with open(path, encoding="utf-8") as f:
            text = re.sub(r"#.*", "", f.read())
        names = DEFINES.findall(text)
        if not d:
            with open("cmake/VxBuild.cmake", encoding="utf-8") as f:
                names += [n for n in DEFINES.findall(re.sub(r"#.*", "", f.read())) if n != "name"]
        for n in names:
            if n != "name" and not n.startswith("$"):
                targets[n] = len(order) - 1
        for sub in ADD_SUBDIR.findall(text):
            sub = sub.replace("${CMAKE_SOURCE_DIR}/", "").replace("${CMAKE_CURRENT_SOURCE_DIR}/", "")
            visit(os.path.normpath(os.path.join(d, sub)) if d and not sub.startswith(d) else sub)

    visit("")
    return order, targets


def target_graph(build):
    """(libraries: name -> shape, edges: (from, to)) of the configured build tree."""
    with tempfile.TemporaryDirectory() as tmp:
        dot = os.path.join(tmp, "targets.dot")
        subprocess.run(["cmake", "--graphviz=" + dot, build], check=True, capture_output=True)
        with open(dot, encoding="utf-8") as f:
            text = f.read()
    shapes = {m[0]: m[1] for m in re.findall(r'"node\d+" \[ label = "([^"]+)", shape = (\w+)', text)}
    edges = [(a, b) for a, b in re.findall(r'"node\d+" -> "node\d+"\s+// (\S+) -> (\S+)', text)]
    return shapes, edges


LIBRARY_SHAPES = {"octagon", "doubleoctagon", "pentagon", "hexagon"}


def find_cycle(libs, edges):
    succ = {n: [] for n in libs}
    for a, b in edges:
        if a in succ and b in succ:
            succ[a].append(b)
    state, stack = {}, []

    def dfs(n):
        state[n] = 1
        stack.append(n)
        for m in succ[n]:
            if state.get(m) == 1:
                return stack[stack.index(m):] + [m]
            if m not in state:
                found = dfs(m)
                if found:
                    return found
        stack.pop()
        state[n] = 2
        return None

    for n in sorted(succ):
        if n not in state:
            found = dfs(n)
            if found:
                return found
    return None


def readme_library_section():
    with open("README.md", encoding="utf-8") as f:
        text = f.read()
    start = text.find("## Folders and libraries")
    end = text.find("\n## ", start + 1)
    return text[start:end] if start >= 0 else ""


def check_graph(_paths, build):
    """The libraries' target graph has no cycle; a library links only libraries of folders CMake
    enters before its own (the top-level list is in layer order); the README's library table
    names every library."""
    if not build:
        return ["needs a configured build tree: tools/layout-check --build DIR graph"]
    shapes, edges = target_graph(build)
    order, defined = cmake_dir_order()
    ours = {n for n, shape in shapes.items() if shape in LIBRARY_SHAPES and n in defined}
    problems = []
    cycle = find_cycle(ours, edges)
    if cycle:
        problems.append("a cycle of libraries: " + " -> ".join(cycle))
    for a, b in edges:
        if a in ours and b in ours and defined[b] > defined[a]:
            problems.append(f"{a} ({order[defined[a]] or '.'}) links {b}, made later in {order[defined[b]]}")
    section = readme_library_section()
    for n in sorted(ours):
        if f"`{n}`" not in section:
            problems.append(f"README.md's \"Folders and libraries\" does not name the library `{n}`")
    return problems


def report_order(_paths, build):
    """The libraries in layer order (the order the top-level CMakeLists.txt enters their
    folders), each with its folder and the libraries of ours it links directly."""
    if not build:
        return ["needs a configured build tree: tools/layout-check --build DIR order"]
    shapes, edges = target_graph(build)
    order, defined = cmake_dir_order()
    ours = {n for n, shape in shapes.items() if shape in LIBRARY_SHAPES and n in defined}
    build_only = {"vx_options", "vx_headers"}
    links = {n: sorted({b for a, b in edges if a == n and b in ours and b not in build_only}) for n in ours}
    for i, n in enumerate(sorted(ours, key=lambda n: (defined[n], n)), 1):
        folder = order[defined[n]] or "."
        print(f"layout-check: order: {i:3} {n} ({folder})" + (": " + ", ".join(links[n]) if links[n] else ""))
    return []


# ---- public functions of the graphics road with no caller (a report, never a failure)

ROAD_HEADERS = ("prog/vyxorInclude/3d/", "prog/vyxorInclude/image/", "prog/vyxorInclude/gui/",
                "prog/vyxorInclude/shaders/", "prog/vyxorInclude/workCycle/", "prog/vyxorInclude/humanInput/",
                "prog/vyxorInclude/appShell/", "prog/vyxorInclude/perfMon/vx_profiler.h")
NOT_CODE = ("tests", "fuzz", "bench", "execbench", "testSupport")
KEYWORDS = {"return", "else", "case", "new", "delete", "throw", "goto", "sizeof", "do", "co_return", "if", "while",
            "for", "switch", "operator", "typedef", "using", "decltype", "alignof", "static_assert", "catch"}
COMMENTS = re.compile(r"//[^\n]*|/\*.*?\*/|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'", re.S)
DECL = re.compile(r"^\s*(?:template\s*<[^;{}]*>\s*)?((?:\[\[\w+\]\]\s*)?[\w:<>,\*&\s]*?[\w>\*&])\s*\b(~?[A-Za-z_]\w*)\s*"
                  r"\((.*)\)\s*(?:const\s*)?(?:noexcept\s*)?(?:override\s*|final\s*)*(?:=\s*(?:0|default|delete)\s*)?$", re.S)
SCOPE = re.compile(r"\b(namespace|class|struct|union)\b|extern\s*$")
IDENT = re.compile(r"[A-Za-z_]\w*")


def blank_comments(text):
    """Comments and string literals become blanks of the same length (offsets stay)."""
    return COMMENTS.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)) if not m.group(0).startswith(("\"", "'"))
                        else m.group(0)[0] + " " * (len(m.group(0)) - 2) + m.group(0)[-1], text)


def declared_functions(text):
    """(name, offset) of the functions a header declares at namespace and class scope; inline
    bodies, enums and initialisers are skipped."""
    text = re.sub(r"^\s*#.*$", lambda m: " " * len(m.group(0)), blank_comments(text), flags=re.M)
    out, start, i, n = [], 0, 0, len(text)
    while i < n:
        ch = text[i]
        if ch in ";{}":
            chunk = text[start:i]
            if ch == "{" and SCOPE.search(chunk) and "(" not in chunk:
                pass  # into a namespace or class: its members are read
            elif ch == "{":
                decl_body = DECL.match(chunk)
                if decl_body:
                    out.append((decl_body.group(2), start + decl_body.start(2)))
                depth, i = 1, i + 1  # a body, an enum or an initialiser: skipped whole
                while i < n and depth:
                    depth += {"{": 1, "}": -1}.get(text[i], 0)
                    i += 1
                start = i
                continue
            else:
                chunk = re.sub(r"^\s*(?:public|private|protected)\s*:", "", chunk)
                m = DECL.match(chunk)
                if m:
                    out.append((m.group(2), start + m.start(2)))
            start = i + 1
        i += 1
    result = []
    for name, at in out:
        prefix_words = IDENT.findall(text[max(0, text.rfind("\n", 0, at)):at])
        if name.startswith("~") or name.isupper() or set(prefix_words) & KEYWORDS:
            continue
        result.append((name, at))
    return result


def is_definition(text, at, name):
    """Whether the name at this offset of a source file is a declaration or a definition of a
    function (a type before it on its line, a parameter list after it), not a use."""
    line_start = text.rfind("\n", 0, at) + 1
    prefix = re.sub(r"(?:~?\w+::)+$", "", text[line_start:at])
    if not re.match(r"\s*\(", text[at + len(name):]):
        return False
    if re.search(r"(\.|->|[=(,!?:|&+\-]\s*)$", prefix.rstrip() + " ") and not prefix.rstrip().endswith(("&", "*")):
        return False
    words = IDENT.findall(prefix)
    return bool(words) and not set(words) & KEYWORDS and re.fullmatch(r"[\w:<>,\*&\s\[\]]*", prefix) is not None


def report_unused(paths, _build, full=False):
    """Public functions declared in the graphics road's headers that nothing outside tests,
    fuzz targets and benchmarks calls (by name), marked when no test uses them either."""
    headers = [p for p in paths if p.endswith(".h") and p.startswith(ROAD_HEADERS) and os.path.isfile(p)]
    declared, decl_at = {}, set()
    for h in headers:
        with open(h, encoding="utf-8", errors="replace") as f:
            for name, at in declared_functions(f.read()):
                declared.setdefault(name, h)
                decl_at.add((h, at))
    uses, tests = {}, {}
    for p in paths:
        if not p.endswith(SOURCE_SUFFIXES) or not os.path.isfile(p):
            continue
        with open(p, encoding="utf-8", errors="replace") as f:
            text = blank_comments(f.read())
        in_tests = bool(set(p.split("/")[:-1]) & set(NOT_CODE))
        for m in IDENT.finditer(text):
            name = m.group(0)
            if name not in declared or (p, m.start()) in decl_at:
                continue
            if p.endswith(".h") and p.startswith(ROAD_HEADERS) and is_definition(text, m.start(), name):
                continue
            if not p.endswith(".h") and is_definition(text, m.start(), name):
                continue
            (tests if in_tests else uses)[name] = True
    unused = sorted((declared[n], n) for n in declared if n not in uses)
    untested = sum(1 for _, n in unused if n not in tests)
    if full:
        for h, n in unused:
            print(f"layout-check: unused: {h}: {n}" + ("" if n in tests else " (no test either)"))
    print(f"layout-check: unused: report: {len(unused)} of {len(declared)} public functions of the graphics road "
          f"have no caller outside tests ({untested} no test either)" + ("" if full else "; 'unused' lists them"))
    return []


# Checks fail the run; reports print and never fail. A report runs when named; "unused" also
# prints its one-line summary in the default run.
# An object's lists (own, final and style properties, the state words) are written only by the
# scene's own files; everyone else goes through the object's setters, which keep the lists in
# agreement and mark what changed. Files are named by their base name, so a move keeps them.
# The compiler refuses writes of the property lists from outside (they are private, read through
# const accessors); this rule keeps what it cannot see: the state words, which are still public,
# a way round the accessors (const_cast, the scene's write access ObjectLists), and the child and
# layout lists, public for their many readers: a write through "->" or "." of a member of that
# name (a call that changes the list, an assignment of it or of an element, a swap with it, a
# reference that could change it). A pointer member of that name taking null or new[] is another
# struct's (a Tab takes neither).
SCENE_OWN_FILES = re.compile(r"^(guiObject\w*\.cpp|guiScene\w*\.cpp|guiCss\w*\.cpp|guiLayout\w*\.(cpp|h)|vxGuiObject\.h)$")
_TREE_LIST = r"(?:->|\.)\s*(?:children|layoutList2?)\b"
LIST_WRITE = re.compile(
    r"\b(?:ownProps|finalProps|styleProps)(?:\(\))?\.(?:set|add|del|remove|clear|put|erase)\w*\s*\("
    r"|\b(?:ownProps|finalProps|styleProps)(?:\(\))?\.bhvIds\s*(?:=[^=]|\.(?:clear|push_back|erase|insert|append|reset|pop_back)\b)"
    r"|\bdynProps\.(?:stateFlags|cssState)\s*(?:[|&^+-]?=[^=]|\+\+|--)"
    r"|\bconst_cast\s*<\s*(?:vxgui::)?StProps\b|\bObjectLists::|\b(?:ownProps|finalProps|styleProps)_\b"
    r"|" + _TREE_LIST + r"\s*(?:\.|->)\s*(?:push_back|pop_back|insert|erase|clear|resize|reserve|append|assign|swap|"
    r"emplace\w*|del\w*|remove\w*|shrink\w*|set\w*)\s*\("
    r"|" + _TREE_LIST + r"\s*(?:\[[^\]]*\]\s*)?=(?!=)(?!\s*(?:nullptr|new)\b)"
    r"|\bswap\s*\([^)]*" + _TREE_LIST +
    r"|(?<!\bconst )\bTab\s*<\s*(?:vxgui::)?Object\s*\*\s*>\s*&\s*\w+\s*=[^;]*" + _TREE_LIST)


def check_object_lists(paths, _build):
    """Writes of an object's lists from outside the scene's own files (a test, a benchmark or a
    fuzz target of the scene's library is outside, whatever its name)."""
    problems = []
    for p in paths:
        base = os.path.basename(p)
        if not p.endswith(SOURCE_SUFFIXES):
            continue
        if SCENE_OWN_FILES.match(base) and not set(p.split("/")[:-1]) & set(NOT_CODE):
            continue
        with open(p, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if not any(w in text for w in ("Props", "ObjectLists", "children", "layoutList")):
            continue
        lines = [i + 1 for i, line in enumerate(text.split("\n")) if LIST_WRITE.search(line)]
        if lines:
            at = ", ".join(str(n) for n in lines[:8]) + (" ..." if len(lines) > 8 else "")
            problems.append(f"{p}: {len(lines)} direct writes of an object's lists (lines {at}): use the object's setters")
    return problems


CHECKS = {
    "case": check_case,
    "includes": check_includes,
    "circles": check_circles,
    "bare": check_bare,
    "layers": check_layers,
    "objectLists": check_object_lists,
    "graph": check_graph,
}
REPORTS = {
    "order": report_order,
    "unused": lambda paths, build: report_unused(paths, build, full=True),
}


def main(argv):
    build = None
    names = []
    args = iter(argv)
    for a in args:
        if a == "--build":
            build = next(args, None)
        else:
            names.append(a)
    default_run = not names
    if default_run:
        names = [n for n in CHECKS if n != "graph" or build]
    unknown = [n for n in names if n not in CHECKS and n not in REPORTS]
    if unknown:
        print("layout-check: unknown check " + ", ".join(unknown) + "; known: " + ", ".join(list(CHECKS) + list(REPORTS)),
              file=sys.stderr)
        return 2
    paths = tracked_paths()
    failed = False
    for name in names:
        if name in REPORTS:
            for p in REPORTS[name](paths, build):
                print(f"layout-check: {name}: {p}")
            continue
        problems = CHECKS[name](paths, build)
        for p in problems:
            print(f"layout-check: {name}: {p}")
        print(f"layout-check: {name}: {'FAILED' if problems else 'ok'}")
        failed = failed or bool(problems)
    if default_run:
        report_unused(paths, build)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
