#!/usr/bin/env python3
"""The sysop and the callers of scripts/bbs-e2e.sh.

configure: answers ENiGMA's `oputil.js config new` on a pseudo-terminal, as
a sysop does, then sets the telnet server on the loopback port, turns the
cursor-position checks off (a script answers no query), lets a login go
straight to the doors menu and adds the door entries of the README.

callers: makes two users through ENiGMA's new-user form over telnet (the
first becomes the sysop), then plays callers with Debian's telnet on a
pseudo-terminal, one case after another, and checks what they get against
the door run outside ENiGMA on the same universe.
"""
import argparse
import fcntl
import glob
import json
import os
import pty
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import termios
import time

STEP_SECONDS = 20  # the longest any one step may take
PASSWORD = "veldro-e2e-pass"

# ENiGMA's user 1, whose real name is not the game name: DOOR32.SYS line 7
# and DOOR.SYS line 36 hold the user name, DOOR.SYS line 10 the real name.
JANE = {"user": "Jane Trader", "real": "Jane Q Public", "sex": "F", "email": "jane@example.invalid"}
NYX = {"user": "Nyx Brisk", "real": "Nyx Brisk", "sex": "M", "email": "nyx@example.invalid"}

# The doors menu's commands for the door entries below.
DOORS = {
    "V32": ("doorVeldroDoor32", "DOOR32", "stdio"),
    "VDS": ("doorVeldroDoorSys", "DOOR", "stdio"),
    "VSK": ("doorVeldroSocket", "DOOR32", "socket"),
}


# The environment of the door entries, as the README gives it: node-pty
# gives the door only these variables.
DOOR_ENV = {"PATH": "/usr/local/bin:/usr/bin:/bin", "VELDRO_DSZ_LINE": "unclean"}


class Failure(Exception):
    pass


def strip_ansi(data):
    text = data.decode("cp437")
    return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text)


class Terminal:
    """A program on a pseudo-terminal of 25 x 80, read as a terminal would."""

    def __init__(self, argv, cwd=None, env=None):
        self.argv = argv
        pid, fd = pty.fork()
        if pid == 0:
            try:
                if cwd:
                    os.chdir(cwd)
                os.execvpe(argv[0], argv, env if env is not None else os.environ)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.data = b""
        self.status = None

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            ready, _, _ = select.select([self.fd], [], [], max(0, left))
            if not ready:
                return
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                self.wait(5)
                return
            self.data += chunk
            if left <= 0:
                return

    def wait_for(self, check, what, seconds=STEP_SECONDS):
        end = time.monotonic() + seconds
        while not check():
            if time.monotonic() > end or (self.status is not None and not check()):
                tail = strip_ansi(self.data[-1500:])
                raise Failure("%s: no %s within %d s; the screen's last text:\n%s" % (self.argv[0], what, seconds, tail))
            self.pump(0.2)

    def wait_text(self, text, since=0, seconds=STEP_SECONDS):
        """Waits until text shows in what arrived after position since (escape sequences left out)."""
        self.wait_for(lambda: text in strip_ansi(self.data[since:]), repr(text), seconds)

    def wait_bytes(self, data, since=0, seconds=STEP_SECONDS):
        self.wait_for(lambda: self.data.find(data, since) >= 0, repr(data), seconds)
        return self.data.find(data, since)

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("cp437")
        os.write(self.fd, data)

    def type(self, text, pause=0.3):
        """Types a field's text and Enter, then lets the form catch up."""
        self.send(text + "\r")
        self.pump(pause)

    def wait(self, seconds):
        end = time.monotonic() + seconds
        while self.status is None and time.monotonic() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = os.waitstatus_to_exitcode(status)
                break
            time.sleep(0.05)
        return self.status

    def hang_up(self):
        """The caller's telnet goes away at once, as a dropped line does."""
        if self.status is None:
            os.kill(self.pid, signal.SIGKILL)
            self.wait(10)
        os.close(self.fd)


def run_node(enigma, script, *args):
    subprocess.run(["node", "-e", script, *args], cwd=enigma, check=True)


# --- configure ----------------------------------------------------------

