#!/usr/bin/env python3
"""A private X session for Velmora's scripts: an Xvfb of its own on a free
display, a fresh 0700 XDG_RUNTIME_DIR (Qt, behind OpenCV's "result"
window, complains on stderr without one, as for root in CI), the program
started into it, its windows found by title, keys typed into them, and
everything stopped at the end. The one copy of this for bench/soak,
bench/queue-backlog, tools/screenshot, tools/make-icon and
tests/package/test-deb; the C++ tests have tests/support/xvfb.h.

From Python:

    sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "lib"))
    import xsession
    with xsession.XSession(screen="1600x1200") as x:        # x.display, x.env
        program = x.start([exe], env={"VELMORA_REPLAY": video}, stdout=subprocess.PIPE)
        window = x.wait_window(xsession.CORRIDOR, program=program)
        status = x.quit(program, window)                   # Esc, then its exit status
    # leaving the block kills what still runs and stops the server

From a shell script:

    xsession() { python3 "$here/tools/lib/xsession.py" "$@"; }
    eval "$(xsession start --screen 1280x1024)"   # exports DISPLAY, XDG_RUNTIME_DIR, VELMORA_XSESSION
    trap 'xsession stop' EXIT                     # stops the server, removes the runtime folder
    velmora >out 2>err & pid=$!
    window=$(xsession window corridor --pid "$pid" --width 640)   # prints the window id
    xsession keys "$window" Up Up
    xsession quit "$window" --pid "$pid"          # Esc; fails unless it ends within 10 s
    wait "$pid"                                   # its exit status

`window` takes `corridor` or `result` for the program's two windows, or
any regular expression of a title (xdotool's --name). It waits (20 s by
default, --timeout) for exactly one visible window of that title, of the
given width if --width is given, and fails at once if the process --pid
has ended; it fails too if more than one such window shows.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

CORRIDOR = r"^Velmora! \(OpenGL/GLUT\)$"
RESULT = r"^result$"
WINDOWS = {"corridor": CORRIDOR, "result": RESULT}
DEFAULT_SCREEN = "1600x1200"
# Xvfb now and then sits out a SIGTERM at shutdown; not waited for longer.
STOP_WAIT_S = 2.0


class SessionError(RuntimeError):
    pass


def _start_xvfb(screen):
    """Starts Xvfb on a free display in a session of its own; returns its
    pid and display name."""
    if not re.fullmatch(r"\d+x\d+", screen):
        raise SessionError(f"screen size {screen!r} is not WIDTHxHEIGHT")
    read_end, write_end = os.pipe()
    try:
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen + "x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
    except FileNotFoundError:
        raise SessionError("Xvfb is missing (package xvfb)")
    finally:
        os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip().isdigit():
        xvfb.kill()
        xvfb.wait()
        raise SessionError("Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


def _start_session(screen):
    """A fresh folder holding a 0700 runtime folder, and Xvfb; returns the
    folder, the runtime folder, the Xvfb process and the display name."""
    folder = tempfile.mkdtemp(prefix="velmora-x-")
    runtime = os.path.join(folder, "runtime")
    os.mkdir(runtime, 0o700)
    try:
        xvfb, display = _start_xvfb(screen)
    except BaseException:
        shutil.rmtree(folder, ignore_errors=True)
        raise
    return folder, runtime, xvfb, display


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    # A zombie has ended too.
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def _stop_pid(pid):
    """SIGTERM, then SIGKILL if it is still there after a while."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + STOP_WAIT_S
    while time.monotonic() < deadline:
        if not _alive(pid):
            return
        time.sleep(0.05)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def xdotool(display, *args, timeout=20):
    """Runs xdotool on the display; returns its standard output."""
    return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display), check=True,
                          stdout=subprocess.PIPE, text=True, timeout=timeout).stdout


def _window_width(display, window):
    info = subprocess.run(["xwininfo", "-id", window], env=dict(os.environ, DISPLAY=display),
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    m = re.search(r"^\s*Width: (\d+)$", info, re.M)
    return int(m.group(1)) if m else None


def wait_window(display, title, timeout=20.0, alive=None, width=None):
    """The id of the one visible window whose title matches `title` (a
    regular expression, or "corridor" or "result"), of the given width if
    one is given. `alive` says whether the program still runs."""
    pattern = WINDOWS.get(title, title)
    deadline = time.monotonic() + timeout
    while True:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern],
                               env=dict(os.environ, DISPLAY=display), stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True).stdout.split()
        if width is not None:
            found = [w for w in found if _window_width(display, w) == width]
        if len(found) > 1:
            raise SessionError(f"{len(found)} windows titled {pattern}")
        if found:
            return found[0]
        if alive is not None and not alive():
            raise SessionError(f"the program ended before a window titled {pattern} came")
        if time.monotonic() >= deadline:
            raise SessionError(f"no window titled {pattern} within {timeout:g} s")
        time.sleep(0.1)


