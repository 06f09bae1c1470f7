#!/usr/bin/env python3
"""Prints the build targets that the tests matching a ctest -R pattern need, one per line.

The test names come from the sources (TEST, TEST_F, TEST_P as "Suite.Name"), so nothing has to be built
first; the tests registered by name (the real-window checks, the emulator's self-test) are listed here.
Prints "ALL" when the pattern cannot be mapped (then everything is built).
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
TEST_DECL = re.compile(r"^\s*(?:TEST|TEST_F|TEST_P|TYPED_TEST)\(\s*(\w+)\s*,\s*(\w+)", re.M)
DISCOVER = re.compile(r"gtest_discover_tests\(\s*(\w+)")
NAMED = {
    "XvfbNumericEdit": ["brindle-xvfb-edit"],
    "XvfbGridCheckColumn": ["brindle-xvfb-grid"],
    "XvfbBrindleMenuAndClose": ["Brindle", "brindle-admin", "brindle-cli"],
    "XvfbBrindleWizard": ["Brindle", "brindle-admin"],
    "platform_emulator_selftest": [],
    "monkey_short": ["brindle-monkey"],
    "PackagingInstalledLayout": ["brindle-package-files"],
    "XvfbLogin": ["brindle-login"],
    "CliScriptLoop": ["brindle-cli", "brindle-admin"],
    "DemoTryIt": ["brindle-cli", "brindle-admin"],
}


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: test-targets.py PATTERN", file=sys.stderr)
        return 2
    try:
        pattern = re.compile(sys.argv[1])
    except re.error:
        print("ALL")
        return 0
    targets = set()
    for cmake in ROOT.glob("**/tests/CMakeLists.txt"):
        if any(part.startswith("build") for part in cmake.relative_to(ROOT).parts):
            continue
        found = DISCOVER.search(cmake.read_text(encoding="utf-8"))
        if not found:
            continue
        target = found.group(1)
        if pattern.search(target + "_NOT_BUILT"):
            targets.add(target)
            continue
        for source in cmake.parent.glob("*.cpp"):
            text = source.read_text(encoding="utf-8", errors="replace")
            if any(pattern.search(f"{s}.{n}") for s, n in TEST_DECL.findall(text)):
                targets.add(target)
                break
    for name, needs in NAMED.items():
        if pattern.search(name):
            targets.update(needs)
    for target in sorted(targets):
        print(target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
