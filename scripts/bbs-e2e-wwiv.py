#!/usr/bin/env python3
"""The sysop and the callers of scripts/bbs-e2e-wwiv.sh.

configure: the board as a sysop sets it up: its users (make_user.cpp
stands in for wwivconfig's curses form), wwivd on the loopback port (no
SSH, no DNS block list, several sessions from one address) and the door's
chains of the README's WWIV section, "DOOR32 (Socket)" with %E and STDIO
with %E, -stdio and the settings of the driver that WWIV's pump needs.

callers: plays callers with Debian's telnet on a pseudo-terminal, one case
after another, and checks what they get against the door run outside WWIV
on the same universe. The terminal, the comparisons and the Zmodem receiver
are those of scripts/bbs-e2e.py.
"""
import importlib.util
import json
import os
import re
import subprocess
import sys
import time

module_found = importlib.util.spec_from_file_location("bbs_e2e", os.path.join(os.path.dirname(__file__), "bbs-e2e.py"))
e2e = importlib.util.module_from_spec(module_found)
module_found.loader.exec_module(e2e)
Failure, expect, expect_same = e2e.Failure, e2e.expect, e2e.expect_same

# WWIV's users: 1 the sysop, 2 a caller whose alias is the game name, 3 one
# whose alias is not (the door finds the player by the real name, DOOR32.SYS
# line 6). Security level 200 gives 200 minutes a call, 500 a day.
SYSOP = {"number": 1, "alias": "SYSOP", "real": "The Sysop", "password": "SYSPASS", "sl": 255}
JANE = {"number": 2, "alias": "JANE TRADER", "real": "Jane Doe", "password": "JANEPW", "sl": 200}
NYX = {"number": 3, "alias": "NYX", "real": "Nyx Brisk", "password": "NYXPW", "sl": 200}
USERS = (SYSOP, JANE, NYX)

# The chains, in the order of the "Which Chain" list.
SOCKET_CHAIN, STDIO_CHAIN = "1", "2"


# --- configure ----------------------------------------------------------

def chain(description, command, exec_mode):
    return {"filename": command, "description": description, "acs": "", "exec_mode": exec_mode, "dir": "bbs",
            "ansi": True, "local_only": False, "multi_user": True, "regby": [], "usage": 0,
            "local_console_cp437": False, "pause": False}


def configure(args):
    for user in USERS:
        subprocess.run([args.make_user, args.board, str(user["number"]), user["alias"], user["real"],
                        user["password"], str(user["sl"])], check=True)
    data = os.path.join(args.board, "data")
    with open(os.path.join(data, "wwivd.json")) as file:
        config = json.load(file)
    wwivd = config["wwivd"]
    wwivd.update(telnet_port=args.port, ssh_port=-1, binkp_port=-1, http_port=args.http_port,
                 http_address="127.0.0.1", do_beginday_event=False)
    wwivd["blocking"].update(use_dns_rbl=False, use_dns_cc=False, auto_blocklist=False, use_badip_txt=False,
                             use_goodip_txt=False, max_concurrent_sessions=4)
    with open(os.path.join(data, "wwivd.json"), "w") as file:
        json.dump(config, file, indent=4)
    start = os.path.join(args.door, "veldro-start")
    chains = [chain("VELDRO", "%s %%E -tw %s" % (start, args.game), "none"),
              chain("VELDRO STDIO", "VELDRO_DSZ_LINE=unclean VELDRO_LINE=telnet %s %%E -tw %s -stdio" % (
                  start, args.game), "STDIO")]
    with open(os.path.join(data, "chains.json"), "w") as file:
        json.dump({"version": 1, "chains": chains}, file, indent=4)
    print("bbs-e2e-wwiv: WWIV configured on 127.0.0.1 port %d" % args.port)


# --- callers ------------------------------------------------------------

def without_cr(data):
    return data.replace(b"\r", b"")


PAUSES = re.compile(r"More\? \[Y/n/c\]|Hit any key|\[PAUSE\]")


