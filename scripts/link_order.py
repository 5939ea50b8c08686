#!/usr/bin/env python3
"""Writes link_order.txt: the functions and read-only data that one whole call
of the door touches (start, S, Enter at the return prompt, Q), so that the
linker lays them out together and a node keeps only their pages resident.

usage: scripts/link_order.py

Builds a Release door in build-order and runs a new universe's first call
and a later one under callgrind for the functions they run; then it runs
such calls natively with the kernel's page faults recorded (perf: root, or
kernel.perf_event_paranoid at 2 or below), adding what each fault lands on,
until the calls' faults land only on listed code and data. The native runs
find what callgrind cannot see: the C library picks its string functions for
the CPU when the door starts, and callgrind's CPU is not the machine's; and
read-only data, which callgrind does not name. Run it again after a change that adds or renames functions on
the call's path: what the list lacks is only laid out with the cold code.
"""
import bisect
import collections
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-order")
DOOR = os.path.join(BUILD, "veldro")
LIST = os.path.join(ROOT, "link_order.txt")
HEADER = """\
# The door's functions and read-only data that one whole call touches (start,
# S, Enter, Q), for the linker's --symbol-ordering-file: laid out together,
# they keep the rest of the program's pages out of each node's memory.
# Written by scripts/link_order.py; run it again when the call's code changes.
"""
ROUNDS = 12
QUIT_ERRORLEVEL = 50  # Q at the menu


def run(*command, **options):
    subprocess.run(command, check=True, **options)


def build():
    run(os.path.join(ROOT, "scripts/install-packages.sh"), "g++", "cmake", "make", "lld", "valgrind",
        "linux-perf")
    run("cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
        "-DVELDRO_LINK_ORDER=ON", stdout=subprocess.DEVNULL)
    run("cmake", "--build", BUILD, "-j", str(os.cpu_count() or 2), "--target", "veldro", "make_universe",
        stdout=subprocess.DEVNULL)
    cache = open(os.path.join(BUILD, "CMakeCache.txt")).read()
    if "VELDRO_HAVE_LLD:INTERNAL=1" not in cache:
        sys.exit("link_order.py: the build found no lld, so the list would not be used")


def whole_call(work, universe, wrapper, in_game_directory=False):
    """One call on a socket pair, as a BBS starts the door: start, S, Enter, Q;
    with -tw from a node directory of its own, or in_game_directory started
    in the game directory without it (the door then resolves its board from
    the working directory)."""
    node = universe if in_game_directory else tempfile.mkdtemp(dir=work)
    with open(os.path.join(node, "DOOR32.SYS"), "w", newline="") as drop:
        drop.write("\r\n".join(["2", "5", "38400", "Order BBS", "1", "Demo Player", "Demo Player",
                                "100", "120", "1", "1"]) + "\r\n")
    ours, doors = socket.socketpair()
    os.dup2(doors.fileno(), 5)
    environment = dict(os.environ, VELDRO_RUN_DIR=os.path.join(work, "run"))
    door = subprocess.Popen(wrapper + [DOOR] + ([] if in_game_directory else ["-tw", universe]), cwd=node,
                            pass_fds=(5,), env=environment, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL)
    os.close(5)
    doors.close()
    ours.settimeout(120)
    seen = b""

    def wait_for(text):
        nonlocal seen
        while text not in seen:
            piece = ours.recv(65536)
            if not piece:
                sys.exit("link_order.py: the door ended before %r; it said %r" % (text, seen[-300:]))
            seen += piece
        seen = seen[seen.index(text) + len(text):]

    for text, keys in [(b"Your selection? ", b"S\r"), (b"Press [Enter] to return to menu ", b"\r"),
                       (b"Your selection? ", b"Q\r"), (b"Returning to BBS.", None)]:
        wait_for(text)
        if keys:
            ours.sendall(keys)
    ours.close()
    if door.wait() != QUIT_ERRORLEVEL:
        sys.exit("link_order.py: %s ended with %d" % (wrapper[0] if wrapper else "the door", door.returncode))


def first_and_later_call(work, wrapper):
    """A new universe's first call (which makes the log and the message file)
    and a later one started in the game directory, each under wrapper(output
    file); the output files."""
    universe = tempfile.mkdtemp(dir=work)
    shutil.copytree(os.path.join(work, "universe"), universe, dirs_exist_ok=True)
    outputs = [os.path.join(universe, "call%d.out" % call) for call in (1, 2)]
    for call, output in enumerate(outputs):
        whole_call(work, universe, wrapper(output), in_game_directory=call == 1)
    return outputs


