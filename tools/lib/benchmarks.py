"""What the benchmark scripts (bench/soak, bench/queue-backlog,
bench/camera-latency) share besides their X session (xsession.py): the
build they need, the program's faceRadius lines as they arrive, and a
percentile.

    sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "lib"))
    import benchmarks
    photo = benchmarks.prepare(SOURCE_DIR, build, ["velmora-replay", "make_face_video"])
    lines = benchmarks.FaceLines(program.stdout)     # lines.snapshot(): [(time, radius), ...]

From a shell script (bench/run), the same preparation; prints the
photograph's path:

    python3 tools/lib/benchmarks.py prepare SOURCE_DIR BUILD_DIR TARGET...
"""
import math
import os
import subprocess
import sys
import threading
import time

FACE_LINE = b"faceRadius = "


def run(args, **kw):
    subprocess.run(args, check=True, **kw)


def configure(source, build):
    """Configures the build tree if it is new, and turns the benchmarks on
    in one configured without them (`tools/setup run` leaves them off, and
    turning the tests on later keeps them so)."""
    cache = os.path.join(build, "CMakeCache.txt")
    if not os.path.isfile(cache):
        run(["cmake", "-S", source, "-B", build], stdout=subprocess.DEVNULL)
    with open(cache) as lines:
        bench = next((line.split("=", 1)[1].strip() for line in lines if line.startswith("VELMORA_BUILD_BENCH:")), "")
    if bench.upper() not in ("ON", "1", "YES", "TRUE", "Y"):
        print(f"benchmarks: {build} was configured without them; turning them on (-DVELMORA_BUILD_BENCH=ON)",
              file=sys.stderr, flush=True)
        run(["cmake", "-S", source, "-B", build, "-DVELMORA_BUILD_BENCH=ON"], stdout=subprocess.DEVNULL)


def prepare(source, build, targets):
    """Configures the build tree for the benchmarks, builds `targets` and
    fetches the test photograph if it is missing; returns the photograph's
    path."""
    configure(source, build)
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


if __name__ == "__main__":
    if len(sys.argv) < 4 or sys.argv[1] != "prepare":
        print("usage: benchmarks.py prepare SOURCE_DIR BUILD_DIR TARGET...", file=sys.stderr)
        sys.exit(2)
    print(prepare(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]), sys.argv[4:]))
