#!/usr/bin/env python3
"""What README.md, docs/*.md and sim/README.md cite must exist: links and
their anchors, paths in the tree, CTest and GoogleTest names, and the options
of script/* and zel-sandbox. Prints each reference that does not and fails.

    docReferences_test.py SOURCE_DIR
"""
import glob
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
docs = [os.path.join(root, "README.md"), os.path.join(root, "sim/README.md")] + sorted(
    glob.glob(os.path.join(root, "docs/*.md")))
tops = ("zellib/", "zelfpgactrl/", "zelinterrupt/", "update/", "sim/", "tests/", "bench/", "fuzz/", "web/",
        "script/", "cmake/", "docs/", ".ci/")
skipped_dirs = {".git", "node_modules"}


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def tree_files():
    for base, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in skipped_dirs and not d.startswith("build")]
        for name in files:
            yield os.path.join(base, name)


def slug(heading):
    """The anchor GitHub gives a heading."""
    text = re.sub(r"[`*_]|\[([^]]*)\]\([^)]*\)", lambda m: m.group(1) or "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    found, in_code = set(), False
    for line in read(path).splitlines():
        if line.startswith("```"):
            in_code = not in_code
        elif not in_code and line.startswith("#"):
            found.add(slug(line.lstrip("#")))
    return found


sources = [p for p in tree_files() if p.endswith((".cpp", ".h", ".c", ".sh", ".py", ".js", ".conf", ".cmake"))
           or os.path.basename(p) == "CMakeLists.txt" or os.access(p, os.X_OK)]
texts = {p: read(p) for p in sources if os.path.isfile(p) and not p.endswith(".md")}

# CTest names as the CMake files declare them; ${...} in a name matches any word.
test_patterns = []
for path, text in texts.items():
    if os.path.basename(path) != "CMakeLists.txt":
        continue
    for name in re.findall(r"(?:add_test\(NAME|zel_add_test\()\s*([\w${}]+)", text):
        if re.fullmatch(r"\$\{\w+\}", name):
            continue
        test_patterns.append(re.compile("^" + re.sub(r"\\\$\\\{\w+\\\}", r"\\w+", re.escape(name)) + "$"))
    # The fuzz targets are registered from a list.
    if path.endswith("fuzz/CMakeLists.txt"):
        for name in re.findall(r"^\s+(\w+)\s+\w+\.cpp", text, re.M):
            test_patterns.append(re.compile("^" + name + "$"))
test_prefixes = {p.pattern[1:].split("_")[0] for p in test_patterns}
gtests = set()
for text in texts.values():
    gtests.update(".".join(m) for m in re.findall(r"\bTEST(?:_F|_P)?\((\w+),\s*(\w+)\)", text))
all_source = "\n".join(texts.values())

problems = []
for doc in docs:
    here = os.path.dirname(doc)
    text = read(doc)
    name = os.path.relpath(doc, root)
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"\w+:", target):
            continue
        path, _, anchor = target.partition("#")
        full = os.path.normpath(os.path.join(here, path)) if path else doc
        if not os.path.exists(full):
            problems.append(f"{name}: link to a missing file: {target}")
        elif anchor and full.endswith(".md") and anchor not in anchors(full):
            problems.append(f"{name}: link to a missing anchor: {target}")
    code = re.findall(r"`([^`\n]+)`", text) + re.findall(r"^    (.+)$", text, re.M)
    for span in code:
        for word in re.findall(r"[\w./-]+", span):
            word = word.rstrip(".")
            if word.startswith(tops) and "*" not in span and "..." not in word and "NAME" not in word:
                candidates = [os.path.join(root, word), os.path.join(here, word)]
                if not any(os.path.exists(c) for c in candidates):
                    problems.append(f"{name}: a path that does not exist: {word}")
            elif (re.fullmatch(r"[a-z][a-z0-9]*(_[a-z0-9]+)+", word) and word.split("_")[0] in test_prefixes
                  and not any(p.match(word) for p in test_patterns)
                  and not re.search(r"\b" + re.escape(word) + r"\b", all_source)):
                problems.append(f"{name}: not a test or a name in the code: {word}")
            elif re.fullmatch(r"[A-Z]\w+\.[A-Z]\w+", word) and word not in gtests:
                problems.append(f"{name}: not a GoogleTest test: {word}")
        # Options up to "--", after which they are the command's.
        for script, options in re.findall(r"((?:script/\w+|zel-sandbox))((?:\s+--?[\w-]+(?:\s+[^\s-][^\s]*)?)+)",
                                          span.split(" -- ")[0]):
            path = os.path.join(root, script) if script.startswith("script/") else os.path.join(
                root, "sim/sandbox/zel-sandbox")
            if not os.path.exists(path):
                continue
            body = read(path)
            for option in re.findall(r"(?<![\w-])(--[\w-]+)", options):
                if option not in body:
                    problems.append(f"{name}: {script} has no option {option}")

for p in problems:
    print(p)
print(f"{len(docs)} documents checked, {len(problems)} references that do not exist")
sys.exit(1 if problems else 0)