def configure(args):
    oputil = Terminal(["node", "oputil.js", "config", "new"], cwd=args.enigma)
    answers = [
        ("Create a new configuration?", "y\r"),
        ("Configuration path:", "\r"),
        ("BBS name:", "Veldro Test BBS\r"),
        ("First message conference:", "\r"),
        ("Conference description:", "\r"),
        ("First area in message conference:", "\r"),
        ("Area description:", "\r"),
        ("Logging level:", "\r"),
    ]
    since = 0
    for question, answer in answers:
        oputil.wait_text(question, since)
        since = len(oputil.data)
        oputil.send(answer)
    oputil.wait_text("Configuration generated", since)
    if oputil.wait(STEP_SECONDS) != 0:
        raise Failure("oputil.js config new ended with status %s" % oputil.status)
    oputil.hang_up()

    door_entries = {}
    for menu, drop_file, io in DOORS.values():
        door_args = ["{dropFilePath}", "-tw", args.game]
        if io == "socket":
            door_args += ["-connect", "{srvPort}"]
        door_entries[menu] = {
            "desc": "VELDRO",
            "module": "abracadabra",
            "config": {
                "name": "VELDRO",
                "dropFileType": drop_file,
                "cmd": os.path.join(args.door, "veldro-start"),
                "args": door_args,
                "io": io,
                "env": DOOR_ENV,
            },
        }
    run_node(args.enigma, r"""
        const fs = require("fs"), hjson = require("hjson");
        const [port, entries] = [Number(process.argv[1]), JSON.parse(process.argv[2])];
        const edit = (file, change) => {
            const config = hjson.rt.parse(fs.readFileSync(file, "utf8"));
            change(config);
            fs.writeFileSync(file, hjson.rt.stringify(config));
        };
        const menus = "config/menus/";
        const named = suffix => menus + fs.readdirSync(menus).find(name => name.endsWith(suffix));
        edit("config/config.hjson", config => {
            config.loginServers.telnet.port = port;
            config.loginServers.telnet.address = "127.0.0.1";
            // Both checks ask the terminal for the cursor position.
            config.term.checkUtf8Encoding = false;
            config.term.checkAnsiHomePosition = false;
        });
        // An achievement's banner interrupts the menus at any moment.
        edit("config/achievements.hjson", config => { config.enabled = false; });
        // The callers come for the door: a login goes to the doors menu,
        // past the login sequence's screens.
        edit(named("-login.hjson"), config => { config.menus.login.next = "doorsMainMenu"; });
        edit(named("-doors.hjson"), config => {
            for (const [command, menu] of Object.entries(entries.commands))
                config.menus.doorsMainMenu.submit.unshift({ value: { command }, action: "@menu:" + menu });
            Object.assign(config.menus, entries.menus);
        });
    """, str(args.port), json.dumps({"commands": {c: m for c, (m, _, _) in DOORS.items()}, "menus": door_entries}))
    print("bbs-e2e: ENiGMA½ configured on 127.0.0.1 port %d" % args.port)


# --- callers ------------------------------------------------------------

TELNET_ENV = dict(os.environ, TERM="ansi")
HEADING = re.compile(rb"Current Stats for \d\d:\d\d:\d\d [AP]M \w{3} \w{3} \d\d, \d{4}")


def from_enigma(data):
    """The door's bytes as it wrote them: ENiGMA turns every LF into CR LF."""
    return data.replace(b"\r\n", b"\n")


def without_load_time(capture):
    """The status report's heading gives the second the door loaded the game."""
    masked, count = HEADING.subn(b"Current Stats for (the load time)", capture)
    if count != 1:
        raise Failure("the capture holds %d status headings, not one" % count)
    return masked


def expect(condition, what):
    if not condition:
        raise Failure(what)


def expect_same(expected, got, what):
    if expected == got:
        return
    at = next((i for i, (a, b) in enumerate(zip(expected, got)) if a != b), min(len(expected), len(got)))
    raise Failure("%s differs at byte %d of %d/%d:\n  expected %r\n  got      %r" % (
        what, at, len(expected), len(got), expected[max(0, at - 40):at + 40], got[max(0, at - 40):at + 40]))


def capture_file_of(screen):
    """The capture file's bytes from an S run's text: the screen sends each
    capture line as composed with a CR after its final LF; the file stores
    each LF as CR LF."""
    begin = screen.index(b"Command [TL=")
    end = screen.rindex(b"\r\nPress [Enter] to return to menu ")
    body = re.sub(rb"\r\n(\x1b\[[0-9;]*m)*$", b"", screen[begin:end])
    return body.replace(b"\n\r", b"\n").replace(b"\n", b"\r\n")


