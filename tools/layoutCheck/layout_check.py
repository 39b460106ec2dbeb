"""The source tree's layout rules, checked from the tracked files (see tools/layout-check)."""

import subprocess
import sys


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


def check_case(paths):
    """Two paths that differ only by case are one path on a case-insensitive file system."""
    by_folded = {}
    for p in with_folders(paths):
        by_folded.setdefault(p.casefold(), []).append(p)
    clashes = [names for names in by_folded.values() if len(names) > 1]
    return ["paths differ only by case: " + ", ".join(names) for names in clashes]


CHECKS = {
    "case": check_case,
}


def main(argv):
    names = argv or list(CHECKS)
    unknown = [n for n in names if n not in CHECKS]
    if unknown:
        print("layout-check: unknown check " + ", ".join(unknown) + "; known: " + ", ".join(CHECKS),
              file=sys.stderr)
        return 2
    paths = tracked_paths()
    failed = False
    for name in names:
        problems = CHECKS[name](paths)
        for p in problems:
            print(f"layout-check: {name}: {p}")
        print(f"layout-check: {name}: {'FAILED' if problems else 'ok'}")
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
