"""The page in a second browser, headless Firefox (firefox-esr; skipped
where it is not installed): the title and caption, the label's pixels read
back exact, frames counted by the monitor (added once the page has loaded:
the page's library calls putImageData through the prototype each time) and
every one whole, and the close button's exit line."""

import os
import time
import unittest

import web_page_harness
from web_page_harness import FIREFOX, FPS_LABEL, PAGE_DIR, CanvasPixels, PageServer

STATE = '''const screen = document.getElementById('screen');
           return [document.title, document.getElementById('caption').textContent,
                   document.getElementById('status').textContent, screen ? screen.width : 0];'''


@unittest.skipUnless(os.access(FIREFOX, os.X_OK), f'no {FIREFOX}')
class FirefoxTest(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(os.path.join(PAGE_DIR, 'index.html')):
            self.fail(f'no page in {PAGE_DIR}: build it first (cmake --build --preset web)')
        self.server = PageServer()
        self.addCleanup(self.server.close)
        self.browser = web_page_harness.Firefox()
        self.addCleanup(self.browser.close)

    def wait_for(self, script, timeout=15.0):
        deadline = time.monotonic() + timeout
        while not self.browser.execute_script(script):
            if time.monotonic() > deadline:
                raise AssertionError(f'waited {timeout} s in vain for: {script}')
            time.sleep(0.05)

    def test_window_label_frames_and_close(self):
        self.browser.open(self.server.base + 'index.html')
        self.wait_for('const s = document.getElementById("screen"); return s && document.title === "Velmoran";')
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'page_monitor.js')) as script:
            monitor = script.read().replace('MONITOR_CONFIG', web_page_harness.json.dumps(
                {'check': 'label', 'glyphs': web_page_harness.LAYER_FONT[:-1]}))
        self.browser.execute_script(monitor)
        self.wait_for('return window.velmoranMonitor.puts >= 50;')
        title, caption, status, width = self.browser.execute_script(STATE)
        self.assertEqual((title, caption, status, width), ('Velmoran', 'Velmoran', '', 512))

        before = self.browser.execute_script('return window.velmoranMonitor.puts;')
        time.sleep(1.0)
        counted = self.browser.execute_script('return JSON.parse(JSON.stringify(window.velmoranMonitor));')
        self.assertGreaterEqual(counted['puts'] - before, 200, 'frames in a second')
        self.assertEqual(counted['broken'], 0, counted['firstBroken'])

        width, height, data = self.browser.execute_script('''
            const canvas = document.getElementById('screen');
            const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
            let text = '';
            for (let i = 0; i < pixels.length; i += 0x8000)
              text += String.fromCharCode.apply(null, pixels.subarray(i, i + 0x8000));
            return [canvas.width, canvas.height, btoa(text)];''')
        pixels = CanvasPixels(width, height, web_page_harness.base64.b64decode(data))
        self.assertRegex(pixels.read_label(2, 0, 16), FPS_LABEL)
        self.assertEqual(pixels.stray_pixels((2, 0, 130, 16))[0], 0)

        self.browser.click('close')
        self.wait_for('return document.getElementById("status").textContent !== "";')
        self.assertEqual(self.browser.execute_script(STATE)[2:], ['Velmoran exited with code 0', 0])
        ended = self.browser.execute_script('return window.velmoranMonitor.puts;')
        time.sleep(0.5)
        self.assertEqual(self.browser.execute_script('return window.velmoranMonitor.puts;'), ended)


if __name__ == '__main__':
    unittest.main()