class WwivRun(e2e.Run):
    def __init__(self, args):
        self.args = args
        self.door = os.path.realpath(os.path.join(args.door, "veldro"))
        self.log_path = os.path.join(args.game, "VELDRO.LOG")
        self.work = os.path.dirname(os.path.abspath(args.board))

    def bbs_running(self):
        return os.path.exists("/proc/%d" % self.args.pid)

    def login(self, user):
        """A logon as far as WWIV's main menu: past the screens that pause
        and the question for new messages."""
        caller = e2e.Terminal(["telnet", "-8", "-E", "127.0.0.1", str(self.args.port)], env=e2e.TELNET_ENV)
        caller.wait_text("NN:")
        caller.send("%d\r" % user["number"])
        caller.wait_text("PW:")
        since = len(caller.data)
        caller.send(user["password"] + "\r")
        end = time.monotonic() + e2e.STEP_SECONDS
        while "[General]: " not in e2e.strip_ansi(caller.data[since:]):
            if time.monotonic() > end:
                raise Failure("no main menu after the logon of %s:\n%s" % (
                    user["alias"], e2e.strip_ansi(caller.data[-1500:])))
            caller.pump(0.3)
            text = e2e.strip_ansi(caller.data[since:])
            if PAUSES.search(text):
                since = len(caller.data)
                caller.send("\r")
            elif "New Messages?" in text:
                since = len(caller.data)
                caller.send("n")
        return caller

    def open_door(self, caller, chain_number):
        """The chain from WWIV's "On-Line Programs"; where the door's text begins."""
        since = len(caller.data)
        caller.send(".")
        caller.wait_text("Which Chain", since)
        start = len(caller.data)
        # One digit is the whole answer (fewer than ten chains): no Enter.
        caller.send(chain_number)
        # A chain another node runs: WWIV asks first ("Multi user" Yes).
        caller.wait_for(lambda: b"Your selection? " in caller.data[start:] or
                        "Care to join in?" in e2e.strip_ansi(caller.data[start:]), "the door or WWIV's question")
        if b"Your selection? " not in caller.data[start:]:
            start = len(caller.data)
            caller.send("y")
            caller.wait_bytes(b"Your selection? ", start)
        return start

    def as_written(self, data):
        """WWIV passes the door's bytes as they are."""
        return data

    def quit_door(self, caller):
        running = len(self.door_processes())
        since = len(caller.data)
        caller.send("q\r")
        caller.wait_text("Which Chain", since)
        self.wait_until(lambda: len(self.door_processes()) < running, "the door did not end after Q")
        events = self.log_events()
        expect(events[-1] == "Exiting door with errorlevel 50", "VELDRO.LOG ends with %r" % events[-1])

    def nothing_left(self):
        leftovers = self.download_files() + [path for path in os.listdir(self.args.game) if
                                             path.startswith("VELDRO-DL-")]
        expect(not leftovers, "the download's files are left: %s" % leftovers)

    def direct_run(self, user, node):
        """The door on a pty of its own with a DOOR32.SYS as WWIV writes it:
        its menu and its S capture."""
        node_dir = os.path.join(self.work, "direct-%d" % user["number"])
        os.makedirs(node_dir, exist_ok=True)
        with open(os.path.join(node_dir, "door32.sys"), "wb") as drop:
            drop.write(("0\n-1\n38400\nWWIV 5.9.0\n%d\n%s\n%s\n%d\n12000\n1\n%d\n" % (
                user["number"], user["real"], user["alias"], user["sl"], node)).encode())
        text, capture = self.menu_and_capture(node_dir)
        # From the menu's screen on: the search before it names the caller.
        return text[text.index(b"\x1b[2J"):], capture

    # --- the cases

    def case_socket_chain(self, reference):
        """DOOR32 (Socket) with %E: the menu, S, a Zmodem download, Q back to WWIV."""
        menu, capture = reference
        caller = self.login(JANE)
        start = self.open_door(caller, SOCKET_CHAIN)
        expect(menu in caller.data[start:], "the door's menu did not arrive as the door writes it; it arrived as:\n%r"
               % caller.data[start:])
        screen = self.choose(caller, "s\r", b"Press [Enter] to return to menu ")
        expect_same(e2e.without_load_time(capture), e2e.without_load_time(screen), "S through WWIV")
        self.choose(caller, "\r", b"Your selection? ")
        self.choose(caller, "d\r", b"Use which protocol? ")
        expect(self.download_file_ready(), "no VELDRO.TXT of its own at the protocol question: %s" % self.download_files())
        received = self.zmodem_download(caller)
        expect_same(e2e.capture_file_of(screen), received, "the Zmodem download against the S capture of the same call")
        self.choose(caller, "\r", b"Your selection? ")
        self.nothing_left()
        self.quit_door(caller)
        caller.hang_up()

    def case_stdio_chain(self, reference):
        """STDIO with %E and -stdio: WWIV keeps reading the socket DOOR32.SYS
        names and pumps a pty; every key reaches the door, S is the door's,
        and Zmodem passes the pump (escaped, each 0xFF doubled)."""
        menu, capture = reference
        caller = self.login(JANE)
        start = self.open_door(caller, STDIO_CHAIN)
        # The pump changes the line ends (each LF becomes CR LF): compared
        # without their CRs.
        seen = without_cr(caller.data[start:])
        expect(without_cr(menu) in seen, "the door's menu did not arrive on the STDIO chain:\n%r" % seen)
        for turn in range(6):
            shown = self.choose(caller, "v\r", b"Your selection? ")
            wanted = "(V)iew Game Status: %s" % ("No" if turn % 2 == 0 else "Yes")
            expect(wanted in e2e.strip_ansi(shown), "V number %d did not reach the door:\n%s" % (
                turn + 1, e2e.strip_ansi(shown)))
        screen = self.choose(caller, "s\r", b"Press [Enter] to return to menu ")
        expect_same(without_cr(e2e.without_load_time(capture)), without_cr(e2e.without_load_time(screen)),
                    "S on the STDIO chain")
        self.choose(caller, "\r", b"Your selection? ")
        self.choose(caller, "d\r", b"Use which protocol? ")
        received = self.zmodem_download(caller)
        expect_same(e2e.without_load_time(e2e.capture_file_of(capture)), e2e.without_load_time(received),
                    "the Zmodem download on the STDIO chain against the door's own capture")
        self.choose(caller, "\r", b"Your selection? ")
        self.nothing_left()
        self.quit_door(caller)
        caller.hang_up()

    def case_hang_up(self, during_transfer):
        """The caller drops at the menu or while Zmodem runs: the door ends,
        logs the lost carrier and leaves nothing behind."""
        caller = self.login(JANE)
        self.open_door(caller, SOCKET_CHAIN)
        expect(len(self.door_processes()) == 1, "not one door process at the menu: %s" % self.door_processes())
        if during_transfer:
            self.choose(caller, "d\r", b"Use which protocol? ")
            self.choose(caller, "z", b"**\x18B00")
        caller.hang_up()
        self.wait_until(lambda: not self.door_processes(), "the door did not end after the hang-up")
        events = self.log_events()
        expect(events[-1] == "Carrier lost, exiting door", "VELDRO.LOG ends with %r" % events[-1])
        self.nothing_left()

    def case_real_name(self, reference):
        """An alias that is no player's: the door finds the player by the real name."""
        menu, _ = reference
        caller = self.login(NYX)
        start = self.open_door(caller, SOCKET_CHAIN)
        text = e2e.strip_ansi(caller.data[start:])
        expect('Searching for user "NYX" in Trade Wars data file ...' in text and
               'Searching for user "Nyx Brisk" in Trade Wars data file ...' in text,
               "the door did not search the alias and then the real name:\n%s" % text)
        expect(menu in caller.data[start:], "the menu of the real-name caller is not the door's")
        expect('No match for "NYX", found player "Nyx Brisk"' in self.log_events(),
               "VELDRO.LOG does not name the player found by the real name")
        self.quit_door(caller)
        caller.hang_up()


