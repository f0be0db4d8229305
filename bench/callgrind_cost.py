#!/usr/bin/python3
"""Instructions spent in named functions, from one callgrind dump, with how often they ran.

  callgrind_cost.py FILE [NAME=PATTERN ...]

Prints "total IR" for the whole dump, then per NAME a line "NAME IR CALLS": the instructions
spent inside any function whose name matches the regular expression PATTERN, its callees
included, summed over its calls from functions the pattern does not match (so nothing counts
twice), and the number of those calls. Reads callgrind's own format, names compressed or not.
"""

import re
import sys


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 64
    wanted = []
    for arg in argv[2:]:
        name, _, pattern = arg.partition("=")
        wanted.append((name, re.compile(pattern)))
    names = {}  # compressed id -> function name
    positions = 1
    ir_index = 0
    total = None
    caller = ""
    callee = ""
    pending_calls = None
    cost = {name: 0 for name, _ in wanted}
    calls = {name: 0 for name, _ in wanted}
    matches = {}  # function name -> the NAMEs whose pattern it matches

    def function(field):
        field = field.strip()
        match = re.match(r"\((\d+)\)(?: (.*))?$", field)
        if not match:
            return field
        if match.group(2) is not None:
            names[match.group(1)] = match.group(2)
        return names.get(match.group(1), field)

    def matching(fn):
        if fn not in matches:
            matches[fn] = {name for name, pattern in wanted if pattern.search(fn)}
        return matches[fn]

    with open(argv[1], encoding="utf-8", errors="replace") as dump:
        for line in dump:
            if pending_calls is not None:
                if line[:1].isdigit() or line[:1] in "+-*":
                    fields = line.split()
                    value = int(fields[positions + ir_index]) if len(fields) > positions + ir_index else 0
                    for name in matching(callee) - matching(caller):
                        cost[name] += value
                        calls[name] += pending_calls
                    pending_calls = None
                    continue
                pending_calls = None
            if line.startswith("fn="):
                caller = function(line[3:])
            elif line.startswith("cfn="):
                callee = function(line[4:])
            elif line.startswith("calls="):
                pending_calls = int(line[6:].split()[0])
            elif line.startswith("positions:"):
                positions = len(line.split()) - 1
            elif line.startswith("events:"):
                events = line.split()[1:]
                ir_index = events.index("Ir") if "Ir" in events else 0
            elif line.startswith(("summary:", "totals:")) and total is None:
                total = int(line.split()[1 + ir_index])
    print(f"total {total or 0}")
    for name, _ in wanted:
        print(f"{name} {cost[name]} {calls[name]}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
