"""Frames counted from outside the program: the monitor wraps putImageData
and holds every frame to a whole one (the label exact, every other pixel
black); the program yields with MessageChannel tasks alone."""

import unittest

from web_page_harness import PageTestCase


class FramesTest(PageTestCase):
    def test_hundreds_of_whole_frames_a_second(self):
        self.open_page(check='label')
        self.browser.wait_for_frames(20)
        before, after = self.frames_over(2.0)
        rate = (after['puts'] - before['puts']) / 2.0
        self.assertGreaterEqual(rate, 200, f'{rate:.0f} frames a second')
        self.assert_every_frame_whole(after)
        # One frame per task, and no timer or animation frame asked for.
        self.assertGreaterEqual(after['posts'] - before['posts'], after['puts'] - before['puts'])
        self.assertEqual(after['timeouts'], 0)
        self.assertEqual(after['intervals'], 0)
        self.assertEqual(after['animationFrames'], 0)
        self.assertRegex(after['lastLabel'], r'^FPS: [0-9.]+ *$')


if __name__ == '__main__':
    unittest.main()