def callers(args):
    run = WwivRun(args)
    e2e.add_second_player(args.game, NYX["real"])
    references = [run.direct_run(JANE, 1), run.direct_run(NYX, 2)]
    run.wait_until(lambda: e2e.port_open(args.port), "wwivd did not listen on port %d" % args.port, 60)
    cases = [
        ("DOOR32 (Socket) with %E: menu, S, Zmodem download, Q", lambda: run.case_socket_chain(references[0])),
        ("STDIO with %E and -stdio: every key, menu, S, Zmodem download, Q",
         lambda: run.case_stdio_chain(references[0])),
        ("hang-up at the menu", lambda: run.case_hang_up(False)),
        ("hang-up during a Zmodem transfer", lambda: run.case_hang_up(True)),
        ("an alias that is no player's, the real name that is", lambda: run.case_real_name(references[1])),
        ("two nodes at once", lambda: run.case_two_nodes(references, (JANE, NYX), SOCKET_CHAIN)),
    ]
    e2e.run_cases("bbs-e2e-wwiv", cases, lambda: expect(run.bbs_running(), "wwivd is not running"))


if __name__ == "__main__":
    # --make-user: the program built from make_user.cpp (configure).
    e2e.run_stage("bbs-e2e-wwiv", {"configure": configure, "callers": callers},
                  [("--board", str, True), ("--port", int, True), ("--door", str, True), ("--game", str, True),
                   ("--make-user", str, False), ("--http-port", int, False), ("--pid", int, False)])
