#!/usr/bin/env python3
"""The editor grammars in editors/ against our own sources: every line of every source of ours
is tokenised without an error scope, by the TextMate grammar (its rules applied as an editor
applies them: at each place the first rule that matches there) and by the Vim syntax file in a
real Vim; both know exactly the core's mnemonics and register names; and a line of nonsense
does give an error in each, so the check can fail."""
import json
import os
import re
import subprocess
import sys
import tempfile

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
ERROR = "invalid.illegal.vmu-asm"


def sources():
    out = []
    for top in ("demo", "tests", "assets"):
        for d, _, files in os.walk(os.path.join(ROOT, top)):
            out += [os.path.join(d, f) for f in sorted(files) if f.endswith((".s", ".i"))]
    return sorted(out)


def rules(grammar):
    return [(re.compile(p["match"]), p["name"]) for p in grammar["patterns"]]


def tokens(compiled, line):
    at, out = 0, []
    while at < len(line):
        for rx, name in compiled:
            m = rx.match(line, at)
            if m and m.end() > at:
                out.append((at, m.group(0), name))
                at = m.end()
                break
        else:
            if not line[at].isspace():
                out.append((at, line[at], ERROR))
            at += 1
    return out


def core_names():
    """The opcode grid's mnemonics and the register names, wherever in core/ they are."""
    core = os.path.join(ROOT, "core")
    text = "".join(open(os.path.join(core, f)).read() for f in sorted(os.listdir(core))
                   if f.endswith((".h", ".cpp")))
    return (set(re.findall(r'\{"([a-z0-9]+)", F::', text)),
            set(re.findall(r'\{"([a-z0-9]+)", reg::', text)))


def words_of(grammar, name):
    for p in grammar["patterns"]:
        if p["name"] == name:
            return set(re.search(r"\(\?:([^)]*)\)", p["match"]).group(1).split("|"))
    return set()


def vim_errors(path):
    vim_dir = os.path.join(ROOT, "editors", "vim")
    check = os.path.join(ROOT, "tests", "editors", "check_vim.vim")
    with tempfile.NamedTemporaryFile("r", suffix=".txt") as out:
        subprocess.run(["vim", "-Nu", "NONE", "-i", "NONE", "-es", "-c", "set rtp^=" + vim_dir,
                        "-c", "syntax on", "-c", "set ft=vmuasm", "-c", "source " + check,
                        "-c", "qa!", path], env=dict(os.environ, OUT=out.name), check=True,
                       stdin=subprocess.DEVNULL, timeout=120)
        return [l for l in open(out.name).read().splitlines() if l]


def main():
    failures = []
    grammar = json.load(open(os.path.join(ROOT, "editors", "vmu-asm.tmLanguage.json")))
    compiled = rules(grammar)
    mnemonics, registers = core_names()
    if words_of(grammar, "keyword.mnemonic.vmu-asm") != mnemonics:
        failures.append("TextMate: the mnemonics are not the core's")
    if words_of(grammar, "variable.language.register.vmu-asm") != registers:
        failures.append("TextMate: the register names are not the core's")
    vim = open(os.path.join(ROOT, "editors", "vim", "syntax", "vmuasm.vim")).read()
    for group, names in (("vmuasmMnemonic", mnemonics), ("vmuasmRegister", registers)):
        m = re.search(r"syn keyword %s (.*)" % group, vim)
        if not m or set(m.group(1).split()) != names:
            failures.append("Vim: the %s words are not the core's" % group)

    files = sources()
    lines = 0
    for path in files:
        for no, line in enumerate(open(path, encoding="latin-1").read().splitlines(), 1):
            lines += 1
            for at, text, name in tokens(compiled, line):
                if name == ERROR:
                    failures.append("TextMate: %s:%d:%d: %r in %r" % (path, no, at + 1, text, line))
                    break
        failures += ["Vim: " + e for e in vim_errors(path)]

    # The checks can fail: nonsense is an error to both.
    with tempfile.NamedTemporaryFile("w", suffix=".s", delete=False) as bad:
        bad.write("  ld ?acc\n")
    try:
        if not any(n == ERROR for _, _, n in tokens(compiled, "  ld ?acc")):
            failures.append("TextMate: '?' is not an error")
        if not vim_errors(bad.name):
            failures.append("Vim: '?' is not an error")
    finally:
        os.unlink(bad.name)

    if len(files) < 10:
        failures.append("only %d sources found under %s" % (len(files), ROOT))
    for f in failures:
        print(f)
    print("%d sources, %d lines, %d failures" % (len(files), lines, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