def functions_run(work):
    names = set()
    for output in first_and_later_call(work, lambda output: [
            "valgrind", "--tool=callgrind", "--demangle=no", "--callgrind-out-file=" + output,
            "--log-file=" + output + ".log"]):
        for line in open(output):
            match = re.match(r"c?fn=\(\d+\) (.+)$", line)
            if match and not match.group(1).startswith(("0x", "(below main)")):
                names.add(match.group(1))
    return names


def symbols():
    """(address, size, kind, name) of the door's sized code and read-only data, by address."""
    listing = subprocess.run(["nm", "--defined-only", "-S", "-n", DOOR], check=True,
                             capture_output=True, text=True).stdout
    found = []
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in "tTWwrRiV":
            found.append((int(fields[0], 16), int(fields[1], 16), fields[2], fields[3]))
    return found


def read_only_segments():
    """The door's code and read-only data: the pages that stay the file's own
    and that all nodes share. Data that start-up relocates is written whole."""
    headers = subprocess.run(["readelf", "-lW", DOOR], check=True, capture_output=True, text=True).stdout
    segments = []
    for line in headers.splitlines():
        fields = line.split()
        if fields[:1] == ["LOAD"] and "W" not in "".join(fields[6:-1]):
            segments.append((int(fields[2], 16), int(fields[2], 16) + int(fields[5], 16)))
    return segments


def fault_symbols(work, table):
    """The symbols that native calls' page faults land on, in the door's own
    file, each as the set of its names."""
    names = set()
    for record in first_and_later_call(work, lambda output: [
            "perf", "record", "-q", "-e", "page-faults", "-c", "1", "-d", "-o", output, "--"]):
        names |= record_symbols(record, table)
    return names


def record_symbols(record, table):
    script = subprocess.run(["perf", "script", "-i", record, "-F", "addr", "--show-mmap-events"],
                            check=True, capture_output=True, text=True).stdout
    base = None
    addresses = []
    for line in script.splitlines():
        if "PERF_RECORD_" in line:
            mapping = re.search(r"\[(0x[0-9a-f]+)\(0x[0-9a-f]+\) @ 0 .*\]: \S+ (\S+)$", line)
            if mapping and base is None and os.path.realpath(mapping.group(2)) == os.path.realpath(DOOR):
                base = int(mapping.group(1), 16)
        elif line.strip():
            addresses.append(int(line.split()[0], 16))
    if base is None:
        sys.exit("link_order.py: perf recorded no mapping of the door")
    read_only = read_only_segments()
    offsets = [address - base for address in addresses]
    offsets = [offset for offset in offsets if any(low <= offset < high for low, high in read_only)]
    starts = [entry[0] for entry in table]
    # All the names of a symbol: the ones at its address.
    names_at = collections.defaultdict(set)
    for address, _, _, name in table:
        names_at[address].add(name)
    names = set()
    for offset in offsets:
        at = bisect.bisect_right(starts, offset) - 1
        if at >= 0 and offset < table[at][0] + table[at][1]:
            names.add(frozenset(names_at[table[at][0]]))
    return names


def write_list(names):
    with open(LIST, "w") as out:
        out.write(HEADER)
        for name in sorted(names):
            out.write(name + "\n")


def main():
    build()
    work = tempfile.mkdtemp(prefix="veldro-order-")
    try:
        run(os.path.join(BUILD, "make_universe"), "--seed", "2002", "--player", "Demo Player",
            os.path.join(work, "universe"), stdout=subprocess.DEVNULL)
        names = functions_run(work)
        table = symbols()
        # A name that several objects define for a static function of their
        # own would order all of their sections (printf's read_int would bring
        # wide printf's along). The native rounds add it back if it is the
        # only name of code a call runs.
        local_names = collections.Counter(name for _, _, kind, name in table if kind in "tr")
        names -= {name for name, count in local_names.items() if count > 1}
        # The C library's resolvers of its CPU-dependent functions all run
        # when the door starts.
        names |= {name for _, _, kind, name in table if kind == "i"}
        print("callgrind and the resolvers: %d functions" % len(names))
        for round_number in range(1, ROUNDS + 1):
            write_list(names)
            run("cmake", "--build", BUILD, "--target", "veldro", stdout=subprocess.DEVNULL)
            # One name of a symbol orders its section: a symbol already
            # listed under another of its names is not new.
            new = {min(names_of) for names_of in fault_symbols(work, symbols()) if not names_of & names}
            print("round %d: %d more: %s" % (round_number, len(new), " ".join(sorted(new))))
            if not new:
                break
            names |= new
        else:
            sys.exit("link_order.py: the faults still found more after %d rounds" % ROUNDS)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%s: %d names" % (LIST, len(names)))


if __name__ == "__main__":
    main()