class Run:
    def __init__(self, args):
        self.args = args
        self.door = os.path.realpath(os.path.join(args.door, "veldro"))
        self.log_path = os.path.join(args.game, "VELDRO.LOG")
        self.enigma_log = os.path.join(args.enigma, "logs", "enigma-bbs.log")
        self.work = os.path.dirname(os.path.abspath(args.enigma))

    # --- ENiGMA and the door as the machine shows them

    def download_files(self):
        """What the door's D runs have in the game directory: each run's
        VELDRO.TXT lives in a directory of its own."""
        return [os.path.join(directory, name)
                for directory in glob.glob(os.path.join(self.args.game, "VELDRO-DL-*"))
                for name in os.listdir(directory)] + glob.glob(os.path.join(self.args.game, "VELDRO.TXT"))

    def download_file_ready(self):
        files = self.download_files()
        return len(files) == 1 and os.path.basename(files[0]) == "VELDRO.TXT"

    def enigma_running(self):
        return os.path.exists("/proc/%d" % self.args.pid)

    def door_processes(self):
        found = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    if os.readlink("/proc/%s/exe" % entry) == self.door:
                        found.append(int(entry))
                except OSError:
                    pass
        return found

    def wait_until(self, check, what, seconds=STEP_SECONDS):
        end = time.monotonic() + seconds
        while not check():
            if time.monotonic() > end:
                raise Failure("%s within %d s" % (what, seconds))
            time.sleep(0.1)

    def log_events(self):
        """The event texts of VELDRO.LOG, without their time stamps."""
        with open(self.log_path, "rb") as log:
            lines = log.read().decode("cp437").splitlines()
        return [line[12:] for line in lines if line.startswith(">") and len(line) > 12]

    def doors_exited(self, code):
        """How often ENiGMA logged a door's exit with this code."""
        with open(self.enigma_log) as log:
            return sum(1 for line in log if '"msg":"Door exited"' in line and '"exitCode":%d,' % code in line)

    # --- callers

    def telnet(self):
        caller = Terminal(["telnet", "-8", "-E", "127.0.0.1", str(self.args.port)], env=TELNET_ENV)
        caller.wait_text("log off")
        return caller

    def apply(self, user):
        """ENiGMA's new-user form, field by field."""
        caller = self.telnet()
        caller.pump(0.5)
        caller.send("\x1b[B")  # the matrix's second item, "apply"
        caller.pump(0.5)
        caller.send("\r")
        caller.wait_text("smash your keyboard")
        caller.send(" ")
        caller.wait_text("apply / cancel")
        caller.pump(0.5)
        for field in (user["user"], user["real"], "19800101", user["sex"], "Testville", "", user["email"], "",
                      PASSWORD, PASSWORD):
            caller.type(field)
        since = len(caller.data)
        caller.send("\r")  # "apply"
        caller.wait_text("smash your keyboard", since)
        caller.hang_up()

    def login(self, user):
        caller = self.telnet()
        caller.pump(0.5)
        caller.send("\r")  # "login"
        caller.wait_text("0.5.0-beta")
        caller.pump(0.5)
        caller.type(user["user"])
        since = len(caller.data)
        caller.type(PASSWORD)
        caller.wait_text("cmd:", since)
        return caller

    def open_door(self, caller, command):
        """Starts a door entry from the doors menu; where its text begins."""
        start = len(caller.data)
        caller.send(command + "\r")
        caller.wait_bytes(b"Your selection? ", start)
        return start

    def as_written(self, data):
        """The door's bytes as it wrote them, from what the caller got."""
        return from_enigma(data)

    def choose(self, caller, keys, until):
        """Keys at the door's menu; the door's text (as it wrote it) up to the text until."""
        start = len(caller.data)
        caller.send(keys)
        end = caller.wait_bytes(until, start) + len(until)
        return self.as_written(caller.data[start:end])

    def quit_door(self, caller):
        exited = self.doors_exited(50)
        since = len(caller.data)
        caller.send("q\r")
        caller.wait_text("cmd:", since)
        self.wait_until(lambda: self.doors_exited(50) > exited, "no \"Door exited\" with exitCode 50 in ENiGMA's log")

    # --- the door outside ENiGMA, for what it writes

    def direct_run(self, user, node):
        """The door on a pty of its own with ENiGMA's DOOR32.SYS: its menu and its S capture."""
        node_dir = os.path.join(self.work, "direct-" + user["user"].replace(" ", "-"))
        os.makedirs(node_dir, exist_ok=True)
        with open(os.path.join(node_dir, "door32.sys"), "wb") as drop:
            drop.write(("2\r\n-1\r\n115200\r\nVeldro Test BBS\r\n%d\r\n%s\r\n%s\r\n100\r\n546\r\n1\r\n%d\r\n" % (
                node, user["real"], user["user"], node)).encode())
        return self.menu_and_capture(node_dir, DOOR_ENV)

    def menu_and_capture(self, node_dir, env=None):
        """The door started by veldro-start in node_dir outside the BBS, on
        a pty of its own: its text up to the menu's question and its S
        capture; then Q."""
        door = Terminal([os.path.join(self.args.door, "veldro-start"), node_dir, "-tw", self.args.game], env=env)
        end = door.wait_bytes(b"Your selection? ") + len(b"Your selection? ")
        menu = door.data[:end]
        since = len(door.data)
        door.send("s\r")
        end = door.wait_bytes(b"Press [Enter] to return to menu ", since) + len(b"Press [Enter] to return to menu ")
        capture = door.data[since:end]
        door.send("\r")
        door.wait_bytes(b"Your selection? ", end)
        door.send("q\r")
        expect(door.wait(STEP_SECONDS) == 50, "the door outside the BBS ended with %s, not 50" % door.status)
        door.hang_up()
        return menu, capture

    # --- the cases

    def case_menu_toggle_screen_download(self, reference):
        """DOOR32 on stdio: the menu, a toggle, S and D with Zmodem, Q back to ENiGMA."""
        menu, capture = reference
        caller = self.login(JANE)
        start = self.open_door(caller, "V32")
        seen = from_enigma(caller.data[start:])
        expect(menu in seen, "the door's menu did not arrive as the door writes it; it arrived as:\n%r" % seen)

        off = self.choose(caller, "v\r", b"Your selection? ")
        expect("(V)iew Game Status: No" in strip_ansi(off), "V did not turn the status report off:\n%s" % strip_ansi(off))
        on = self.choose(caller, "v\r", b"Your selection? ")
        expect("(V)iew Game Status: Yes" in strip_ansi(on), "V did not turn it on again:\n%s" % strip_ansi(on))

        screen = self.choose(caller, "s\r", b"Press [Enter] to return to menu ")
        expect_same(without_load_time(capture), without_load_time(screen), "S through ENiGMA")
        self.choose(caller, "\r", b"Your selection? ")

        self.choose(caller, "d\r", b"Use which protocol? ")
        expect(self.download_file_ready(), "no VELDRO.TXT of its own at the protocol question: %s" % self.download_files())
        refusal = self.choose(caller, "x", b"Press [Enter] to return to menu ")
        expect(b"Xmodem cannot pass this BBS's line, which is not 8-bit clean: use Zmodem." in refusal,
               "Xmodem was not refused at once:\n%s" % strip_ansi(refusal))
        self.choose(caller, "\r", b"Your selection? ")

        self.choose(caller, "d\r", b"Use which protocol? ")
        received = self.zmodem_download(caller)
        # The file holds each capture line with CR LF; the screen sent LF
        # and a CR after it.
        expect_same(capture_file_of(screen), received, "the Zmodem download against the S capture of the same call")
        self.choose(caller, "\r", b"Your selection? ")
        expect(not self.download_files() and not glob.glob(os.path.join(self.args.game, "VELDRO-DL-*")),
               "the download file left after the download: %s" % self.download_files())
        self.quit_door(caller)
        caller.hang_up()

    def zmodem_download(self, caller):
        """Z at the protocol question, and the caller's terminal hands the
        line to lrzsz's rz (on a socket pair: a protocol program straight on
        a pty loses bytes); the file rz received."""
        since = len(caller.data)
        caller.send("z")
        start = caller.wait_bytes(b"**\x18B00", since)
        directory = os.path.join(self.work, "received-%d" % time.monotonic_ns())
        os.makedirs(directory)
        ours, theirs = socket.socketpair()
        receiver = subprocess.Popen(["rz", "-q"], cwd=directory, stdin=theirs, stdout=theirs,
                                    stderr=subprocess.PIPE)
        theirs.close()
        to_receiver = caller.data[start:]
        to_line = b""
        receiver_open = True
        end = time.monotonic() + 120
        while receiver_open or receiver.poll() is None:
            if time.monotonic() > end:
                receiver.kill()
                raise Failure("rz did not end within 120 s")
            writers = ([ours] if to_receiver else []) + ([caller.fd] if to_line else [])
            readers = [caller.fd] + ([ours] if receiver_open else [])
            readable, writable, _ = select.select(readers, writers, [], 0.2)
            if caller.fd in readable:
                chunk = os.read(caller.fd, 65536)
                caller.data += chunk
                to_receiver += chunk
            if ours in readable:
                try:
                    chunk = ours.recv(65536)
                except ConnectionResetError:
                    # rz ended with bytes unread (the door's text after the
                    # transfer): its end is closed all the same.
                    chunk = b""
                if chunk:
                    to_line += chunk
                else:
                    receiver_open = False
            if ours in writable:
                try:
                    to_receiver = to_receiver[ours.send(to_receiver):]
                except OSError:
                    to_receiver = b""
            if caller.fd in writable:
                to_line = to_line[os.write(caller.fd, to_line):]
        while to_line:
            to_line = to_line[os.write(caller.fd, to_line):]
        ours.close()
        errors = receiver.stderr.read().decode(errors="replace")
        expect(receiver.returncode == 0, "rz ended with status %d: %s" % (receiver.returncode, errors))
        caller.wait_bytes(b"File transfer successful.", start)
        with open(os.path.join(directory, "VELDRO.TXT"), "rb") as received:
            return received.read()

    def case_hang_up(self, at_protocol_question):
        """The caller drops at the menu or in the middle of a D capture run:
        the door ends (SIGHUP from ENiGMA), logs the lost carrier and leaves
        no capture file."""
        caller = self.login(JANE)
        self.open_door(caller, "V32")
        expect(len(self.door_processes()) == 1, "not one door process at the menu: %s" % self.door_processes())
        if at_protocol_question:
            self.choose(caller, "d\r", b"Use which protocol? ")
            expect(self.download_file_ready(), "no VELDRO.TXT of its own at the protocol question: %s" % self.download_files())
        caller.hang_up()
        self.wait_until(lambda: not self.door_processes(), "the door did not end after the hang-up")
        events = self.log_events()
        expect(events[-1] == "Carrier lost, exiting door", "VELDRO.LOG ends with %r" % events[-1])
        expect(not self.download_files() and not glob.glob(os.path.join(self.args.game, "VELDRO-DL-*")),
               "the download file left after the hang-up: %s" % self.download_files())

    def case_real_name(self, reference):
        """DOOR.SYS holds the real name on line 10 and the user name on 36."""
        menu, _ = reference
        caller = self.login(JANE)
        start = self.open_door(caller, "VDS")
        text = strip_ansi(caller.data[start:])
        expect('Searching for user "Jane Q Public" in Trade Wars data file ...' in text and
               'Searching for user "Jane Trader" in Trade Wars data file ...' in text,
               "the door did not search the real name and then the user name:\n%s" % text)
        menu_only = menu[menu.index(b"\x1b[2J"):]
        expect(menu_only in from_enigma(caller.data[start:]), "the menu of the DOOR.SYS entry is not the door's")
        expect('No match for "Jane Q Public", found player "Jane Trader"' in self.log_events(),
               "VELDRO.LOG does not name the player found by the user name")
        self.quit_door(caller)
        caller.hang_up()

    def case_socket(self, reference):
        """io: socket: the door connects to ENiGMA's {srvPort} itself."""
        menu, capture = reference
        caller = self.login(JANE)
        start = self.open_door(caller, "VSK")
        expect(menu in from_enigma(caller.data[start:]), "the menu over the socket is not the door's")
        screen = self.choose(caller, "s\r", b"Press [Enter] to return to menu ")
        expect_same(without_load_time(capture), without_load_time(screen), "S over the socket")
        self.choose(caller, "\r", b"Your selection? ")
        self.choose(caller, "d\r", b"Use which protocol? ")
        expect_same(capture_file_of(screen), self.zmodem_download(caller), "Zmodem over the socket")
        self.choose(caller, "\r", b"Your selection? ")
        self.quit_door(caller)
        caller.hang_up()

    def case_two_nodes(self, references, users=(JANE, NYX), door="V32"):
        """Two callers in the door at once, each with its own capture."""
        callers = [self.login(user) for user in users]
        for caller in callers:
            self.open_door(caller, door)
        self.wait_until(lambda: len(self.door_processes()) == 2, "not two doors at once")
        starts = []
        for caller in callers:
            starts.append(len(caller.data))
            caller.send("s\r")
        for number, (caller, start, (_, capture)) in enumerate(zip(callers, starts, references), 1):
            end = caller.wait_bytes(b"Press [Enter] to return to menu ", start)
            screen = self.as_written(caller.data[start:end + len(b"Press [Enter] to return to menu ")])
            expect_same(without_load_time(capture), without_load_time(screen), "S of caller %d on two nodes" % number)
        for caller in callers:
            self.choose(caller, "\r", b"Your selection? ")
            self.quit_door(caller)
            caller.hang_up()


