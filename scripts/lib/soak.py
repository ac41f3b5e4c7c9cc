#!/usr/bin/env python3
"""The program left running under planned faults (scripts/soak.sh says how it is called).

The program runs as a user runs it, on an X display of its own: the drawn test screens change in a
window of this script's own, the program captures the display (or that window, or its test
pattern), protects at the configured size and rate with the text check (and the scene check when
its model is there), a 30 s stream delay and the output window open. Twice a second this script
samples the process (resident memory, descriptors, threads); every second the engine writes an
insights record into the log. Settings are changed by clicking on the real window with xdotool,
at the places the layout probe reports for the same window.

The run fails when: resident memory grows by more than 5 % (20 % in the short CI profile)
between the first and the last quiet window (minute 5 and the end of an hour; each window's
lowest sample, which comes just after the program gave its heaps' free room back), descriptors
or threads grow at all between them, the output rate stays below 0.97 of the configured rate for
more than 2 s outside the faults (in the short CI profile: no frame goes out for more than 2 s),
an error record appears that no fault explains, a fault's check fails, or the program ends.
"""
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import tomllib

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# What a profile configures: the output, how often settings and sources change, and what the
# output rate must hold: "configured", 0.97 of the configured rate; "stall", never a whole
# second without a frame (the failsafe sends one at least every second). The short run is the
# 7-minute CTest's: a machine of two cores reaches a third of 30 fps with the text check reading
# the screens, so it catches leaks, faults and stalls, and the hour holds the rate. Its quiet
# windows come at minutes 2.5 and 6, while on eight cores the heaps are still growing into their
# size (+4 to +10 % between them in runs whose hours stayed flat after minute 5), so it allows
# 20 %: a leak of 2 MB a second (440 MB between them) still breaks it, the hour's 5 % slower ones.
PROFILES = {
    "full": {"resolution": "P1080", "other_resolution": "P720", "frame_rate": "Fps60", "fps": 60,
             "delay_ms": 30000, "other_delay_ms": 20000, "settings_every": 30, "source_every": 120,
             "restore_lead": 45, "rate_rule": "configured", "rss_growth_limit": 0.05},
    "ci": {"resolution": "P720", "other_resolution": "P1080", "frame_rate": "Fps30", "fps": 30,
           "delay_ms": 5000, "other_delay_ms": 3000, "settings_every": 15, "source_every": 40,
           "restore_lead": 25, "rate_rule": "stall", "rss_growth_limit": 0.20},
}
SAMPLE_EVERY = 0.5
# The program gives the free room of its heaps back to the system once a minute; between two such
# trims its resident memory climbs by what the heaps keep free (up to 700 MB on eight cores, and
# by 100 MB within 2 s of a trim). A quiet window spans one trim, and its lowest sample, taken
# within SAMPLE_EVERY of the trim, is what the program holds: a leak raises it, the free room the
# heaps keep for a while does not.
HEAP_TRIM_EVERY = 60
QUIET = HEAP_TRIM_EVERY + 5
SHORT_RUN = 600  # seconds: a shorter run meets the other size and every fault before its first window
RATE_FLOOR = 0.97
LOW_RATE_LIMIT = 2  # seconds below the floor that still pass
WINDOW_SIZE = "1440x900"
SCREEN_WIDTH, SCREEN_HEIGHT = 1920, 1080  # the soak's own X display
WHEEL_STEP = 72  # pixels the settings panel moves per wheel step (three lines)
SCREENS_TITLE = "Soak screens"
CAMERA_NODE = "veilcaster-camera"  # the PipeWire node's name


def log(text):
    print(f"[soak {time.strftime('%H:%M:%S')}] {text}", flush=True)


class SoakError(Exception):
    pass


def run(command, check=True, timeout=60, env=None):
    result = subprocess.run(command, capture_output=True, text=True, timeout=timeout, env=env)
    if check and result.returncode != 0:
        raise SoakError(f"{' '.join(command)}: {result.stderr.strip() or result.returncode}")
    return result.stdout


def cores_in(cores):
    return int(run(["taskset", "-c", cores, "nproc"]).strip())


def program_cores():
    """The cores the program is pinned to: CORES, else the cores this script may run on (a
    taskset list), so that a run started under taskset stays on the cores it was given."""
    return os.environ.get("CORES") or ",".join(str(core) for core in sorted(os.sched_getaffinity(0)))


class Paths:
    def __init__(self):
        build = os.environ.get("VEILCASTER_BUILD")
        if not build:
            build = os.path.join(REPO, "build-release")
            if not os.access(os.path.join(build, "apps/desktop/veilcaster"), os.X_OK):
                build = os.path.join(REPO, "build")
        build = os.path.abspath(build)
        tools = os.path.abspath(os.environ.get("SOAK_TOOLS_BUILD", build))
        self.program = os.path.join(build, "apps/desktop/veilcaster")
        self.probe = os.path.join(tools, "apps/desktop/veilcaster_layout_probe")
        self.screens = os.path.join(tools, "tests/veilcaster_soak_screens")
        self.marker_models = os.path.join(tools, "tests/detector-models/marker")
        self.models = os.path.abspath(os.environ.get("VEILCASTER_MODELS", os.path.join(REPO, "models")))
        for path in (self.program, self.probe, self.screens):
            if not os.access(path, os.X_OK):
                raise SoakError(f"no {path}: build first")


# ---------------------------------------------------------------------------------------------
# The work folder: a models folder and the program's settings folder on a small file system of
# its own, so that it can be filled.

class Work:
    def __init__(self, paths):
        self.root = tempfile.mkdtemp(prefix="veilcaster-soak.")
        self.config = os.path.join(self.root, "config")
        self.app = os.path.join(self.config, "Veilcaster")
        os.makedirs(self.app)
        self.mounted = False
        if os.geteuid() == 0:
            self.mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=48m", "tmpfs", self.app],
                                          capture_output=True).returncode == 0
        self.settings = os.path.join(self.app, "settings.toml")
        self.log = os.path.join(self.app, "veilcaster.log")
        self.models = os.path.join(self.root, "models")
        os.makedirs(self.models)
        notes = []
        for name in os.listdir(paths.models):
            if name.endswith((".onnx", ".txt")) or name.startswith("."):
                os.symlink(os.path.join(paths.models, name), os.path.join(self.models, name))
        for name in ("320n.onnx", "640m.onnx"):
            if not os.path.exists(os.path.join(self.models, name)):
                os.symlink(os.path.join(paths.marker_models, name), os.path.join(self.models, name))
                if name == "640m.onnx":
                    notes.append("body-part check: the synthetic marker detector stands in for the trained model")
        self.scene = os.path.exists(os.path.join(self.models, "nsfw-vit224.onnx"))
        if not self.scene:
            notes.append(f"scene check off: no nsfw-vit224.onnx in {paths.models}")
        self.notes = notes

    def remove(self):
        if self.mounted:
            subprocess.run(["umount", "-l", self.app], capture_output=True)
        shutil.rmtree(self.root, ignore_errors=True)


