"""The DIB-pattern program in its modes that write through the DIB's pixel
pointer: every frame the page puts into the canvas is one whole frame of the
pattern (every pixel of one frame, the label naming it), later than the one
before; bottom-up and top-down DIBs."""

import unittest

from web_page_harness import PageTestCase


class DibPatternTest(PageTestCase):
    def test_every_capture_whole(self):
        for args in ('fill', 'pixels', 'mixed', 'fill%20topdown', 'mixed%20topdown'):
            with self.subTest(args=args):
                self.open_page(check=args.split('%20')[0], program='dib_pattern', args=args)
                self.browser.wait_for_frames(5)
                _, after = self.frames_over(1.5)
                self.assertGreaterEqual(after['puts'], 50)
                self.assert_every_frame_whole(after)
                self.assertEqual(self.driver.title, 'DibPattern')


if __name__ == '__main__':
    unittest.main()
