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


CHECKS = {
    "case": check_case,
    "includes": check_includes,
    "graph": check_graph,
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
    if not names:
        names = [n for n in CHECKS if n != "graph" or build]
    unknown = [n for n in names if n not in CHECKS]
    if unknown:
        print("layout-check: unknown check " + ", ".join(unknown) + "; known: " + ", ".join(CHECKS),
              file=sys.stderr)
        return 2
    paths = tracked_paths()
    failed = False
    for name in names:
        problems = CHECKS[name](paths, build)
        for p in problems:
            print(f"layout-check: {name}: {p}")
        print(f"layout-check: {name}: {'FAILED' if problems else 'ok'}")
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
