#!/usr/bin/env python3
"""The program against X servers that misbehave (hostile_x_server.py), case by
case: each ends without a signal and without a hang, with the exit code
expected and, where it fails, one line on stderr that names what the server
did wrong, and sends no frame; where the program can serve the server it
shows whole frames in requests that the server takes, in the form its
sizes call for, says nothing, and ends with 0 when the server asks its
window to close.
  hostile_x_server_test.py <program>
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostile_x_server import TRUE_COLOR, VISUAL, Behaviour, HostileXServer  # noqa: E402

PSEUDO_COLOR = 3
RUN_SECONDS = 20  # past this the program is taken to hang
BOUNDED = "did not complete the connection within 5 seconds"


def one_put_to_window(width, height, words, big):
    """The frame at this size went to the window in one PutImage of this form."""
    def check(server):
        window_puts = [p for p in server.put_images
                       if p[0] == server.window and p[1:3] == (width, height)]
        wanted = [p for p in window_puts if p[3] == words and p[4] == big]
        return "" if wanted else (f"no PutImage of {width} x {height} in {words} words "
                                  f"({'big' if big else 'plain'} form): {window_puts[:4]}")
    return check


def through_pixmap(server):
    return "" if server.copies > 0 else "the frame was not put together in a pixmap"


def puts_at_most(words):
    def check(server):
        largest = max((p[3] for p in server.put_images), default=0)
        if not server.put_images:
            return "no PutImage"
        return "" if largest <= words else f"a PutImage of {largest} words"
    return check


# (what, behaviour, exit code, part of the one line or None for no line, check of the server)
CASES = [
    ("an empty visual list for the root depth", Behaviour(depths=((24, ()),)), 1,
     "names a root visual that it does not describe", None),
    ("the root visual listed under another depth",
     Behaviour(depths=((8, ((VISUAL, TRUE_COLOR, 0xFF0000, 0xFF00, 0xFF),)),)), 1,
     "does not list its root visual among its visuals of the root depth, 24", None),
    ("a root visual that is not true colour",
     Behaviour(depths=((24, ((VISUAL, PSEUDO_COLOR, 0, 0, 0),)),)), 1,
     "not 24-bit true colour", None),
    ("images in MSBFirst order", Behaviour(image_byte_order=1), 1, "not 24-bit true colour", None),
    ("no image format for the root depth", Behaviour(formats=((1, 1, 32),)), 1,
     "has no image format for its root depth, 24", None),
    ("a depth-24 format of 24 bits per pixel", Behaviour(formats=((1, 1, 32), (24, 24, 32))), 1,
     "in 24 bits per pixel", None),
    ("rows padded to 64 bits", Behaviour(formats=((1, 1, 32), (24, 32, 64))), 1,
     "rows padded to 64 bits", None),
    ("a largest request of 4 words", Behaviour(max_request=4), 1, BOUNDED, None),
    ("a largest request of 5 words", Behaviour(max_request=5), 1,
     "takes requests of at most 5 words, fewer than the 4096", None),
    ("a largest request of 6 words", Behaviour(max_request=6), 1, "at most 6 words", None),
    ("a largest request of 7 words", Behaviour(max_request=7), 1, "at most 7 words", None),
    ("a largest request of 4095 words", Behaviour(max_request=4095), 1, "at most 4095 words",
     None),
    ("a largest request of 4096 words", Behaviour(max_request=4096), 0, None, puts_at_most(4096)),
    ("a frame of 4090 words with 4096", Behaviour(max_request=4096, resize_to=(409, 10)), 0, None,
     one_put_to_window(409, 10, 4096, False)),
    ("a frame of 4100 words with 4096", Behaviour(max_request=4096, resize_to=(410, 10)), 0, None,
     through_pixmap),
    ("rows wider than one request with 4096", Behaviour(max_request=4096, resize_to=(5000, 3)),
     0, None, lambda server: through_pixmap(server) or puts_at_most(4096)(server)),
    ("BIG-REQUESTS just large enough",
     Behaviour(max_request=4096, big_requests=512 * 512 + 7), 0, None,
     one_put_to_window(512, 512, 512 * 512 + 7, True)),
    ("BIG-REQUESTS a word short", Behaviour(max_request=4096, big_requests=512 * 512 + 6), 0,
     None, through_pixmap),
    ("BIG-REQUESTS smaller than the setup's largest",
     Behaviour(max_request=4096, big_requests=5), 0, None, puts_at_most(4096)),
    ("a setup never answered", Behaviour(answer_setup=False), 1, BOUNDED, None),
    ("no request answered after the setup", Behaviour(silent_after_setup=True), 1, BOUNDED,
     None),
    ("the connection closed after the setup", Behaviour(gone_after_setup=True), 1,
     "lost the connection", None),
    ("the connection refused with a reason", Behaviour(refuse="Not on my watch\n"), 1,
     ": Not on my watch", None),
    ("a setup with no screen", Behaviour(screens=0), 1, "cannot open the X display :", None),
]


# Cases run with SIGALRM blocked in the program, as a parent may leave it:
# the bound on the first exchange must hold all the same.
ALARM_BLOCKED_CASES = [
    ("a setup never answered, SIGALRM blocked", Behaviour(answer_setup=False), 1, BOUNDED, None),
]


def block_alarm():
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGALRM})


def run_case(program, work, what, behaviour, code, line, check, preexec=None):
    server = HostileXServer(behaviour).start()
    environment = {name: value for name, value in os.environ.items()
                   if name not in ("WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XAUTHORITY")}
    environment.update(DISPLAY=server.display, VELMORAN_WINDOW_SYSTEM="x11",
                       XAUTHORITY=os.path.join(work, "no-authority"), HOME=work)
    failures = []
    started = time.monotonic()
    try:
        result = subprocess.run([program], env=environment, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=RUN_SECONDS, preexec_fn=preexec)
    except subprocess.TimeoutExpired:
        server.stop()
        return [f"{what}: still running after {RUN_SECONDS} s"]
    finally:
        server.stop()
    seconds = time.monotonic() - started
    text = result.stderr.decode(errors="replace")
    lines = text.splitlines()
    if result.returncode < 0:
        failures.append(f"ended by signal {-result.returncode}")
    elif result.returncode != code:
        failures.append(f"exit code {result.returncode}, wanted {code}")
    if line is None and lines:
        failures.append("said something")
    if line is not None and (len(lines) != 1 or line not in lines[0]):
        failures.append(f"wanted one line with '{line}'")
    if code == 0:
        failures += server.violations[:3]
    elif server.put_images:
        # Before the program refuses a server, the X library's own first
        # requests may break its limits; the program's frames never do.
        failures.append("sent a frame to a server it refuses")
    if check is not None and result.returncode == code:
        problem = check(server)
        if problem:
            failures.append(problem)
    print(f"{'FAIL' if failures else 'ok  '} {what} ({seconds:.1f} s): exit {result.returncode}"
          + "".join(f"\n     | {l}" for l in lines))
    return [f"{what}: {failure}" for failure in failures]


def main():
    program = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory(prefix="velmoran-hostile-x.") as work:
        for case in CASES:
            failures += run_case(program, work, *case)
        for case in ALARM_BLOCKED_CASES:
            failures += run_case(program, work, *case, preexec=block_alarm)
    for failure in failures:
        print(f"FAIL {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