def add_second_player(game, name):
    """make_universe names one caller; the second user is an active trader
    of that name already, or another active trader renamed."""
    path = os.path.join(game, "TWDATA.DAT")
    with open(path, "r+b") as twdata:
        data = bytearray(twdata.read())
        records = []
        for number in range(2, 152):
            record = 252 + (number - 2) * 126
            active = int.from_bytes(data[record + 110:record + 112], "little", signed=True)
            stored = bytes(data[record + 43:record + 43 + data[record + 42]]).upper()
            records.append((record, active, stored))
        if sum(1 for _, active, stored in records if active and stored == name.upper().encode()) == 1:
            return
        for record, active, stored in records:
            if active and stored not in (JANE["user"].upper().encode(), name.upper().encode()):
                data[record + 42] = len(name)
                data[record + 43:record + 43 + len(name)] = name.encode()
                twdata.seek(0)
                twdata.write(data)
                return
    raise Failure("no second active player in the universe")


def callers(args):
    run = Run(args)
    add_second_player(args.game, NYX["user"])
    references = [run.direct_run(JANE, 1), run.direct_run(NYX, 2)]
    run.wait_until(lambda: port_open(args.port), "ENiGMA did not listen on port %d" % args.port, 60)
    cases = [
        ("two users through the new-user form", lambda: (run.apply(JANE), run.apply(NYX))),
        ("DOOR32 on stdio: menu, toggle, S, Zmodem download, Q", lambda: run.case_menu_toggle_screen_download(
            references[0])),
        ("hang-up at the menu", lambda: run.case_hang_up(False)),
        ("hang-up in the middle of a download capture run", lambda: run.case_hang_up(True)),
        ("DOOR.SYS with a real name that is not the game name", lambda: run.case_real_name(references[0])),
        ("socket door with -connect {srvPort}", lambda: run.case_socket(references[0])),
        ("two nodes at once", lambda: run.case_two_nodes(references)),
    ]
    run_cases("bbs-e2e", cases, lambda: expect(run.enigma_running(), "ENiGMA is not running"))


