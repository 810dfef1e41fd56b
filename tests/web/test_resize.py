"""Resizing the window: a drag of the corner #grip resizes the client area
by the drag's offset (WM_SIZE: the DIB-pattern program rebuilds its DIB and
puts whole frames of the new size; the window program's canvas takes the
new size and its label stays exact); and a client area so large that its DIB
cannot be had leaves the page running, drawing again once smaller."""

import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains

from web_page_harness import PageTestCase

CANVAS_SIZE = '''const screen = document.getElementById('screen');
                 return screen && [screen.width, screen.height];'''


class ResizeTest(PageTestCase):
    def drag_corner(self, dx, dy):
        grip = self.driver.find_element('id', 'grip')
        (ActionChains(self.driver).move_to_element(grip).click_and_hold()
         .move_by_offset(dx // 2, dy // 2).move_by_offset(dx - dx // 2, dy - dy // 2)
         .release().perform())

    def wait_for_size(self, width, height):
        self.browser.wait_for(CANVAS_SIZE.replace('return screen &&',
                              f'return screen && screen.width === {width} && screen.height === {height} &&'))

    def test_drag_of_the_corner_resizes_the_dib_pattern(self):
        self.open_page(check='fill', program='dib_pattern', args='fill')
        self.browser.wait_for_frames(20)
        for dx, dy, width, height in ((120, 64, 632, 576), (-300, -200, 332, 376)):
            self.drag_corner(dx, dy)
            self.wait_for_size(width, height)
            self.driver.execute_script('window.velmoranMonitor.reset();')
            start = self.browser.monitor()['puts']
            self.browser.wait_for_frames(start + 20)
            monitor = self.browser.monitor()
            # The program's own frames at the new size: its DIB was rebuilt.
            self.assertEqual(monitor['lastPut'], [0, 0, width, height])
            self.assertEqual(monitor['widest'], [width, height])
            self.assert_every_frame_whole(monitor)

    def test_drag_of_the_corner_keeps_the_label_exact(self):
        self.open_page(check='label')
        self.browser.wait_for_frames(20)
        self.drag_corner(100, 50)
        self.wait_for_size(612, 562)
        client = self.driver.execute_script(
            'const box = document.getElementById("client").getBoundingClientRect(); return [box.width, box.height];')
        self.assertEqual(client, [612, 562])
        start = self.browser.monitor()['puts']
        self.browser.wait_for_frames(start + 50)
        pixels = self.browser.canvas_pixels()
        self.assertEqual((pixels.width, pixels.height), (612, 562))
        self.assert_label_exact(pixels)
        self.assert_every_frame_whole(self.browser.monitor())

    def test_size_whose_dib_cannot_be_had(self):
        self.open_page(check='fill', program='dib_pattern', args='fill')
        self.browser.wait_for_frames(20)
        # 20000 x 20000 pixels of 4 bytes: more than the page's memory may grow to.
        self.driver.execute_script('''const style = document.getElementById('client').style;
                                      style.width = '20000px'; style.height = '20000px';
                                      window.velmoranMonitor.reset();''')
        self.wait_for_size(20000, 20000)
        time.sleep(1.0)
        monitor = self.browser.monitor()
        status = self.driver.execute_script('return document.getElementById("status").textContent;')
        self.assertEqual(status, '', 'the page stopped')
        # No frame at that size: there is no DIB to draw it from.
        self.assertLessEqual(monitor['widest'][0], 512)
        self.driver.execute_script('''const style = document.getElementById('client').style;
                                      style.width = '300px'; style.height = '200px';''')
        self.wait_for_size(300, 200)
        self.driver.execute_script('window.velmoranMonitor.reset();')
        start = self.browser.monitor()['puts']
        self.browser.wait_for_frames(start + 20)
        monitor = self.browser.monitor()
        self.assertEqual(monitor['lastPut'], [0, 0, 300, 200])
        self.assert_every_frame_whole(monitor)
        self.assertEqual(self.driver.execute_script('return document.getElementById("status").textContent;'), '')


if __name__ == '__main__':
    unittest.main()
