"""The page hidden (another tab brought to the front, which headless
Chromium reports to the page as visibilityState "hidden"): no frames, no
tasks once the minimise has been handled, and under 2% of a core in the
browser's renderers over 3 s; brought back to the front, frames again, and
every one whole."""

import time
import unittest

from web_page_harness import PageTestCase


class HiddenTest(PageTestCase):
    def test_hidden_page_draws_nothing_and_takes_no_processor_time(self):
        self.open_page(check='label')
        self.browser.wait_for_frames(50)
        page = self.driver.current_window_handle
        self.driver.switch_to.new_window('tab')
        time.sleep(0.5)  # the page's last task and the minimise settle
        cpu_before = self.browser.renderers_cpu_seconds()
        started = time.monotonic()
        time.sleep(3.0)
        cpu = self.browser.renderers_cpu_seconds() - cpu_before
        elapsed = time.monotonic() - started
        self.driver.close()
        self.driver.switch_to.window(page)
        self.browser.wait_for('return document.visibilityState === "visible"')
        self.browser.wait_for_frames(self.browser.monitor()['puts'] + 50)
        after = self.browser.monitor()

        self.assertGreaterEqual(len(after['visibility']), 2, after['visibility'])
        hidden_at, state, puts_hidden, _, _ = after['visibility'][-2]
        visible_at, state_back, puts_visible, _, last_post = after['visibility'][-1]
        self.assertEqual((state, state_back), ('hidden', 'visible'))
        self.assertGreaterEqual(visible_at - hidden_at, 3000)
        self.assertEqual(puts_visible, puts_hidden, 'frames while hidden')
        self.assertLess(last_post - hidden_at, 500, 'a task posted while hidden')
        self.assertLess(cpu / elapsed, 0.02,
                        f'the renderers took {cpu * 1000:.0f} ms of processor time in {elapsed:.1f} s hidden')
        # Shown again: frames, all whole.
        self.assertGreaterEqual(after['puts'], puts_visible + 50)
        self.assert_every_frame_whole(after)
        self.assertEqual(after['timeouts'] + after['intervals'] + after['animationFrames'], 0)


if __name__ == '__main__':
    unittest.main()
