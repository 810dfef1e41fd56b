"""The page's window: the title, the title bar's caption, and the label's
pixels read back from the canvas against the layer's own font; and the one
line the page shows where the program cannot run."""

import os
import unittest

from web_page_harness import PAGE_DIR, PageTestCase


class WindowTest(PageTestCase):
    def test_title_caption_and_canvas_size(self):
        self.open_page()
        self.browser.wait_for_frames()
        self.assertEqual(self.driver.title, 'Velmoran')
        caption, width, height, client, rendering, status = self.driver.execute_script('''
            const screen = document.getElementById('screen');
            const box = document.getElementById('client').getBoundingClientRect();
            return [document.getElementById('caption').textContent, screen.width, screen.height,
                    [box.width, box.height], getComputedStyle(screen).imageRendering,
                    document.getElementById('status').textContent];''')
        self.assertEqual(caption, 'Velmoran')
        self.assertEqual((width, height), (512, 512))
        self.assertEqual(client, [512, 512])
        self.assertEqual(rendering, 'pixelated')
        self.assertEqual(status, '')

    def test_label_pixels_read_back_exact(self):
        self.open_page()
        self.browser.wait_for_frames(50)
        pixels = self.browser.canvas_pixels()
        self.assertEqual((pixels.width, pixels.height), (512, 512))
        self.assert_label_exact(pixels)

    def test_one_line_where_the_program_cannot_run(self):
        cases = (
            ('opened from a file', 'file://' + os.path.join(PAGE_DIR, 'index.html'), 'file'),
            ('a program name outside [a-z_]', self.server.base + 'index.html?program=..%2Fvelmoran', 'program'),
            ('a program that is not there', self.server.base + 'index.html?program=nothing_here', 'nothing_here'),
        )
        for what, url, named in cases:
            with self.subTest(what):
                self.browser.inject_monitor()
                self.browser.open(url)
                status = self.browser.wait_for('return document.getElementById("status").textContent;')
                self.assertNotIn('\n', status)
                self.assertIn('cannot run', status)
                self.assertIn(named, status)
                self.assertEqual(self.browser.monitor()['puts'], 0)


if __name__ == '__main__':
    unittest.main()
