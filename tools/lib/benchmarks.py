"""What the benchmark scripts (bench/soak, bench/queue-backlog,
bench/camera-latency) share besides their X session (xsession.py): the
build they need, the program's faceRadius lines as they arrive, and a
percentile.

    sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "lib"))
    import benchmarks
    photo = benchmarks.prepare(SOURCE_DIR, build, ["velmora-replay", "make_face_video"])
    lines = benchmarks.FaceLines(program.stdout)     # lines.snapshot(): [(time, radius), ...]
"""
import math
import os
import subprocess
import threading
import time

FACE_LINE = b"faceRadius = "


def run(args, **kw):
    subprocess.run(args, check=True, **kw)


def prepare(source, build, targets):
    """Configures the build tree if it is new, builds `targets` and fetches
    the test photograph if it is missing; returns the photograph's path."""
    if not os.path.isfile(os.path.join(build, "CMakeCache.txt")):
        run(["cmake", "-S", source, "-B", build])
    run(["cmake", "--build", build, "-j8", "--target", *targets, "prepare_photo"], stdout=subprocess.DEVNULL)
    photo = os.path.join(build, "test-data", "astronaut.png")
    if not (os.path.isfile(photo) and os.path.getsize(photo) > 0):
        run(["ctest", "-R", "fetch_photos", "--output-on-failure"], cwd=build)
    return photo


class FaceLines:
    """Reads the program's stdout on a thread of its own and notes each
    faceRadius line: when it came (time.monotonic) and the radius."""

    def __init__(self, pipe):
        self._faces = []
        self._lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, args=(pipe,), daemon=True)
        self.thread.start()

    def _read(self, pipe):
        for line in iter(pipe.readline, b""):
            now = time.monotonic()
            if line.startswith(FACE_LINE):
                with self._lock:
                    self._faces.append((now, float(line[len(FACE_LINE):])))

    def snapshot(self):
        """The lines so far, as (time, radius), oldest first."""
        with self._lock:
            return list(self._faces)


def percentile(values, share):
    """Nearest rank."""
    ordered = sorted(values)
    return ordered[max(0, math.ceil(share * len(ordered)) - 1)]