# ---------------------------------------------------------------------------------------------
# The X display, the screens window and the program.

def start_display(children):
    for number in range(150, 250):
        if not os.path.exists(f"/tmp/.X{number}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{number}"):
            break
    else:
        raise SoakError("no free X display number")
    xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24", "-nolisten", "tcp", "+extension", "RANDR",
                             "+extension", "Composite", "+extension", "DAMAGE", "+extension", "MIT-SHM"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    children.append(xvfb)
    os.environ["DISPLAY"] = f":{number}"
    for _ in range(100):
        if subprocess.run(["xdpyinfo"], capture_output=True).returncode == 0:
            return
        time.sleep(0.1)
    raise SoakError(f"Xvfb did not start on :{number}")


def window_of(pid, title, timeout=60):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", f"^{title}$"],
                               capture_output=True, text=True)
        ids = found.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.2)
    return None


class Screens:
    """The drawn screens in a full-screen window that this script can close and open again."""

    def __init__(self, paths, work):
        self.paths, self.work = paths, work
        self.process = None
        self.window = None

    def open(self):
        self.process = subprocess.Popen([self.paths.screens, "--seconds", "4", "--title", SCREENS_TITLE],
                                        stdout=subprocess.PIPE, stderr=open(os.path.join(self.work.root, "screens.err"), "a"),
                                        text=True)
        self.process.stdout.readline()  # "showing" once every screen is drawn
        self.window = window_of(self.process.pid, SCREENS_TITLE)
        if self.window is None:
            raise SoakError("the screens window did not appear")

    def close(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=20)
        self.process, self.window = None, None

    def raise_(self):
        if self.window:
            subprocess.run(["xdotool", "windowraise", self.window], capture_output=True)


def write_settings(work, profile, scene):
    with open(work.settings, "w") as out:
        out.write(f'''source = "TestPattern"
resolution = "{profile["resolution"]}"
frame_rate = "{profile["frame_rate"]}"
accepted_terms = 1
protection_enabled = true
nudity_guard = true
scene_guard = {"true" if scene else "false"}
scan_before_show = {"true" if os.environ.get("SOAK_SCAN_BEFORE_SHOW") == "on" else "false"}
text_guard = true
text_terms = ["Kerstin Wagner", "Lena Fischer", "streamer_jonas"]
style = "Blur"
strength = 0.8
stream_delay_ms = {profile["delay_ms"]}
virtual_camera = true
language = "English"
auto_update = false
''')


def read_settings(work):
    try:
        with open(work.settings, "rb") as source:
            return tomllib.load(source)
    except (OSError, tomllib.TOMLDecodeError):
        return None


OPTIONS = {"resolution": ["P720", "P1080", "P1440", "P2160"], "style": ["Blur", "Pixelate", "Color", "Image"],
           "language": ["Auto", "English", "German"]}
KEYS = {"resolution": "resolution", "style": "style", "language": "language", "strength": "strength",
        "delay": "stream_delay_ms"}


def holds(settings, step):
    """Whether the settings hold the value a change step set."""
    kind, wanted = step
    value = settings.get(KEYS[kind])
    if kind == "strength":
        return value is not None and abs(value - wanted) < 0.03
    return value == wanted


def pipewire_camera_offered(paths):
    """The PipeWire camera: the program names its node's media class."""
    with open(paths.program, "rb") as program:
        return b"Video/Source" in program.read()


# ---------------------------------------------------------------------------------------------
# Samples of the process, and the engine's insights records in the log.

def process_figures(pid):
    figures = {}
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    figures["rss_kb"] = int(line.split()[1])
                elif line.startswith(("RssAnon:", "RssFile:", "RssShmem:")):
                    figures[line.split(":")[0].lower()] = int(line.split()[1])
                elif line.startswith("Threads:"):
                    figures["threads"] = int(line.split()[1])
        figures["fds"] = len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return None
    return figures


class Sampler(threading.Thread):
    def __init__(self, pid, started, path):
        super().__init__(daemon=True)
        self.pid, self.started, self.path = pid, started, path
        self.samples = []
        self.stopping = threading.Event()
        self.lock = threading.Lock()

    def run(self):
        while not self.stopping.is_set():
            figures = process_figures(self.pid)
            if figures is not None:
                figures["t"] = time.time() - self.started
                with self.lock:
                    self.samples.append(figures)
                with open(self.path, "a") as out:
                    out.write(" ".join(f"{key}={value:.0f}" for key, value in figures.items()) + "\n")
            self.stopping.wait(SAMPLE_EVERY)

    def copy(self):
        with self.lock:
            return list(self.samples)


RECORD = re.compile(r"^\[(\S+) (\w+)\s*(\S*)\] (.*)$")


def memory_growth(first, last):
    """(MB at the first quiet window, MB at the last, growth as a fraction): each window's lowest
    resident memory, so that the free heap room kept between two trims is not taken for a leak."""
    low0 = min(s["rss_kb"] for s in first) / 1024
    low1 = min(s["rss_kb"] for s in last) / 1024
    return low0, low1, (low1 - low0) / low0


