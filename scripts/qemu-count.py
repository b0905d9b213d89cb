#!/usr/bin/env python3
"""Guest instructions qemu ran, from its log on standard input: the blocks it translated (-d
in_asm: "IN:", then one line per instruction, then a blank line) and every block it entered
(-d exec with nochain, so that each entry is logged: "Trace N: HOST [CPU/PC/...]"). Each entry
counts the instructions of the block at its pc. Prints the total."""
import sys

size = {}
entries = {}
start, n = None, 0
for line in sys.stdin:
    c = line[:2]
    if c == "0x":
        if start is None:
            start = int(line.split(":", 1)[0], 16)
        n += 1
    elif c == "Tr":
        pc = line.split("[", 1)[1].split("/", 2)[1]
        entries[pc] = entries.get(pc, 0) + 1
    elif start is not None and not line.strip():
        size[start] = n
        start, n = None, 0
if start is not None:
    size[start] = n
print(sum(k * size.get(int(pc, 16), 0) for pc, k in entries.items()))
