#!/usr/bin/env python3
"""Makes bench/call_replay.txt: the system calls of one whole call of the door
(start, S, Enter at the return prompt, Q, up to "Returning to BBS."), taken
from the door's own strace, for bench/call_replay to make again as the floor
of a call that does the door's duties and composes nothing.

usage: scripts/make_call_replay.py DOOR UNIVERSE_DIR [OUT]
DOOR is a Release build of the door (build-bench/veldro), UNIVERSE_DIR the
benchmark's universe (make_universe --seed 2002 --player "Demo Player"); OUT
defaults to bench/call_replay.txt. Re-make it whenever the call's system
calls change (a call of the door under strace shows them).

The call runs as door_bench runs it: in a node directory of its own with a
DOOR32.SYS naming descriptor 5, a socket pair's other end as the caller, the
game files in a shared data directory named with -tw (its TWSMF.DAT of
5,000 taken records, its VELDRO.LOG there from earlier calls), a run
directory of its own. Paths are kept relative to those (@DATA/, @RUN/, @PROGRAM/, the node
directory as the current one); descriptors as the door numbered them.
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

LINE_FD = 5
# What the caller waits for at the end of each screen, in the order of the
# call's conversation, and the keys it then sends.
SCREENS = [("menu", b"Your selection? ", b"S\r"),
           ("return", b"Press [Enter] to return to menu ", b"\r"),
           ("menu", b"Your selection? ", b"Q\r"),
           ("farewell", b"Returning to BBS.", None)]
# The C library's own start and end, which the replay's start and end make
# for themselves, and the heap's growth, which is the door's own storage.
# A signal handler's return (rt_sigreturn) is the kernel's delivery of a
# signal, which the replay's own timers make.
SKIPPED = {"execve", "brk", "arch_prctl", "set_tid_address", "set_robust_list", "rseq", "exit_group", "rt_sigreturn"}


def run_call(door, universe, trace):
    work = tempfile.mkdtemp(prefix="veldro-replay-")
    node, data, run = os.path.join(work, "node"), os.path.join(work, "shared") + "/", os.path.join(work, "run")
    os.makedirs(node)
    shutil.copytree(universe, data)
    # A board's log is there after its first call.
    open(os.path.join(data, "VELDRO.LOG"), "wb").close()
    # The nodes figure's message file: 5,000 taken records, so that the
    # notice reads the whole file and adds its record at the end.
    with open(os.path.join(data, "TWSMF.DAT"), "wb") as messages:
        for index in range(5000):
            record = bytearray(b" " * 186)
            record[0], record[161], record[162] = 10, 2 + index % 150, 0
            messages.write(record)
    with open(os.path.join(node, "DOOR32.SYS"), "wb") as drop:
        drop.write(b"2\r\n5\r\n38400\r\nBench BBS\r\n1\r\nDemo Player\r\nDemo Player\r\n100\r\n120\r\n1\r\n1\r\n")
    # A board's node directory was made long before the call: its scans
    # are kept as they are there (kit/sys/files.cpp keeps a directory's names
    # only when its times are more than a second old).
    time.sleep(2.5)
    caller, line = socket.socketpair()
    env = dict(os.environ, VELDRO_RUN_DIR=run)
    program = os.path.abspath(door)
    process = subprocess.Popen(
        ["strace", "-f", "-qq", "-X", "raw", "-s", "8", "-o", trace, program, "-tw", data],
        cwd=node, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        pass_fds=(LINE_FD,), preexec_fn=lambda: (os.dup2(line.fileno(), LINE_FD), os.set_inheritable(LINE_FD, True)))
    line.close()
    received = b""
    for _, text, keys in SCREENS:
        while text not in received:
            got = caller.recv(65536)
            if not got:
                sys.exit("make_call_replay: the door ended before %r" % text)
            received += got
        received = received[received.index(text) + len(text):]
        if keys:
            caller.send(keys)
    caller.close()
    process.wait()
    return work, node, data, run, os.path.dirname(program) + "/"


# A call a signal cut short ("= ? ERESTARTSYS", a lock wait's blocked fcntl)
# is made again as well.
CALL = re.compile(r"^\d+ +(\w+)\((.*)\) += (-?\w+|\?)")


def number_of(text):
    """A number as strace prints it raw: decimal, 0x hex, 0 octal, or an or of them."""
    value = 0
    for part in text.split("|"):
        value |= int(part, 8 if re.fullmatch(r"0[0-7]+", part) else 0)
    return value


def path_of(text, places):
    path = text.strip('"')
    for prefix, name in places:
        if path.startswith(prefix):
            return name + path[len(prefix):]
    return path


def screen_write(ops, size, how):
    ops.append("screen %d none %s" % (size, how))
    return len(ops) - 1


def convert(trace, places, socket_path):
    ops, screen = [], 0
    started = False
    last_line_write = None
    # The C library's realpath reads each leading part of the path as a link
    # (readlink "/a", "/a/b", ...) and looks that a path ending in '/' names
    # a directory (faccessat2): one "realpath" entry, which the replay makes
    # with its own realpath of the same place.
    walked, walk_entry = None, None
    for raw in open(trace):
        match = CALL.match(raw)
        if not match:
            continue
        name, args, result = match.groups()
        if not started:
            started = name == "mprotect"
            continue
        if name in SKIPPED:
            continue
        fields = [field.strip() for field in re.split(r",(?![^{\[]*[}\]])", args)]
        number = lambda i: number_of(fields[i])
        if socket_path and socket_path in args:
            args = args.replace(socket_path, "@SOCKET")
            fields = [field.replace(socket_path, "@SOCKET") for field in fields]
        if walked is not None:
            path = fields[0 if name == "readlink" else 1].strip('"') if name in ("readlink", "faccessat2") else ""
            if name == "readlink" and path.startswith(walked + "/") and "/" not in path[len(walked) + 1:]:
                walked = path
                ops[walk_entry] = "realpath %s" % path_of(walked, places)
                continue
            if name == "faccessat2" and path == walked + "/" and number(2) == 0:
                ops[walk_entry] = "realpath %s" % path_of(path, places)
                walked = None
                continue
            walked = None
        if name == "readlink" and re.fullmatch(r'"/[^/]+"', fields[0]):
            walked, walk_entry = fields[0].strip('"'), len(ops)
            ops.append("realpath %s" % path_of(walked, places))
        elif name == "openat":
            mode = number(3) if len(fields) > 3 else 0
            ops.append("open %s %s %d %d" % (result, path_of(fields[1], places), number(2), mode))
        elif name == "newfstatat":
            if fields[1] == '""':
                ops.append("fstat %d" % number(0))
            else:
                ops.append("stat %s %d" % (path_of(fields[1], places), number(3) & 0x100 != 0))
        elif name == "getdents64":
            ops.append("dents %d %d" % (number(0), number(2)))
        elif name == "close":
            ops.append("close %d" % number(0))
        elif name in ("read", "write", "sendto") and number(0) == LINE_FD:
            if name == "read":
                ops.append("key")
            elif name == "write":
                last_line_write = screen_write(ops, number(2), "write")
            else:
                last_line_write = screen_write(ops, number(2), "send %d" % number(3))
            if name == "read" and last_line_write is not None:
                ops[last_line_write] = ops[last_line_write].replace(" none ", " %s " % SCREENS[screen][0])
                screen += 1
                last_line_write = None
        elif name in ("read", "write"):
            ops.append("%s %d %d" % (name, number(0), number(2)))
        elif name in ("pread64", "pwrite64"):
            ops.append("%s %d %d %d" % (name[:-2], number(0), number(2), number(3)))
        elif name == "preadv":
            count, offset = args.rsplit(",", 2)[1:]
            ops.append("preadv %d %d %s %d" % (number(0), number_of(count.strip()), result, number_of(offset.strip())))
        elif name == "lseek":
            ops.append("lseek %d %d %d" % (number(0), number(1), number(2)))
        elif name == "fcntl":
            lock = re.search(r"l_type=(\w+)", args)
            ops.append("fcntl %d %d" % (number(0), number(1)) + (" %d" % number_of(lock.group(1)) if lock else ""))
        elif name == "pipe2":
            ends = re.findall(r"\d+", fields[0])
            ops.append("pipe %s %s %d" % (ends[0], ends[1], number(1)))
        elif name == "rt_sigaction":
            ops.append("signal %d %d" % (number(0), "sa_handler=0x1," in args or "sa_handler=0x1}" in args))
        elif name == "alarm":
            ops.append("alarm %d" % number(0))
        elif name == "poll":
            timeout = int(args.rsplit(",", 1)[1])
            watched = re.findall(r"\{fd=(-?\d+)(?:, events=(\w+))?\}", args)
            ops.append("poll %d" % timeout + "".join(" %s:%d" % (fd, number_of(events or "0")) for fd, events in watched))
        elif name == "socket":
            ops.append("socket %s %d %d" % (result, number(0), number(1)))
        elif name in ("bind", "listen"):
            ops.append("%s %d" % (name, number(0)) + (" %d" % number(1) if name == "listen" else ""))
        elif name in ("mkdir", "chmod"):
            ops.append("%s %s %d" % (name, path_of(fields[0], places), number(1)))
        elif name == "unlink":
            ops.append("unlink %s" % path_of(fields[0], places))
        elif name == "mmap":
            ops.append("mmap %d" % number(1))
        elif name == "munmap":
            ops.append("munmap %d" % number(1))
        elif name == "readlink":
            ops.append("readlink %s %d" % (path_of(fields[0], places), number(2)))
        elif name in ("geteuid", "getpid", "getuid"):
            ops.append(name)
        elif name == "getrandom":
            ops.append("getrandom %d" % number(1))
        elif name == "prlimit64":
            ops.append("prlimit")
        elif name == "getsockname":
            ops.append("getsockname %d" % number(0))
        elif name in ("faccessat", "faccessat2"):
            ops.append("access %s %d %d" % (path_of(fields[1], places), number(2), number(3) if len(fields) > 3 else 0))
        elif name == "getcwd":
            ops.append("getcwd %d" % number(1))
        elif name == "timer_create":
            timer = re.search(r"\[(\d+)\]", fields[2]).group(1)
            notify = re.search(r"sigev_notify=(\w+)", fields[1])
            signal = re.search(r"sigev_signo=(\w+)", fields[1])
            ops.append("timer_create %s %d %d %d" % (timer, number(0), number_of(notify.group(1)) if notify else 0,
                                                     number_of(signal.group(1)) if signal else 0))
        elif name == "timer_settime":
            (interval_s, interval_ns), (value_s, value_ns) = re.findall(r"tv_sec=(\d+), tv_nsec=(\d+)", args)[:2]
            ops.append("timer_settime %d %d %d %d" % (number(0), number(1), int(value_s) * 10**9 + int(value_ns),
                                                      int(interval_s) * 10**9 + int(interval_ns)))
        elif name == "timer_delete":
            ops.append("timer_delete %d" % number(0))
        elif name == "rt_sigprocmask":
            # The set is not kept: the door's only use is SIG_SETMASK to none.
            ops.append("sigmask %d" % number(0))
        else:
            sys.exit("make_call_replay: no replay for %s: %s" % (name, raw.strip()))
    if last_line_write is not None:
        ops[last_line_write] = ops[last_line_write].replace(" none ", " %s " % SCREENS[screen][0])
    return ops


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    out = sys.argv[3] if len(sys.argv) == 4 else os.path.join(os.path.dirname(__file__), "..", "bench", "call_replay.txt")
    handle, trace = tempfile.mkstemp(prefix="veldro-replay-trace-")
    os.close(handle)
    work, node, data, run, program = run_call(sys.argv[1], sys.argv[2], trace)
    try:
        socket_path = None
        for raw in open(trace):
            found = re.search(r'sun_path="([^"]+)"', raw)
            if found:
                socket_path = found.group(1)
                break
        places = [(data, "@DATA/"), (data.rstrip("/"), "@DATA"), (run + "/", "@RUN/"), (run, "@RUN"),
                  (program, "@PROGRAM/"), (node + "/", "")]
        ops = convert(trace, places, socket_path)
    finally:
        os.unlink(trace)
        shutil.rmtree(work, ignore_errors=True)
    with open(out, "w") as replay:
        replay.write("# The system calls of one call of the door (start, S, Enter, Q), as\n"
                     "# scripts/make_call_replay.py took them from its strace; bench/call_replay\n"
                     "# makes them again. %d calls.\n" % len(ops))
        for op in ops:
            replay.write(op + "\n")
    print("%s: %d system calls" % (out, len(ops)))


if __name__ == "__main__":
    main()
