#!/usr/bin/env python3
"""Checks the floors' libraries for calls that go the wrong way, and those
that must keep no state for writable data.

Usage: file_circles.py NM [--stateless NAME]... LIBRARY...
(the floors' static libraries, lowest first; NAME: a library, by its file
name, that must hold no writable data: no state of its own)

From the symbols of each object file (nm), a file that uses a function or a
variable defined in another file depends on it. Two kinds of dependency fail:
a circle of files inside one floor (a file that, through calls, depends on
itself), and a file that uses what only a higher floor defines (an upward
call through a declaration that no include shows). A weak definition (an
inline function, a template) belongs to every file that has it and makes no
dependency.
"""
import os
import subprocess
import sys


def symbols(nm, library):
    """{object: (defined, undefined)} for the objects of a static library."""
    out = subprocess.run([nm, "--print-file-name", "--no-sort", library], check=True,
                         capture_output=True, text=True).stdout
    objects = {}
    for line in out.splitlines():
        # "library.a:object.o:                 U name" or "... 0000 T name"
        parts = line.rsplit(":", 1)
        if len(parts) != 2:
            continue
        location, entry = parts
        obj = location.split(":")[-1]
        fields = entry.split()
        if len(fields) < 2:
            continue
        kind, name = fields[-2], fields[-1]
        defined, undefined = objects.setdefault(obj, (set(), set()))
        if kind == "U":
            undefined.add(name)
        elif kind in "TDBRC" and kind.isupper():
            defined.add(name)
    return objects


def writable_data(nm, library):
    """(object, name) of each variable a library's code may change: those in
    the data and bss sections, local or global, statics inside functions
    among them (not the tables that are read-only once relocated)."""
    out = subprocess.run([nm, "--format=sysv", "--print-file-name", "--demangle", library], check=True,
                         capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        # "library.a:object.o:name|value|class|type|size|line|section"
        fields = line.split("|")
        if len(fields) != 7:
            continue
        section = fields[6].strip()
        if not section.startswith((".data", ".bss")) or section.startswith(".data.rel.ro"):
            continue
        location, name = fields[0].rsplit(".o:", 1)[0] + ".o", fields[0].rsplit(".o:", 1)[1].strip()
        found.append((location.split(":")[-1], name))
    return found


def circles(edges):
    """The strongly connected sets of more than one file (Tarjan, iterative)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for root in edges:
        if root in index:
            continue
        work = [(root, iter(sorted(edges[root])))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                members = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    members.append(member)
                    if member == node:
                        break
                if len(members) > 1:
                    found.append(sorted(members))
    return found


def main():
    nm, libraries = sys.argv[1], sys.argv[2:]
    stateless = []
    while libraries[:1] == ["--stateless"]:
        stateless.append(libraries[1])
        libraries = libraries[2:]
    floors = [symbols(nm, library) for library in libraries]
    # Where each strong definition is: its floor and file.
    home = {}
    for level, objects in enumerate(floors):
        for obj, (defined, _) in objects.items():
            for name in defined:
                home[name] = (level, obj)
    failures = []
    for level, objects in enumerate(floors):
        floor = libraries[level]
        edges = {obj: set() for obj in objects}
        for obj, (defined, undefined) in objects.items():
            for name in undefined - defined:
                if name not in home:
                    continue  # the C and C++ libraries, the system
                where, other = home[name]
                if where > level:
                    failures.append(f"{floor}: {obj} uses {name}, defined above it in {libraries[where]} ({other})")
                elif where == level and other != obj:
                    edges[obj].add(other)
        for members in circles(edges):
            failures.append(f"{floor}: a circle of files: {' '.join(members)}")
            for obj in members:
                uses = sorted(other for other in edges[obj] if other in members)
                names = sorted(name for name in objects[obj][1] if home.get(name, (None, None))[1] in uses)
                failures.append(f"    {obj} -> {' '.join(uses)} ({', '.join(names[:6])})")
    for library in libraries:
        if os.path.basename(library) in stateless:
            for obj, name in writable_data(nm, library):
                failures.append(f"{library}: {obj} keeps state: {name}")
    for failure in failures:
        print(failure)
    print(f"{len(libraries)} floors, {sum(len(objects) for objects in floors)} files: "
          f"{'no upward call, no circle' if not failures else 'FAILED'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