def memory_by_window(samples, seconds):
    """(lowest, highest) resident memory in MB of each whole or started stretch of `seconds`."""
    windows = {}
    for s in samples:
        key, mb = int(s["t"] // seconds), s["rss_kb"] / 1024
        low, high = windows.get(key, (mb, mb))
        windows[key] = (min(low, mb), max(high, mb))
    return [windows[k] for k in sorted(windows)]


def log_records(path):
    """(level, target, message) of every whole record in the log; a line cut by a full disk is skipped."""
    records = []
    try:
        with open(path, errors="replace") as source:
            for line in source:
                match = RECORD.match(line.rstrip("\n"))
                if match:
                    records.append((match.group(2), match.group(3), match.group(4)))
    except OSError:
        pass
    return records


def insights(records):
    rows = []
    for level, target, message in records:
        if not message.startswith("Messwerte: "):
            continue
        row = {}
        for pair in message[len("Messwerte: "):].split():
            key, _, value = pair.partition("=")
            try:
                row[key] = float(value)
            except ValueError:
                pass
        if "uptime_s" in row and "output_fps" in row:
            # The rate is measured at renders: a second without any keeps the last figure.
            if row.get("sent", 1) == 0 and row.get("gap_max_ms", 1) == 0:
                row["output_fps"] = 0.0
            rows.append(row)
    return rows


def longest_run(rows, low, excused):
    """The longest run of consecutive insights seconds outside the faults for which `low(row)`
    holds, and the run time at which it ends: (seconds, at or None)."""
    run_below, worst_run, worst_at = 0, 0, None
    for r in rows:
        if excused(r["t"]):
            continue
        run_below = run_below + 1 if low(r) else 0
        if run_below > worst_run:
            worst_run, worst_at = run_below, r["t"]
    return worst_run, worst_at


def with_missing_seconds(rows):
    """The rows with a row of output rate 0 for every second missing between two of them. The
    engine writes a record once a second by its own clock and stamps it with its uptime in whole
    seconds, so a step of 2 is a record that came a moment late (about one in 17), not a lost one."""
    filled = []
    for before, after in zip(rows, rows[1:] + [None]):
        filled.append(before)
        step = round(after["t"] - before["t"]) if after is not None else 0
        if step > 2:
            filled += [{"t": before["t"] + k, "output_fps": 0.0} for k in range(1, step)]
    return filled


def rate_failures(rows, profile, excused):
    """What the output rate broke, for the profile's rule, with the lines that report it. `rows`
    are insights records with "t" (seconds into the run) and "output_fps"; a second with no
    frame at all reads 0 (see `insights`)."""
    outside = [r for r in rows if not excused(r["t"])]
    if not outside:
        return ["no insights records outside the faults"], []
    floor = RATE_FLOOR * profile["fps"]
    worst_run, worst_at = longest_run(rows, lambda r: r["output_fps"] < floor, excused)
    lines = [f"output rate outside the faults ({len(outside)} s of {len(rows)}): "
             f"min {min(r['output_fps'] for r in outside):.2f}, "
             f"median {statistics.median(r['output_fps'] for r in outside):.2f} fps; "
             f"longest run below {floor:.1f} fps: {worst_run} s"
             + (f" (ending at {worst_at:.0f} s)" if worst_at is not None else "")]
    failures = []
    if profile["rate_rule"] == "configured":
        if worst_run > LOW_RATE_LIMIT:
            failures.append(f"output rate below {floor:.1f} fps for {worst_run} s outside the faults")
    else:
        # A frozen engine writes no insights records either: a missing second is a stalled one.
        stalled, stalled_at = longest_run(with_missing_seconds(rows), lambda r: r["output_fps"] == 0, excused)
        lines.append(f"longest stall outside the faults (seconds without a frame): {stalled} s"
                     + (f" (ending at {stalled_at:.0f} s)" if stalled_at is not None else "")
                     + "; this profile checks stalls, not the configured rate")
        if stalled > LOW_RATE_LIMIT:
            failures.append(f"no frame went out for {stalled} s outside the faults")
    return failures, lines


def count_lines(path, text):
    try:
        with open(path, errors="replace") as source:
            return sum(1 for line in source if text in line)
    except OSError:
        return 0


# ---------------------------------------------------------------------------------------------
# The user's clicks: the layout probe says where an element lies in the same window.

class Window:
    def __init__(self, paths, work, program_pid, vcam_state):
        self.paths, self.work, self.pid, self.vcam = paths, work, program_pid, vcam_state
        self.id = window_of(program_pid, "Veilcaster", timeout=120)
        if self.id is None:
            raise SoakError("the main window did not appear")
        self.tab = 0
        self.panel_y = None  # how far the real panel is scrolled, when known
        self.missed = ""  # why the last click was not made, for the fault's message

    def geometry(self):
        geometry = run(["xdotool", "getwindowgeometry", "--shell", self.id])
        values = dict(line.split("=", 1) for line in geometry.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def origin(self):
        return self.geometry()[:2]

    def park_pointer(self):
        """Moves the pointer off the window, so that no element under it shows its hover look
        (a hovered slider is drawn in another colour, with its knob) in a picture of the window."""
        x, y, width, height = self.geometry()
        corners = [(SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1), (0, 0), (SCREEN_WIDTH - 1, 0), (0, SCREEN_HEIGHT - 1)]
        outside = [c for c in corners if not (x <= c[0] < x + width and y <= c[1] < y + height)]
        corner = outside[0] if outside else corners[0]
        run(["xdotool", "mousemove", str(corner[0]), str(corner[1])])

    def layout(self, scroll, show=None, grab=None):
        env = dict(os.environ, XDG_CONFIG_HOME=self.work.config, VEILCASTER_NO_UPDATE="1")
        command = [self.paths.probe, "--size", WINDOW_SIZE, "--tab", str(self.tab), "--scroll", scroll,
                   "--exclude-pid", str(self.pid), "--vcam", self.vcam]
        if show:
            command += ["--show", show]
        if grab:
            command += ["--grab", grab]
        out = run(command, env=env, timeout=120)
        items = []
        self.most = self.scrolled = 0.0
        for line in out.splitlines():
            fields = line.split("\t")
            if fields[0] == "#settings-scroll-most":
                self.most = float(fields[1])
            elif fields[0] == "#settings-scroll-y":
                self.scrolled = float(fields[1])
            elif len(fields) >= 7:
                items.append({"path": fields[0], "name": fields[0].rsplit("/", 1)[-1], "cx": float(fields[1]),
                              "cy": float(fields[2]), "x": float(fields[3]), "y": float(fields[4]),
                              "w": float(fields[5]), "h": float(fields[6]),
                              "text": fields[7] if len(fields) > 7 else ""})
        return items

    @staticmethod
    def find(items, name, within=None):
        for item in items:
            if item["name"] == name and (within is None or f"/{within}/" in f"/{item['path']}/"):
                return item
        return None

    def scroll_panel(self, panel, target):
        """Wheel steps from where the panel was last seen towards `target` (pixels from its top),
        far enough apart that the toolkit does not speed them up. Under load a step can still be
        lost or merged, so the caller finds the element in a picture afterwards; where the panel
        was not seen, it goes to the top first."""
        x, y = self.origin()
        run(["xdotool", "mousemove", str(int(x + panel["cx"])), str(int(y + panel["cy"]))])
        if self.panel_y is None:
            run(["xdotool", "click", "--repeat", str(int(self.most // WHEEL_STEP) + 15), "--delay", "15", "4"])
            time.sleep(1.0)
            self.panel_y = 0.0
        steps = round((target - self.panel_y) / WHEEL_STEP)
        if steps != 0:
            run(["xdotool", "click", "--repeat", str(abs(steps)), "--delay", "300", "5" if steps > 0 else "4"],
                timeout=120)
            time.sleep(1.0)

    def find_in_panel(self, probe_picture, panel, item):
        """Where the element's row of the probe's picture lies in a picture of the real panel:
        the element's y in the real window, or None when no place matches well."""
        shot = os.path.join(self.work.root, "window.png")
        self.park_pointer()
        time.sleep(0.3)
        run(["import", "-window", self.id, shot], timeout=60)
        margin = 6
        top = int(item["y"]) - margin
        template = os.path.join(self.work.root, "row.png")
        run(["convert", probe_picture, "-crop", f"{int(panel['w'])}x{int(item['h']) + 2 * margin}+{int(panel['x'])}+{top}",
             "+repage", template])
        area = os.path.join(self.work.root, "panel.png")
        run(["convert", shot, "-crop", f"{int(panel['w'])}x{int(panel['h'])}+{int(panel['x'])}+{int(panel['y'])}",
             "+repage", area])
        found = subprocess.run(["compare", "-metric", "RMSE", "-subimage-search", area, template, "null:"],
                               capture_output=True, text=True, timeout=120).stderr
        match = re.search(r"\(([\d.e-]+)\) @ (\d+),(\d+)", found)
        if not match or float(match.group(1)) > 0.12:
            return None
        return panel["y"] + int(match.group(3)) + margin

    def click(self, name, within=None, fraction=None):
        """Clicks the element (at `fraction` of its width when given); False when it is not
        shown or not found on the screen."""
        picture = os.path.join(self.work.root, "probe.png")
        items = self.layout("top", show=name, grab=picture)
        item = self.find(items, name, within)
        self.missed = ""
        if item is None:
            self.missed = f"{name} not in the probe's layout"
            return False
        subprocess.run(["xdotool", "windowraise", self.id], capture_output=True)
        subprocess.run(["xdotool", "windowfocus", self.id], capture_output=True)
        y_in_window = item["cy"]
        if "/settings-scroll/" in item["path"]:
            panel = self.find(items, "settings-scroll")
            # The probe scrolls just far enough to show the element, which may leave it at an
            # edge of the panel; the real panel, a few pixels off, would cut its row. A step
            # further from that edge keeps the whole row in sight.
            target = self.scrolled
            if item["y"] - panel["y"] < WHEEL_STEP:
                target = max(0.0, target - WHEEL_STEP)
            elif item["y"] + item["h"] > panel["y"] + panel["h"] - WHEEL_STEP:
                target = min(self.most, target + WHEEL_STEP)
            self.scroll_panel(panel, target)
            top = self.find_in_panel(picture, panel, item)
            if top is None:
                # Where the real panel stands may be off (a wheel step lost or merged under
                # load): once more from its top.
                self.panel_y = None
                self.scroll_panel(panel, target)
                top = self.find_in_panel(picture, panel, item)
            if top is None:
                self.panel_y = None
                self.missed = f"{name}'s row not found in a picture of the panel"
                return False
            self.panel_y = self.scrolled + (item["y"] - top)  # where the real panel stands now
            y_in_window = top + item["h"] / 2
        x, y = self.origin()
        at_x = item["x"] + item["w"] * fraction if fraction is not None else item["cx"]
        run(["xdotool", "mousemove", str(int(x + at_x)), str(int(y + y_in_window)), "click", "1"])
        time.sleep(0.3)
        return True

    def pixels_in(self, colour, region_name, end="top"):
        """How many of the element's pixels are in `colour` (within 8 %), the panel scrolled to
        its `end` ("top" or "bottom")."""
        items = self.layout(end)
        panel = self.find(items, region_name)
        if panel is None:
            return 0.0
        subprocess.run(["xdotool", "windowraise", self.id], capture_output=True)
        x, y = self.origin()
        run(["xdotool", "mousemove", str(int(x + panel["cx"])), str(int(y + panel["cy"]))])
        wheel = "4" if end == "top" else "5"
        run(["xdotool", "click", "--repeat", str(int(self.most // WHEEL_STEP) + 15), "--delay", "15", wheel])
        time.sleep(1.0)
        # The top is where the probe has it; the bottom of the real panel may lie below the
        # probe's (its banners).
        self.panel_y = 0.0 if end == "top" else None
        shot = os.path.join(self.work.root, "panel.png")
        run(["import", "-window", self.id, shot], timeout=60)
        geometry = f"{int(panel['w'])}x{int(panel['h'])}+{int(panel['x'])}+{int(panel['y'])}"
        # The colour's pixels become pure red, everything else black, and red's share is counted.
        share = run(["convert", shot, "-crop", geometry, "+repage", "-fuzz", "8%", "-fill", "#FF0000", "-opaque", colour,
                     "-fuzz", "0", "-fill", "black", "+opaque", "#FF0000", "-fill", "white", "-opaque", "#FF0000",
                     "-colorspace", "gray", "-format", "%[fx:mean]", "info:"])
        return round(float(share) * panel["w"] * panel["h"])


# ---------------------------------------------------------------------------------------------
# The run.

class Soak:
    def __init__(self, minutes):
        self.minutes = minutes
        self.duration = int(minutes * 60)
        self.profile = PROFILES[os.environ.get("SOAK_PROFILE", "full")]
        self.cores = program_cores()
        self.paths = Paths()
        self.children = []
        self.failures = []
        self.faults = []  # (start, end, name, what it did), seconds since the run's start
        self.explained = []  # (start, end, pattern) error records a fault explains
        self.notes = []
        self.skipped = []

    # -- helpers --------------------------------------------------------------------------------
    def now(self):
        return time.time() - self.started

    def fail(self, text):
        log(f"FAULT CHECK FAILED: {text}")
        self.failures.append(text)

    def alive(self):
        return self.program.poll() is None

    def wait_settings(self, check, timeout=8):
        deadline = time.time() + timeout
        while time.time() < deadline:
            settings = read_settings(self.work)
            if settings is not None and check(settings):
                return settings
            time.sleep(0.25)
        return None

    def wait_log(self, text, before, timeout=15):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if count_lines(self.work.log, text) > before:
                return True
            time.sleep(0.25)
        return False

    def fault(self, name, start, grace, what):
        self.faults.append((start, self.now() + grace, name, what))
        log(f"{name}: {what}")

    # -- settings through the window --------------------------------------------------------------
    def set_option(self, group, key, wanted):
        """Clicks the group's option for `wanted` (options come in the order of the setting's
        values); the value, or None when the file does not show it."""
        if not self.window.click(f"{group}-opt-{OPTIONS[key].index(wanted)}", within=group):
            return None
        return wanted if self.wait_settings(lambda s: s.get(key) == wanted) is not None else None

    def set_slider(self, kind, key, position, check):
        if not self.window.click(f"slider-{kind}", fraction=position):
            return None
        return self.wait_settings(lambda s: check(s.get(key)))

    def change(self, step, persisted=True):
        """One settings change through the window; False when the window did not take it."""
        kind, wanted = step
        start = self.now()
        if kind == "resolution":
            done = self.set_option("res", "resolution", wanted) is not None
            grace = 8
        elif kind == "style":
            done = self.set_option("style", "style", wanted) is not None
            grace = 4
        elif kind == "language":
            done = self.set_option("language", "language", wanted) is not None
            grace = 4
        elif kind == "strength":
            done = self.set_slider("Strength", "strength", wanted, lambda v: v is not None and abs(v - wanted) < 0.03) is not None
            grace = 4
        elif kind == "delay":
            steps = [0, 1, 2, 3, 5, 10, 15, 20, 30, 45, 60, 75, 90, 120]
            position = steps.index(wanted // 1000) / (len(steps) - 1)
            done = self.set_slider("Delay", "stream_delay_ms", position, lambda v: v == wanted) is not None
            grace = 4
        else:
            raise ValueError(kind)
        if persisted:
            why = self.window.missed or f"clicked, settings.toml holds {self.settings_value(kind)}"
            self.fault(f"settings: {kind}", start, grace, f"{kind} -> {wanted}" + ("" if done else f" NOT TAKEN ({why})"))
            if not done:
                self.fail(f"the window's {kind} control did not set {wanted} in settings.toml ({why})")
        return done

    def settings_value(self, kind):
        return (read_settings(self.work) or {}).get(KEYS[kind], "nothing readable")

    # -- sources --------------------------------------------------------------------------------
    def pick_source(self, which, again=False):
        """Selects the monitor, the screens window or the test pattern in the sidebar; `again`:
        the entry is picked even when the source is of that kind already (a window that came back)."""
        start = self.now()
        tab = 1 if which == "window" else 0
        if self.window.tab != tab:
            self.window.click(f"source-tab-opt-{tab}")
            self.window.tab = tab
            time.sleep(1.5)
        items = self.window.layout("top")
        wanted = {"window": SCREENS_TITLE, "pattern": "Test pattern", "monitor": "Main display"}[which]
        entry = None
        for item in items:
            if re.fullmatch(r"source-\d+", item["name"]):
                names = [i for i in items if i["path"].startswith(item["path"] + "/") and i["name"] == "source-name"]
                if names and names[0]["text"] in (wanted, {"Test pattern": "Testbild", "Main display": "Hauptbildschirm"}.get(wanted)):
                    entry = item
        kinds = {"window": "Window", "monitor": "Display"}
        check = (lambda s: s.get("source") == "TestPattern") if which == "pattern" else (
            lambda s: isinstance(s.get("source"), dict) and kinds[which] in s["source"])
        settings = read_settings(self.work) or {}
        if check(settings) and not again:
            return True
        if again:
            kind_check, old = check, settings.get("source")
            check = lambda s: kind_check(s) and s.get("source") != old
        done = entry is not None and self.window.click(entry["name"]) and self.wait_settings(check) is not None
        self.fault(f"source: {which}", start, 8, f"source -> {which}" + ("" if done else " NOT TAKEN"))
        if not done:
            self.fail(f"the sources list did not select the {which}")
        self.source = which if done else self.source
        return done

    # -- the faults with what the user must see afterwards ---------------------------------------
    def banner_pixels(self):
        """Pixels in the amber of the settings file's warning banners, at the top of the settings
        panel (where a failed save is said at once)."""
        return self.window.pixels_in("#FFB547", "settings")

    def status_banner_pixels(self):
        """Pixels in the amber of the status banners that close the settings panel (a source
        that stopped delivering), the panel scrolled to its bottom."""
        return self.window.pixels_in("#FFB547", "settings", "bottom")

    def save_blocked(self, name, block, unblock, step, next_step):
        """A change while the file cannot be written shows the banner; the next one saves both.
        Both are slider clicks, whose place does not depend on what an option group holds."""
        start = self.now()
        before_pixels = self.banner_pixels()
        before_warnings = count_lines(self.work.log, "Einstellungen nicht gespeichert")
        stored = read_settings(self.work)
        block()
        try:
            self.change(step, persisted=False)
            time.sleep(1.5)
            pixels = self.banner_pixels()
            on_disk = read_settings(self.work)
            logged = count_lines(self.work.log, "Einstellungen nicht gespeichert") > before_warnings
        finally:
            # Whatever went wrong with the clicks, the file becomes writable again: a fault left in
            # place would fail every later check.
            unblock()
        shown = pixels > before_pixels + 100
        kept = on_disk == stored
        self.change(next_step, persisted=False)
        saved = self.wait_settings(lambda s: holds(s, next_step) and holds(s, step))
        both = saved is not None
        what = (f"banner {'shown' if shown else 'NOT shown'} (amber pixels {before_pixels} -> {pixels}), "
                f"file {'kept' if kept else 'CHANGED'}, warning {'logged' if logged else 'not logged'}, "
                f"next change {'saved with the blocked one' if both else 'NOT saved'}")
        self.fault(name, start, 6, what)
        if not shown:
            self.fail(f"{name}: no banner in the settings panel")
        if not both:
            self.fail(f"{name}: the change after the fault was not saved, or lost the one made during it")

    def read_only(self):
        self.save_blocked("settings.toml read-only", lambda: os.chmod(self.work.settings, 0o444),
                          lambda: os.chmod(self.work.settings, 0o644), ("strength", 0.4),
                          ("delay", self.profile["other_delay_ms"]))

    def disk_full(self):
        if not self.work.mounted:
            self.notes.append("disk-full fault skipped: the settings folder could not be a tmpfs of its own")
            return
        filler = os.path.join(self.work.app, "filler")

        def fill():
            subprocess.run(["dd", "if=/dev/zero", f"of={filler}", "bs=1M"], capture_output=True)

        self.save_blocked("settings folder full", fill, lambda: os.remove(filler), ("strength", 0.6),
                          ("delay", self.profile["delay_ms"]))

    def close_window_source(self):
        """The captured window closes: the program keeps running and outputting, and picking the
        window again (after it is back) captures it again."""
        start = self.now()
        before = count_lines(self.work.log, "Fenster nicht mehr verfügbar")
        self.screens.close()
        logged = self.wait_log("Fenster nicht mehr verfügbar", before, 15)
        time.sleep(5)
        rows = [r for r in insights(log_records(self.work.log)) if r["uptime_s"] >= self.uptime_at(start) + 2]
        outputting = bool(rows) and min(r["output_fps"] for r in rows[-3:]) > 0
        amber = self.status_banner_pixels()
        self.screens.open()
        self.screens.raise_()
        self.window.click("refresh-sources")
        time.sleep(3)
        # The X server may give the new window the id of the old one: then it is the same
        # source, and the capture takes it up again by itself.
        time.sleep(5)
        same = self.capturing() and isinstance((read_settings(self.work) or {}).get("source"), dict)
        picked = same or self.pick_source("window", again=True)
        time.sleep(6)
        capturing = self.capturing()
        amber_after = self.status_banner_pixels()
        what = (f"the log {'names' if logged else 'does NOT name'} the lost window, output "
                f"{'goes on' if outputting else 'STOPPED'}, banner {'shown' if amber else 'NOT shown'} "
                f"(amber pixels in the panel 0 -> {amber} -> {amber_after} once captured again), "
                + ("the window came back with its old id and is captured again without a click" if same else
                   f"picked again: {'captures' if picked and capturing else 'NOT capturing'}"))
        self.fault("captured window closed", start, 10, what)
        self.explained.append((start, self.now(), "Fenster"))
        if not outputting:
            self.fail("the output stopped while the captured window was gone")
        if not amber:
            self.fail("the lost window was not shown in the panel")
        elif amber_after:
            self.fail("the lost window's banner stayed after the window was captured again")
        if not (picked and capturing):
            self.fail("picking the window again did not capture it")

    def capturing(self):
        """Frames arrived in each of the last three insights records."""
        rows = insights(log_records(self.work.log))[-3:]
        return len(rows) == 3 and all(r.get("captured", 0) > 0 for r in rows)

    def delay_live_and_back(self):
        start = self.now()
        live = count_lines(self.work.log, "Puffer verworfen, live weiter")
        self.window.click("btn-dump")
        went_live = self.wait_log("Puffer verworfen, live weiter", live)
        time.sleep(10)
        rebuilt = count_lines(self.work.log, "wird wieder aufgebaut")
        self.window.click("btn-dump")
        built = self.wait_log("wird wieder aufgebaut", rebuilt)
        self.fault("stream delay live and back", start, 4,
                   f"go live {'taken' if went_live else 'NOT taken'}, build up {'taken' if built else 'NOT taken'}")
        if not (went_live and built):
            self.fail("the status strip's delay button did not go live and back")

    def uptime_at(self, t):
        return t + self.first_uptime

    # -- the plan -------------------------------------------------------------------------------
    def plan(self):
        """(time, action, argument, skippable) in time order. The settings changes and source
        switches come periodically and are left out when they fall too late; the one-off faults
        always run, in order, before the last quiet window. Each quiet window is preceded by the
        restore of the starting state."""
        p = self.profile
        T = self.duration
        self.quiet = QUIET
        self.q2 = T - self.quiet - 5
        # An hour's first window comes at minute 5. A short run's comes halfway to the last one,
        # after the faults have each run once: on eight cores the program's heaps take a few
        # minutes, and each fault's first visit, to reach their size.
        short = T < SHORT_RUN
        self.q1 = 300 if not short else (self.q2 - self.quiet) // 2
        self.restore_at = [q - p["restore_lead"] for q in (self.q1, self.q2) if q - p["restore_lead"] > 0]
        self.quiet_at = [self.q1, self.q2]
        self.next_quiet = 0 if self.q1 > p["restore_lead"] else 1  # the window the next restore leads to
        cycle = [("resolution", p["other_resolution"]), ("style", "Pixelate"), ("strength", 0.3),
                 ("delay", p["other_delay_ms"]), ("language", "German"), ("resolution", p["resolution"]),
                 ("style", "Blur"), ("strength", 0.8), ("delay", p["delay_ms"]), ("language", "English")]
        busy = [(self.restore_at[0] if self.q1 > p["restore_lead"] else 0, self.q1 + self.quiet),
                (self.q2 - p["restore_lead"], T)]

        def free(t):
            return all(t < a or t >= b for a, b in busy)

        events = []
        t, i = p["settings_every"] // 2, 0
        while t < T:
            if free(t):
                events.append((t, "change", cycle[i % len(cycle)], True))
                i += 1
            t += p["settings_every"]
        sources = ["window", "pattern", "monitor"]
        t, i, closed = p["source_every"], 0, set()
        while t < T:
            if free(t):
                which = sources[i % 3]
                # The first time the window is the source, it closes; in a short run, also the
                # first time after the first quiet window. A switch a fault waits for is never
                # left out as late.
                span = 0 if t < self.q1 else 1
                closes = which == "window" and span not in closed and (span == 0 or short)
                events.append((t, "source", which, not closes))
                if closes:
                    events.append((t + 1, "close-window", None, False))
                    closed.add(span)
                i += 1
            t += p["source_every"]
        # The one-off faults share the time between the first quiet window and the last restore,
        # and in a short run also the time before the first window.
        one_offs = [(0.15, "read-only"), (0.4, "delay-live"), (0.6, "disk-full")]
        if self.pipewire:
            one_offs.append((0.8, "pipewire-restart"))
        spans = [(self.q1 + self.quiet, busy[1][0])]
        if short:
            spans.insert(0, (0, busy[0][0]))
        for span_start, span_end in spans:
            for share, name in one_offs:
                at = int(span_start + (span_end - span_start) * share)
                while not free(at) and at < T:
                    at += 5
                if at < T:
                    events.append((at, name, None, False))
        for at in self.restore_at:
            events.append((at, "restore", None, False))
        events.sort(key=lambda e: e[0])
        return events

    def restore(self):
        p = self.profile
        settings = read_settings(self.work) or {}
        wanted = [("resolution", p["resolution"]), ("style", "Blur"), ("language", "English")]
        for key, value in wanted:
            if settings.get(key) != value:
                self.change((key, value))
        if abs(settings.get("strength", 0.8) - 0.8) >= 0.03:
            self.change(("strength", 0.8))
        if settings.get("stream_delay_ms") != p["delay_ms"]:
            self.change(("delay", p["delay_ms"]))
        if self.source != "monitor":
            self.pick_source("monitor")
        self.screens.raise_()
        # A quiet window measures the starting state: it begins once the restore is done, which
        # may be later than planned when the actions before it ran late.
        if self.next_quiet < len(self.quiet_at):
            self.quiet_at[self.next_quiet] = max(self.quiet_at[self.next_quiet], self.now() + 5)
            self.next_quiet += 1

    def act(self, action, argument):
        if action == "change":
            self.change(argument)
        elif action == "source":
            self.pick_source(argument)
        elif action == "close-window":
            if self.source == "window":
                self.close_window_source()
        elif action == "read-only":
            self.read_only()
        elif action == "disk-full":
            self.disk_full()
        elif action == "delay-live":
            self.delay_live_and_back()
        elif action == "pipewire-restart":
            self.pipewire_restart()
        elif action == "restore":
            self.restore()
        self.screens.raise_()

    # -- PipeWire camera (once the program offers it) --------------------------------------------
    def start_pipewire(self):
        runtime = os.path.join(self.work.root, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        os.environ["XDG_RUNTIME_DIR"] = runtime
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1", "--nopidfile"],
                               stdout=subprocess.PIPE, text=True)
        self.children.append(bus)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        self.pipewire_server = subprocess.Popen(["pipewire"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.children.append(self.pipewire_server)
        time.sleep(1)
        self.children.append(subprocess.Popen(["wireplumber"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(2)

    def start_reader(self):
        # The node by its name (the description "Veilcaster Camera" is not what pipewiresrc
        # looks for), once it is there; the camera's own format at whatever size the output
        # has, so that no conversion element is needed (none may be installed).
        deadline = time.time() + 30
        while CAMERA_NODE not in run(["pw-cli", "ls", "Node"], check=False) and time.time() < deadline:
            time.sleep(1)
        self.reader = subprocess.Popen(
            ["gst-launch-1.0", "-q", "pipewiresrc", f"target-object={CAMERA_NODE}", "do-timestamp=true", "!",
             "video/x-raw,format=NV12", "!", "fakesink", "sync=false"],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.work.root, "reader.err"), "a"))
        self.children.append(self.reader)
        self.readers_started = getattr(self, "readers_started", 0) + 1

    def pipewire_restart(self):
        start = self.now()
        self.pipewire_server.kill()
        self.pipewire_server.wait()
        time.sleep(5)
        alive = self.alive()
        self.pipewire_server = subprocess.Popen(["pipewire"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.children.append(self.pipewire_server)
        time.sleep(8)
        if self.reader.poll() is not None:
            self.start_reader()
        time.sleep(6)
        back = self.reader.poll() is None and CAMERA_NODE in run(["pw-cli", "ls", "Node"], check=False)
        self.fault("PipeWire server killed and restarted", start, 10,
                   f"program {'kept running' if alive else 'ENDED'}, camera {'back' if back else 'NOT back'}")
        self.explained.append((start, self.now(), "Kamera"))
        if not back:
            self.fail("the camera did not come back after the PipeWire server restarted")

    # -- main -----------------------------------------------------------------------------------
    def start(self):
        self.work = Work(self.paths)
        self.notes += self.work.notes
        if not self.work.mounted:
            self.notes.append("the settings folder is not a tmpfs of its own (not root, or mount refused)")
        start_display(self.children)
        self.pipewire = pipewire_camera_offered(self.paths)
        if self.pipewire:
            self.start_pipewire()
        else:
            self.notes.append("PipeWire camera not offered by this build: no camera reader, no server restart")
        self.screens = Screens(self.paths, self.work)
        self.screens.open()
        write_settings(self.work, self.profile, self.work.scene)
        env = dict(os.environ, XDG_CONFIG_HOME=self.work.config, VEILCASTER_MODELS=self.work.models,
                   VEILCASTER_NO_UPDATE="1", VEILCASTER_PROJECTOR="1", QT_QPA_PLATFORM="xcb",
                   VEILCASTER_LOG="info,veilcaster_engine::insights=debug",
                   LP_NUM_THREADS=str(cores_in(self.cores)))
        env.setdefault("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json")
        if os.environ.get("SOAK_PRELOAD"):
            env["LD_PRELOAD"] = os.environ["SOAK_PRELOAD"]
        self.program = subprocess.Popen(["taskset", "-c", self.cores, self.paths.program],
                                        stdout=open(os.path.join(self.work.root, "program.out"), "w"),
                                        stderr=subprocess.STDOUT, env=env)
        self.children.append(self.program)
        launched = time.time()
        while not insights(log_records(self.work.log)):
            if not self.alive():
                raise SoakError(f"the program ended at start (status {self.program.returncode})")
            if time.time() - launched > 300:
                raise SoakError("no insights record within 300 s")
            time.sleep(1)
        log(f"engine running after {time.time() - launched:.0f} s")
        vcam = "connected" if self.pipewire else "not-installed"
        self.window = Window(self.paths, self.work, self.program.pid, vcam)
        if self.pipewire:
            self.start_reader()
        self.source = "pattern"
        time.sleep(5)  # the output window opens and the first listing ends
        # The first quiet window measures the running program, not one still loading its models.
        loaded = ["Text-Erkennung geladen"] + (["Szenen-Modell geladen"] if self.work.scene else [])
        while not all(count_lines(self.work.log, text) for text in loaded):
            if not self.alive():
                raise SoakError(f"the program ended while loading its models (status {self.program.returncode})")
            if time.time() - launched > 300:
                raise SoakError("the check models were not loaded within 300 s")
            time.sleep(1)
        log(f"check models loaded after {time.time() - launched:.0f} s")
        self.started = time.time()
        self.pick_source("monitor")
        if self.duration < SHORT_RUN:
            self.meet_the_other_resolution()
        # Choosing the monitor (and meeting the other size) is the user's set-up, not a fault: the
        # run's clock starts after it.
        self.started = time.time()
        self.first_uptime = insights(log_records(self.work.log))[-1]["uptime_s"]
        self.faults.clear()
        self.faults.append((0, 8, "set-up", "source -> monitor"))
        self.screens.raise_()
        self.sampler = Sampler(self.program.pid, self.started, os.path.join(self.work.root, "samples.txt"))
        self.sampler.start()

    def meet_the_other_resolution(self):
        """A short run's first quiet window comes before its first settings change. The program
        keeps what the larger of two output sizes took once it has met it (model arenas, the
        allocator's heaps): so it meets the other size once first, and both windows measure the
        same program rather than the first visit's high-water mark."""
        p = self.profile
        for resolution, stay in ((p["other_resolution"], 12), (p["resolution"], 3)):
            if not self.change(("resolution", resolution), persisted=False):
                self.notes.append(f"the set-up's change to {resolution} was not taken: the first quiet window "
                                  "may come before the program met both sizes")
            time.sleep(stay)

    def soak(self):
        events = self.plan()
        log(f"{len(events)} planned actions over {self.duration} s; quiet windows at {self.q1} s and {self.q2} s")
        for at, action, argument, skippable in events:
            while self.now() < at:
                if not self.alive():
                    return
                time.sleep(0.5)
            if not self.alive():
                return
            late = self.now() - at
            next_restore = min([r for r in self.restore_at if r > at] or [self.duration])
            if action != "restore" and (self.now() >= next_restore or (skippable and late > 10)):
                self.skipped.append(f"{action} {argument or ''} at {at} s (the actions before it ran {late:.0f} s late)")
                continue
            try:
                self.act(action, argument)
            except (SoakError, OSError, subprocess.TimeoutExpired) as error:
                self.fail(f"{action}: {error}")
        while self.now() < max(self.duration, self.quiet_at[1] + self.quiet + 1) and self.alive():
            time.sleep(0.5)

    def stop(self):
        self.sampler.stopping.set()
        reader = getattr(self, "reader", None)
        self.reader_reading = reader is not None and reader.poll() is None  # before the camera goes
        ended = not self.alive()
        if not ended:
            self.program.send_signal(signal.SIGTERM)
            try:
                self.program.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.program.kill()
        return ended

    def summary(self, ended):
        samples = self.sampler.copy()
        rows = insights(log_records(self.work.log))
        p = self.profile
        lines = []
        load = open("/proc/loadavg").read().split()[:3]
        lines.append(f"soak: {self.minutes} min, profile {os.environ.get('SOAK_PROFILE', 'full')} "
                     f"({p['resolution']} {p['fps']} fps, stream delay {p['delay_ms'] // 1000} s, output window open), "
                     f"cores {self.cores}, machine load at the end {' '.join(load)} on {os.cpu_count()} cores")
        lines.append("scan before show: " + ("on (frames wait for their checks)" if os.environ.get("SOAK_SCAN_BEFORE_SHOW") == "on"
                                             else "off (frames go out with the regions known; SOAK_SCAN_BEFORE_SHOW=on waits)"))
        for note in self.notes:
            lines.append(f"note: {note}")

        def quiet(start):
            return [s for s in samples if start <= s["t"] < start + self.quiet + 1]

        self.q1, self.q2 = (round(q) for q in self.quiet_at)
        first, last = quiet(self.q1), quiet(self.q2)
        if not first or not last:
            lines.append("FAIL: no process samples in a quiet window")
            self.failures.append("no process samples in a quiet window")
        else:
            rss0, rss1, growth = memory_growth(first, last)
            lines.append(f"resident memory (lowest in each quiet window, just after a heap trim): {rss0:.1f} MB "
                         f"at {self.q1} s, {rss1:.1f} MB at {self.q2} s ({growth * 100:+.1f} %, "
                         f"limit +{p['rss_growth_limit'] * 100:.0f} %); highest in the windows "
                         f"{max(s['rss_kb'] for s in first) / 1024:.1f} and {max(s['rss_kb'] for s in last) / 1024:.1f} MB, "
                         f"over the run {max(s['rss_kb'] for s in samples) / 1024:.1f} MB")
            lines.append("resident memory, lowest and highest of each 10 minutes (MB): " + ", ".join(
                f"{low:.0f}-{high:.0f}" for low, high in memory_by_window(samples, 600)))
            if growth > p["rss_growth_limit"]:
                self.failures.append(f"resident memory grew by {growth * 100:.1f} %")
            for key, label in (("fds", "descriptors"), ("threads", "threads")):
                before, after = max(s[key] for s in first), min(s[key] for s in last)
                lines.append(f"{label}: {before} at {self.q1} s (most), {after} at {self.q2} s (fewest); "
                             f"range over the run {min(s[key] for s in samples)}-{max(s[key] for s in samples)}")
                if after > before:
                    self.failures.append(f"{label} grew from {before} to {after}")
        lines.append("GPU memory: not read separately (lavapipe's device memory is process memory, in the figure above)")

        def excused(t):
            return any(a - 1 <= t <= b for a, b, _, _ in self.faults)

        measured = [dict(r, t=r["uptime_s"] - self.first_uptime) for r in rows if r["uptime_s"] >= self.first_uptime]
        failures, rate_lines = rate_failures(measured, p, excused)
        lines += rate_lines
        self.failures += failures
        if measured:
            lines.append(f"latency ms: median {statistics.median(r['latency_ms'] for r in measured):.1f}, "
                         f"max {max(r.get('latency_max_ms', 0) for r in measured):.1f}; frames skipped "
                         f"{sum(r.get('skipped', 0) for r in measured):.0f}, dropped "
                         f"{sum(r.get('dropped', 0) for r in measured):.0f}, failsafe "
                         f"{sum(r.get('failsafe', 0) for r in measured):.0f} of "
                         f"{sum(r.get('captured', 0) for r in measured):.0f} captured; "
                         f"process CPU median {statistics.median(r.get('cpu_process_pct', 0) for r in measured):.0f} %")
            seconds = [r["uptime_s"] for r in measured]
            gaps = [b - a for a, b in zip(seconds, seconds[1:]) if b - a > 2]
            if gaps:
                lines.append(f"insights records missing for {sum(gaps) - len(gaps):.0f} s in {len(gaps)} gaps "
                             "(a full disk loses log lines)")
        if self.pipewire:
            reading = self.reader_reading
            lines.append(f"camera reader: {'still reading' if reading else 'ENDED'} at the end, "
                         f"started {getattr(self, 'readers_started', 0)} time(s)")
            if not reading and not ended:
                self.failures.append("the camera reader did not keep reading the PipeWire camera")
        errors = [m for level, target, m in log_records(self.work.log) if level == "ERROR"]
        unexplained = [m for m in errors if not any(pattern in m for _, _, pattern in self.explained)]
        lines.append(f"error records: {len(errors)}, unexplained {len(unexplained)}")
        for message in unexplained[:10]:
            lines.append(f"  ERROR {message}")
        if unexplained:
            self.failures.append(f"{len(unexplained)} error records no fault explains")
        if ended:
            self.failures.append(f"the program ended (status {self.program.returncode})")
            try:
                crash = open(os.path.join(self.work.app, "crash.log")).read()
                lines.append("crash.log:\n" + crash[-3000:])
            except OSError:
                pass
        for skipped in self.skipped:
            lines.append(f"skipped: {skipped}")
        lines.append("faults:")
        for start, end, name, what in self.faults:
            lines.append(f"  {start:7.0f} s  {name}: {what}")
        for failure in self.failures:
            lines.append(f"FAIL: {failure}")
        lines.append("soak: " + ("FAILED" if self.failures else "passed"))
        return "\n".join(lines)

    def cleanup(self):
        for child in reversed(self.children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    child.kill()
        if hasattr(self, "work"):
            if os.environ.get("SOAK_KEEP"):
                keep = self.work.root + ".kept"
                shutil.copytree(self.work.root, keep, ignore_dangling_symlinks=True, dirs_exist_ok=True)
                print(f"work folder kept: {keep}")
            self.work.remove()


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))  # the children are ended on the way out
    minutes = float(sys.argv[1]) if len(sys.argv) > 1 else 60
    if minutes < 5:  # two quiet windows of a heap trim each, and faults between them
        print("the soak needs at least 5 minutes", file=sys.stderr)
        return 2
    soak = Soak(minutes)
    try:
        soak.start()
        soak.soak()
        ended = soak.stop()
        text = soak.summary(ended)
    except SoakError as error:
        text = f"soak: could not run: {error}"
        soak.failures.append(str(error))
        if hasattr(soak, "work"):
            tail = "".join(open(soak.work.log, errors="replace").readlines()[-30:]) if os.path.exists(soak.work.log) else ""
            text += "\n" + tail
    finally:
        soak.cleanup()
    print(text, flush=True)
    if os.environ.get("SOAK_REPORT"):
        with open(os.environ["SOAK_REPORT"], "w") as out:
            out.write(text + "\n")
    return 1 if soak.failures else 0


if __name__ == "__main__":
    sys.exit(main())