def keys(display, window, *names):
    """Gives the window the focus and presses the keys (X keysym names)."""
    xdotool(display, "windowfocus", "--sync", window, "key", *names)


def wait_ended(pid, timeout):
    """Waits until the process has ended; SessionError if it still runs
    after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while _alive(pid):
        if time.monotonic() >= deadline:
            raise SessionError(f"the program still runs {timeout:g} s after Esc")
        time.sleep(0.1)


class XSession:
    """A private X server and runtime folder for the life of a with block."""

    def __init__(self, screen=DEFAULT_SCREEN):
        self.screen = screen
        self.display = None
        self.env = None
        self._xvfb = None
        self._folder = None
        self._programs = []

    def __enter__(self):
        self._folder, runtime, self._xvfb, self.display = _start_session(self.screen)
        self.env = dict(os.environ, DISPLAY=self.display, XDG_RUNTIME_DIR=runtime)
        return self

    def start(self, args, env=None, **popen):
        """Starts a program on the session's display, its environment the
        session's changed by `env`; stdin is /dev/null unless given."""
        popen.setdefault("stdin", subprocess.DEVNULL)
        program = subprocess.Popen(args, env=dict(self.env, **(env or {})), **popen)
        self._programs.append(program)
        return program

    def wait_window(self, title, timeout=20.0, program=None, width=None):
        alive = (lambda: program.poll() is None) if program is not None else None
        return wait_window(self.display, title, timeout, alive, width)

    def keys(self, window, *names):
        keys(self.display, window, *names)

    def xdotool(self, *args, timeout=20):
        return xdotool(self.display, *args, timeout=timeout)

    def quit(self, program, window=None, timeout=20):
        """Esc in the corridor window (found if not given), as a user ends
        the program; returns its exit status. SessionError if it still runs
        `timeout` seconds later."""
        if window is None:
            window = self.wait_window(CORRIDOR, program=program)
        self.keys(window, "Escape")
        try:
            return program.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise SessionError(f"the program still runs {timeout:g} s after Esc")

    def __exit__(self, *exc):
        for program in self._programs:
            if program.poll() is None:
                program.kill()
                program.wait()
        if self._xvfb is not None:
            _stop_pid(self._xvfb.pid)
            self._xvfb.wait()
        shutil.rmtree(self._folder, ignore_errors=True)
        return False


def _shell_quote(value):
    return "'" + value.replace("'", "'\\''") + "'"


def main():
    parser = argparse.ArgumentParser(description="A private X session for shell scripts (see the top of this file).")
    sub = parser.add_subparsers(dest="command", required=True)
    start = sub.add_parser("start", help="start Xvfb and print the exports for eval")
    start.add_argument("--screen", default=DEFAULT_SCREEN)
    sub.add_parser("stop", help="stop the session named by VELMORA_XSESSION")
    window = sub.add_parser("window", help="print the id of the one visible window of a title")
    window.add_argument("title")
    window.add_argument("--timeout", type=float, default=20.0)
    window.add_argument("--pid", type=int)
    window.add_argument("--width", type=int)
    key = sub.add_parser("keys", help="focus a window and press keys")
    key.add_argument("window")
    key.add_argument("names", nargs="+")
    quit_ = sub.add_parser("quit", help="press Esc in a window and wait until the process has ended")
    quit_.add_argument("window")
    quit_.add_argument("--pid", type=int, required=True)
    quit_.add_argument("--timeout", type=float, default=10.0)
    args = parser.parse_args()

    try:
        if args.command == "start":
            folder, runtime, xvfb, display = _start_session(args.screen)
            with open(os.path.join(folder, "xvfb.pid"), "w") as out:
                out.write(str(xvfb.pid))
            for name, value in (("DISPLAY", display), ("XDG_RUNTIME_DIR", runtime), ("VELMORA_XSESSION", folder)):
                print(f"export {name}={_shell_quote(value)}")
        elif args.command == "stop":
            folder = os.environ.get("VELMORA_XSESSION", "")
            if not folder or not os.path.isfile(os.path.join(folder, "xvfb.pid")):
                return 0  # never started, or stopped already
            with open(os.path.join(folder, "xvfb.pid")) as pid:
                _stop_pid(int(pid.read()))
            shutil.rmtree(folder, ignore_errors=True)
        elif args.command == "window":
            display = os.environ.get("DISPLAY")
            if not display:
                raise SessionError("DISPLAY is not set: start a session first")
            alive = (lambda: _alive(args.pid)) if args.pid else None
            print(wait_window(display, args.title, args.timeout, alive, args.width))
        elif args.command == "quit":
            keys(os.environ["DISPLAY"], args.window, "Escape")
            wait_ended(args.pid, args.timeout)
        else:
            keys(os.environ["DISPLAY"], args.window, *args.names)
    except (SessionError, subprocess.CalledProcessError, subprocess.TimeoutExpired) as e:
        print(f"xsession: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
