"""What the browser tests of the web page share: the page's directory served
on 127.0.0.1, a headless Chromium of their own driven through chromedriver
(a private port, a profile and a home in a temporary directory, all gone at
the end) or a headless Firefox driven through Marionette, the monitor script injected before the page loads
(page_monitor.js), and the layer's 8 x 16 font read from its source, the
reference against which the label's pixels are read.

The page's directory is VELMORAN_WEB_PAGE_DIR, or build/web/page beside the
sources."""

import base64
import functools
import http.server
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
PAGE_DIR = os.environ.get('VELMORAN_WEB_PAGE_DIR', os.path.join(SOURCE_DIR, 'build', 'web', 'page'))
CHROMIUM = os.environ.get('VELMORAN_CHROMIUM', '/usr/bin/chromium')
CHROMEDRIVER = os.environ.get('VELMORAN_CHROMEDRIVER', '/usr/bin/chromedriver')

LABEL_RGB = (204, 204, 255)
FONT_WIDTH = 8
FONT_HEIGHT = 16
FONT_FIRST_CHARACTER = 32


def read_layer_font():
    """The glyphs of platform/layer_font_8x16.cpp, ' ' to '~' and the one for
    every other character: 16 row bytes each, top row first, the most
    significant bit the leftmost pixel."""
    path = os.path.join(SOURCE_DIR, 'platform', 'layer_font_8x16.cpp')
    with open(path, encoding='ascii') as source:
        text = source.read()
    glyphs = []
    for row in re.findall(r'\{((?:\s*0x[0-9A-Fa-f]{2}\s*,?){16})\}', text):
        glyphs.append([int(byte, 16) for byte in re.findall(r'0x[0-9A-Fa-f]{2}', row)])
    if len(glyphs) != 126 - 32 + 2:
        raise RuntimeError(f'{path}: {len(glyphs)} glyphs read, not {126 - 32 + 2}')
    return glyphs


LAYER_FONT = read_layer_font()
GLYPH_CHARACTERS = {tuple(rows): chr(FONT_FIRST_CHARACTER + index)
                    for index, rows in enumerate(LAYER_FONT[:-1])}


class CanvasPixels:
    """A canvas read back with getImageData: RGB triples, rows top to bottom."""

    def __init__(self, width, height, rgba):
        self.width = width
        self.height = height
        self.rgba = rgba

    def rgb(self, x, y):
        i = (y * self.width + x) * 4
        return tuple(self.rgba[i:i + 3])

    def read_label(self, left, top, count, foreground=LABEL_RGB):
        """The text of `count` font cells at (left, top), '?' for a cell that
        is not exactly a glyph of the layer's font in `foreground` on black."""
        text = ''
        for cell in range(count):
            rows = []
            glyph = True
            for y in range(FONT_HEIGHT):
                bits = 0
                for x in range(FONT_WIDTH):
                    px, py = left + cell * FONT_WIDTH + x, top + y
                    if px >= self.width or py >= self.height:
                        glyph = False
                        continue
                    pixel = self.rgb(px, py)
                    if pixel == foreground:
                        bits |= 0x80 >> x
                    elif pixel != (0, 0, 0):
                        glyph = False
                rows.append(bits)
            text += GLYPH_CHARACTERS.get(tuple(rows), '?') if glyph else '?'
        return text

    def stray_pixels(self, box):
        """Pixels outside `box` (left, top, right, bottom; right and bottom
        exclusive) that are not black, and inside it that are neither black
        nor the label's colour: (count, first)."""
        left, top, right, bottom = box
        count = 0
        first = None
        for y in range(self.height):
            for x in range(self.width):
                pixel = self.rgb(x, y)
                inside = left <= x < right and top <= y < bottom
                if pixel != (0, 0, 0) and not (inside and pixel == LABEL_RGB):
                    count += 1
                    if first is None:
                        first = (x, y, pixel)
        return count, first


FPS_LABEL = re.compile(r'^FPS: (?=[0-9.]*[1-9])[0-9.]+ *$')


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{'.wasm': 'application/wasm', '.js': 'text/javascript'})

    def log_message(self, *args):
        pass


class PageServer:
    """The page's directory over HTTP on 127.0.0.1, on a free port."""

    def __init__(self, directory=PAGE_DIR):
        handler = functools.partial(_QuietHandler, directory=directory)
        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.base = f'http://127.0.0.1:{self.server.server_address[1]}/'

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


