"""A private X server for the scripts in bench/ and tools/: Xvfb on a
free display (it names the display itself, -displayfd), and a runtime
folder for the programs started on it.

    import sys; sys.path.insert(0, "<source>/tools/lib"); import xsession
    with xsession.XSession() as x:
        subprocess.Popen([...], env=x.env())
"""
import os
import shutil
import subprocess
import tempfile


class XSession:
    def __init__(self, width=1600, height=1200):
        self.width, self.height = width, height
        self.xvfb = None
        self.display = None
        self.runtime = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.width}x{self.height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            self.__exit__(None, None, None)
            raise RuntimeError("Xvfb did not start (is the xvfb package installed?)")
        self.display = ":" + number.decode().strip()
        # Qt behind OpenCV's windows wants one, 0700.
        self.runtime = tempfile.mkdtemp(prefix="velmora-xdg-")
        return self

    def __exit__(self, *exc):
        if self.xvfb is not None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(timeout=2)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
            self.xvfb = None
        if self.runtime is not None:
            shutil.rmtree(self.runtime, ignore_errors=True)
            self.runtime = None
        return False

    def env(self, **extra):
        """This process's environment pointed at the server, with `extra`."""
        return dict(os.environ, DISPLAY=self.display, XDG_RUNTIME_DIR=self.runtime, **extra)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env(), check=True, stdout=subprocess.PIPE,
                              text=True, timeout=20).stdout
