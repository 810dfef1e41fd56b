"""The close button: WM_CLOSE, and the program ends through WM_DESTROY and
WM_QUIT with exit code 0; the page says so in one line, the canvas goes,
and nothing of the program runs on: no frame, no task, no timer, no
animation frame after it, and no timer left pending."""

import time
import unittest

from web_page_harness import PageTestCase

EXIT_LINE = 'return document.getElementById("status").textContent;'


class CloseTest(PageTestCase):
    def check_close(self, program=None, args=None):
        self.open_page(program=program, args=args)
        self.browser.wait_for_frames(50)
        self.driver.find_element('id', 'close').click()
        self.browser.wait_for(f'return document.getElementById("status").textContent !== "";')
        self.assertEqual(self.driver.execute_script(EXIT_LINE), 'Velmoran exited with code 0')
        self.assertIsNone(self.driver.execute_script('return document.getElementById("screen");'))
        ended = self.browser.monitor()
        time.sleep(1.5)
        later = self.browser.monitor()
        for counter in ('puts', 'posts', 'timeouts', 'intervals', 'animationFrames', 'fills'):
            self.assertEqual(later[counter], ended[counter], f'{counter} after the exit')
        self.assertEqual(later['pendingTimers'], 0)
        self.assertEqual(self.driver.execute_script(EXIT_LINE), 'Velmoran exited with code 0')

    def test_close_ends_the_program_with_code_0(self):
        self.check_close()

    def test_close_ends_the_dib_pattern_program_with_code_0(self):
        self.check_close(program='dib_pattern', args='mixed')


if __name__ == '__main__':
    unittest.main()