def _child_pids(pid):
    """Every process below `pid`."""
    children = {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat') as stat:
                fields = stat.read().rsplit(')', 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    found = []
    stack = [pid]
    while stack:
        for child in children.get(stack.pop(), []):
            found.append(child)
            stack.append(child)
    return found


def _command_line(pid):
    """The command line as one string (Chromium rewrites its processes'
    titles into one)."""
    try:
        with open(f'/proc/{pid}/cmdline', 'rb') as cmdline:
            return cmdline.read().replace(b'\0', b' ')
    except OSError:
        return b''


def _processes_naming(text):
    """Processes whose command line holds `text` (a path of the test's own)."""
    found = []
    for entry in os.listdir('/proc'):
        if entry.isdigit() and text.encode() in _command_line(int(entry)):
            found.append(int(entry))
    return found


def process_cpu_seconds(pid):
    """The processor time a process has had, user and system, in seconds."""
    with open(f'/proc/{pid}/stat') as stat:
        fields = stat.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def monitor_source(check=None):
    """page_monitor.js with its check ("label", "fill", "pixels", "mixed" or
    None to count only) and the layer's glyphs filled in."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'page_monitor.js')) as script:
        source = script.read()
    return source.replace('MONITOR_CONFIG', json.dumps({'check': check, 'glyphs': LAYER_FONT[:-1]}))


class _PageScripts:
    """What either browser does on the page through its execute_script: wait
    for a script's answer, read the canvas back."""

    def wait_for(self, script, timeout=15.0, interval=0.05):
        """Runs `script` until it returns something true; returns that."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.execute_script(script)
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError(f'waited {timeout} s in vain for: {script}')
            time.sleep(interval)

    def canvas_pixels(self):
        """#screen's pixels, read back with getImageData."""
        width, height, data = self.execute_script('''
            const canvas = document.getElementById('screen');
            const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
            let text = '';
            for (let i = 0; i < pixels.length; i += 0x8000)
              text += String.fromCharCode.apply(null, pixels.subarray(i, i + 0x8000));
            return [canvas.width, canvas.height, btoa(text)];''')
        return CanvasPixels(width, height, base64.b64decode(data))


class Browser(_PageScripts):
    """A headless Chromium of the test's own, with the monitor injected into
    every page it opens."""

    def __init__(self, width=1200, height=1000):
        self.home = tempfile.mkdtemp(prefix='velmoran-web-test-')
        profile = os.path.join(self.home, 'profile')
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in ('--headless=new', '--disable-gpu', '--no-first-run',
                         '--disable-background-networking', '--disable-component-update',
                         '--disable-sync', '--no-default-browser-check',
                         # Shared memory in the profile's directory rather than
                         # /dev/shm, which containers keep small.
                         '--disable-dev-shm-usage',
                         f'--user-data-dir={profile}', f'--window-size={width},{height}'):
            options.add_argument(argument)
        # Chromium's sandbox refuses to run as root; only then is it turned off.
        if os.geteuid() == 0:
            options.add_argument('--no-sandbox')
        environment = dict(os.environ, HOME=self.home, TMPDIR=self.home,
                           XDG_CONFIG_HOME=os.path.join(self.home, 'config'),
                           XDG_CACHE_HOME=os.path.join(self.home, 'cache'))
        environment.pop('DISPLAY', None)
        environment.pop('WAYLAND_DISPLAY', None)
        self.service = Service(CHROMEDRIVER, port=0, env=environment,
                               log_path=os.path.join(self.home, 'chromedriver.log'))
        try:
            self.driver = webdriver.Chrome(service=self.service, options=options)
        except BaseException:
            shutil.rmtree(self.home, ignore_errors=True)
            raise
        self.version = self.driver.capabilities.get('browserVersion', '?')
        self._monitors = {}

    def inject_monitor(self, check=None):
        """The monitor, with its check ("label", "fill", "pixels", "mixed" or
        None to count only), for every page opened from now on in this tab."""
        source = monitor_source(check)
        # The script belongs to the tab it was added in.
        tab = self.driver.current_window_handle
        if tab in self._monitors:
            self.driver.execute_cdp_cmd('Page.removeScriptToEvaluateOnNewDocument',
                                        {'identifier': self._monitors[tab]})
        self._monitors[tab] = self.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument',
                                                          {'source': source})['identifier']

    def open(self, url):
        self.driver.get(url)

    def execute_script(self, script, *args):
        return self.driver.execute_script(script, *args)

    def monitor(self):
        return self.driver.execute_script(
            'const m = window.velmoranMonitor; return m && JSON.parse(JSON.stringify(m));')

    def wait_for_frames(self, count=10, timeout=15.0):
        return self.wait_for(f'const m = window.velmoranMonitor; return m && m.puts >= {count} && m.puts;',
                             timeout)

    def renderer_pids(self):
        """The renderer processes of this browser."""
        return [pid for pid in _child_pids(self.service.process.pid)
                if b'--type=renderer' in _command_line(pid)]

    def renderers_cpu_seconds(self):
        total = 0.0
        for pid in self.renderer_pids():
            try:
                total += process_cpu_seconds(pid)
            except OSError:
                pass
        return total

    def close(self):
        # Chromium's crash handlers leave the process tree; they name the
        # profile's directory.
        pids = (_child_pids(self.service.process.pid) + [self.service.process.pid] +
                _processes_naming(self.home))
        try:
            self.driver.quit()
        except WebDriverException:
            pass
        # Nothing of this browser outlives it: what quit() left is ended.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and any(os.path.exists(f'/proc/{pid}') for pid in pids):
            time.sleep(0.1)
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        shutil.rmtree(self.home, ignore_errors=True)


class PageTestCase(unittest.TestCase):
    """A test with the page served and a browser of its own for each test."""

    def setUp(self):
        if not os.path.exists(os.path.join(PAGE_DIR, 'index.html')):
            self.fail(f'no page in {PAGE_DIR}: build it first (cmake --build --preset web)')
        self.server = PageServer()
        self.addCleanup(self.server.close)
        self.browser = Browser()
        self.addCleanup(self.browser.close)
        self.driver = self.browser.driver

    def open_page(self, check=None, program=None, args=None):
        self.browser.inject_monitor(check)
        query = []
        if program:
            query.append(f'program={program}')
        if args:
            query.append(f'args={args}')
        self.browser.open(self.server.base + 'index.html' + ('?' + '&'.join(query) if query else ''))

    def frames_over(self, seconds):
        """The monitor before and after `seconds`."""
        before = self.browser.monitor()
        time.sleep(seconds)
        return before, self.browser.monitor()

    def assert_every_frame_whole(self, monitor):
        self.assertEqual(monitor['broken'], 0, monitor['firstBroken'])
        self.assertEqual(monitor['whole'], monitor['puts'])

    def assert_label_exact(self, pixels):
        """The program's label at (2, 0) and nothing else in the canvas."""
        label = pixels.read_label(2, 0, 16)
        self.assertRegex(label, FPS_LABEL, 'the label read back from the canvas')
        count, first = pixels.stray_pixels((2, 0, 2 + 16 * FONT_WIDTH, FONT_HEIGHT))
        self.assertEqual(count, 0, f'pixels neither black nor the label; the first: {first}')


FIREFOX = os.environ.get('VELMORAN_FIREFOX', '/usr/bin/firefox-esr')


class Firefox(_PageScripts):
    """A headless Firefox of the test's own (a profile and a home in a
    temporary directory, gone at the end), driven through its own remote
    protocol, Marionette (length-prefixed JSON over TCP on a private port):
    Debian has no geckodriver, and this is all selenium would do through it."""

    def __init__(self, width=1200, height=1000):
        self.home = tempfile.mkdtemp(prefix='velmoran-web-test-')
        profile = os.path.join(self.home, 'profile')
        os.mkdir(profile)
        with socket.socket() as probe:
            probe.bind(('127.0.0.1', 0))
            port = probe.getsockname()[1]
        with open(os.path.join(profile, 'user.js'), 'w') as prefs:
            prefs.write(f'user_pref("marionette.port", {port});\n')
        environment = dict(os.environ, HOME=self.home, TMPDIR=self.home)
        environment.pop('DISPLAY', None)
        environment.pop('WAYLAND_DISPLAY', None)
        self.process = subprocess.Popen(
            [FIREFOX, '--headless', '--no-remote', '--marionette', '--profile', profile,
             f'--width={width}', f'--height={height}'],
            env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.connection = None
        self.buffer = b''
        self.serial = 0
        try:
            deadline = time.monotonic() + 30
            while self.connection is None:
                try:
                    self.connection = socket.create_connection(('127.0.0.1', port), timeout=30)
                except OSError:
                    if time.monotonic() > deadline or self.process.poll() is not None:
                        raise
                    time.sleep(0.1)
            self._read()  # the greeting
            self.version = self.command('WebDriver:NewSession', {'capabilities': {}})['capabilities'][
                'browserVersion']
        except BaseException:
            self.close()
            raise

    def _read(self):
        while b':' not in self.buffer:
            self.buffer += self._receive()
        length, rest = self.buffer.split(b':', 1)
        while len(rest) < int(length):
            rest += self._receive()
        self.buffer = rest[int(length):]
        return json.loads(rest[:int(length)])

    def _receive(self):
        data = self.connection.recv(1 << 16)
        if not data:
            raise ConnectionError('Firefox closed its Marionette connection')
        return data

    def command(self, name, parameters=None):
        self.serial += 1
        message = json.dumps([0, self.serial, name, parameters or {}]).encode()
        self.connection.sendall(str(len(message)).encode() + b':' + message)
        _, serial, error, result = self._read()
        if error:
            raise RuntimeError(f'{name}: {error}')
        return result

    def execute_script(self, script, args=()):
        return self.command('WebDriver:ExecuteScript', {'script': script, 'args': list(args)})['value']

    def open(self, url):
        self.command('WebDriver:Navigate', {'url': url})

    def click(self, element_id):
        element = self.command('WebDriver:FindElement', {'using': 'css selector', 'value': '#' + element_id})
        self.command('WebDriver:ElementClick', {'id': next(iter(element['value'].values()))})

    def close(self):
        if self.connection is not None:
            try:
                self.command('WebDriver:DeleteSession')
            except (OSError, RuntimeError, ValueError):
                pass
            self.connection.close()
        pids = _child_pids(self.process.pid)
        self.process.terminate()
        try:
            self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for pid in pids + _processes_naming(self.home):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        shutil.rmtree(self.home, ignore_errors=True)