def run_cases(program, cases, check_bbs):
    """Runs (name, case) one after another, each after check_bbs; the cases
    build on one another, so the first failure ends the run."""
    passed = 0
    for name, case in cases:
        started = time.monotonic()
        try:
            check_bbs()
            case()
        except Failure as failure:
            print("%s: FAIL %s: %s" % (program, name, failure), file=sys.stderr)
            print("%d passed, 1 failed" % passed)
            sys.exit(1)
        passed += 1
        print("%s: ok   %s (%.1f s)" % (program, name, time.monotonic() - started))
    print("%d passed, 0 failed" % passed)


def port_open(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def run_stage(program, stages, options):
    """Runs the stage the command line names (stages: name to function of
    the parsed arguments); options: (option, type, required). A Failure
    ends the program with status 1 and its text."""
    parser = argparse.ArgumentParser(prog=program)
    parser.add_argument("stage", choices=list(stages))
    for option, kind, required in options:
        parser.add_argument(option, type=kind, required=required)
    args = parser.parse_args()
    # The run's doors offer their consoles in a run directory of its own,
    # beside any live board of the account.
    DOOR_ENV["VELDRO_RUN_DIR"] = os.path.join(os.path.dirname(os.path.abspath(args.game)), "run")
    try:
        stages[args.stage](args)
    except Failure as failure:
        print("%s: %s" % (program, failure), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    run_stage("bbs-e2e", {"configure": configure, "callers": callers},
              [("--enigma", str, True), ("--port", int, True), ("--door", str, True), ("--game", str, True),
               ("--pid", int, False)])

