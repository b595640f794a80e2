#!/usr/bin/env bash
# Every script that configures a build installs, first, the packages of
# every find_package that build reaches (scripts/packages.list), so that it
# works as the first command on a new machine. The scripts' builds: their
# own cmake lines, or scripts/eis's builds for those that go through it.
#
#   packages_test.sh CHECKOUT
set -euo pipefail
cd "$1"
/usr/bin/python3 - <<'PY'
import os, re, subprocess, sys

packages = {}      # purpose -> packages
holder = {}        # find_package name -> package
for line in open("scripts/packages.list"):
    line = line.strip()
    if m := re.match(r"find_package (\w+): (\S+)$", line):
        holder[m[1]] = m[2]
    elif m := re.match(r"(\w+): (.*)$", line):
        packages[m[1]] = m[2].split()

def installed(words):
    """What scripts/install-deps.sh installs for these words."""
    if "library" not in words:
        words = ["library", "tools"] + words
    out = []
    for w in words:
        out += packages.get(w, [w])
    return set(out)

def walk(path, opts, found, variables):
    """find_package names the CMake file at path reaches with these options."""
    stack = [(True, True)]  # (active, this branch's condition)
    loops = []              # (variable, values, body lines)
    lines = open(path).read().splitlines()
    def active():
        return all(a for a, _ in stack)
    def condition(text):
        m = re.fullmatch(r"(NOT )?(EIS_BUILD_\w+|CMAKE_CROSSCOMPILING)", text.strip())
        if not m:
            return None  # not decidable here: both branches count
        return opts.get(m[2], False) != bool(m[1])
    def expand(text, var):
        text = text.replace("${CMAKE_CURRENT_SOURCE_DIR}", os.path.dirname(path))
        text = text.replace("${PROJECT_SOURCE_DIR}", ".")
        for k, v in var.items():
            text = text.replace("${" + k + "}", v)
        return text
    def run(body, var):
        nonlocal stack
        for line in body:
            l = line.split("#")[0].strip()
            if m := re.match(r"if\((.*)\)$", l):
                c = condition(expand(m[1], var))
                stack.append((c is not False, c))
            elif l.startswith("else("):
                _, c = stack.pop()
                stack.append((c is not True, c))
            elif l.startswith("endif("):
                stack.pop()
            elif not active():
                continue
            elif m := re.match(r"find_package\((\w+)", l):
                found.add(m[1])
            elif m := re.match(r"add_subdirectory\(([^)\s]+)", l):
                d = os.path.join(os.path.dirname(path), expand(m[1], var))
                if os.path.exists(os.path.join(d, "CMakeLists.txt")):
                    walk(os.path.join(d, "CMakeLists.txt"), opts, found, var)
            elif m := re.match(r"include\((\S+\.cmake)\)", l):
                f = expand(m[1], var)
                if os.path.exists(f):
                    walk(f, opts, found, var)
    # foreach(...) bodies run once per value.
    i, body = 0, []
    out = []
    while i < len(lines):
        l = lines[i].strip()
        if m := re.match(r"foreach\((\w+) (.*)\)$", l):
            name, values = m[1], m[2].split()
            depth, j = 1, i + 1
            while depth:
                depth += lines[j].strip().startswith("foreach(") - lines[j].strip().startswith("endforeach(")
                j += 1
            for v in values:
                out.append((lines[i + 1:j - 1], dict(variables, **{name: v})))
            i = j
        else:
            out.append(([lines[i]], variables))
            i += 1
    for body, var in out:
        run(body, var)

def options_of(words):
    opts = {"EIS_BUILD_TESTS": True}
    for w in words:
        if m := re.match(r"-D(EIS_BUILD_\w+)=(\w*)", w):
            opts[m[1]] = m[2] in ("ON", "1", "TRUE")
        if w.startswith("-DCMAKE_TOOLCHAIN_FILE"):
            opts["CMAKE_CROSSCOMPILING"] = True
    return opts

def reached(opts):
    found = set()
    walk("CMakeLists.txt", opts, found, {})
    return found

failures = 0
def check(what, install_words, option_words):
    global failures
    have = installed(install_words)
    for name in sorted(reached(options_of(option_words))):
        if name not in holder:
            print(f"packages: {what}: find_package({name}) has no line in scripts/packages.list")
            failures += 1
        elif holder[name] not in have:
            print(f"packages: {what}: its build reaches find_package({name}), "
                  f"but it does not install {holder[name]}")
            failures += 1

# scripts/eis's builds.
eis_builds = subprocess.run(["scripts/eis", "--builds"], capture_output=True, text=True, check=True).stdout
for line in eis_builds.splitlines():
    folder, options, purposes = line.split("|")
    check(f"scripts/eis's {folder}", purposes.split(), options.split())

# Every other script that configures: its install-deps words and each of
# its cmake lines (continued lines joined; test.sh's suites add theirs).
for name in sorted(os.listdir("scripts")):
    path = os.path.join("scripts", name)
    if not name.endswith(".sh"):
        continue
    text = open(path).read().replace("\\\n", " ")
    installs = re.findall(r"install-deps\.sh ([^|&>\n]*)", text)
    configures = [l for l in text.splitlines() if re.search(r"\bcmake -S ", l)]
    if not configures:
        continue
    if not installs:
        print(f"packages: {path} configures a build but installs nothing first")
        failures += 1
        continue
    words = [w for w in installs[0].split() if not w.startswith('"') and w != "||"]
    suites = re.findall(r'"(-DCMAKE_BUILD_TYPE[^"]*)"', text)
    base = " ".join(re.findall(r"base_options=\(([^)]*)\)", text))
    for c in configures:
        for suite in suites or [""]:
            check(f"{path}", words, (c + " " + base + " " + suite).split())
sys.exit(1 if failures else 0)
PY
echo "packages: every build's install list covers its find_package calls"
