"""The page in a second browser, headless Firefox (firefox-esr; skipped
where it is not installed): the title and caption, the label's pixels read
back exact, frames counted by the monitor (added once the page has loaded:
the page's library calls putImageData through the prototype each time) and
every one whole, and the close button's exit line."""

import os
import time
import unittest

import web_page_harness
from web_page_harness import FIREFOX, FPS_LABEL, PAGE_DIR, PageServer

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

    def test_window_label_frames_and_close(self):
        self.browser.open(self.server.base + 'index.html')
        self.browser.wait_for(
            'const s = document.getElementById("screen"); return s && document.title === "Velmoran";')
        self.browser.execute_script(web_page_harness.monitor_source('label'))
        self.browser.wait_for('return window.velmoranMonitor.puts >= 50;')
        title, caption, status, width = self.browser.execute_script(STATE)
        self.assertEqual((title, caption, status, width), ('Velmoran', 'Velmoran', '', 512))

        before = self.browser.execute_script('return window.velmoranMonitor.puts;')
        time.sleep(1.0)
        counted = self.browser.execute_script('return JSON.parse(JSON.stringify(window.velmoranMonitor));')
        self.assertGreaterEqual(counted['puts'] - before, 200, 'frames in a second')
        self.assertEqual(counted['broken'], 0, counted['firstBroken'])

        pixels = self.browser.canvas_pixels()
        self.assertRegex(pixels.read_label(2, 0, 16), FPS_LABEL)
        self.assertEqual(pixels.stray_pixels((2, 0, 130, 16))[0], 0)

        self.browser.click('close')
        self.browser.wait_for('return document.getElementById("status").textContent !== "";')
        self.assertEqual(self.browser.execute_script(STATE)[2:], ['Velmoran exited with code 0', 0])
        ended = self.browser.execute_script('return window.velmoranMonitor.puts;')
        time.sleep(0.5)
        self.assertEqual(self.browser.execute_script('return window.velmoranMonitor.puts;'), ended)


if __name__ == '__main__':
    unittest.main()
