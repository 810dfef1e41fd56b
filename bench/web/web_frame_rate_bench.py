#!/usr/bin/python3
"""Frames per second of the web page in headless Chromium, against bare pages
of plain JavaScript doing the same work with the same yield, all in one
browser, counted from outside by the browser tests' monitor (a wrapper of
putImageData injected before each page loads; tests/web/page_monitor.js):

  velmoran             the program (index.html): its label changes each frame
  bare label block     bare_label.html: a label-sized block (128 x 16) put
                       into a 512 x 512 canvas per MessageChannel task
  dib_pattern fill     the DIB-pattern program writing every pixel through
                       the DIB pointer each frame, the whole DIB presented
  bare full frame      bare_full.html: all 512 x 512 pixels written and put
                       per MessageChannel task

Each subject has a tab of its own; a hidden tab draws nothing (the program
and the bare pages alike stop there). In each of <rounds> rounds each tab in
turn is brought to the front, left to settle, and its frames counted for
<seconds>; a subject's figure is the median of its rounds. Printed with the
ratios to their peers (targets: the program >= 0.8 of the bare label page,
dib_pattern fill >= 0.7 of the bare full-frame page), the processor, the
load and the browser's version.

Usage: bench/web/web_frame_rate_bench.py [rounds [seconds]]   (default 7, 1.5;
after building the web preset: cmake --preset web && cmake --build --preset web)
"""

import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tests', 'web'))
sys.dont_write_bytecode = True  # nothing written into the source tree

import web_page_harness  # noqa: E402  (the tests' harness, found above)

SUBJECTS = (
    ('velmoran', 'page', 'index.html'),
    ('bare label block', 'bench', 'bare_label.html'),
    ('dib_pattern fill', 'page', 'index.html?program=dib_pattern&args=fill'),
    ('bare full frame', 'bench', 'bare_full.html'),
)
PEERS = (('velmoran', 'bare label block', 0.8), ('dib_pattern fill', 'bare full frame', 0.7))


def processor():
    with open('/proc/cpuinfo') as cpuinfo:
        for line in cpuinfo:
            if line.startswith('model name'):
                return line.split(':', 1)[1].strip()
    return '?'


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 1.5
    if not os.path.exists(os.path.join(web_page_harness.PAGE_DIR, 'index.html')):
        sys.exit(f'no page in {web_page_harness.PAGE_DIR}: cmake --preset web && cmake --build --preset web')
    page_server = web_page_harness.PageServer()
    bench_server = web_page_harness.PageServer(HERE)
    browser = web_page_harness.Browser()
    try:
        driver = browser.driver
        tabs = {}
        for index, (name, server, path) in enumerate(SUBJECTS):
            if index:
                driver.switch_to.new_window('tab')
            browser.inject_monitor(None)
            base = page_server.base if server == 'page' else bench_server.base
            browser.open(base + path)
            browser.wait_for_frames(20)
            tabs[name] = driver.current_window_handle
        rates = {name: [] for name, _, _ in SUBJECTS}
        pixels = {name: [] for name, _, _ in SUBJECTS}
        loads = []
        for _ in range(rounds):
            for name, _, _ in SUBJECTS:
                driver.switch_to.window(tabs[name])
                browser.wait_for('return document.visibilityState === "visible"')
                time.sleep(0.3)
                before = browser.monitor()
                started = time.monotonic()
                time.sleep(seconds)
                after = browser.monitor()
                elapsed = time.monotonic() - started
                frames = after['puts'] - before['puts']
                rates[name].append(frames / elapsed)
                pixels[name].append((after['pixelsPut'] - before['pixelsPut']) / max(frames, 1))
            loads.append(os.getloadavg()[0])
        print(f'processor: {processor()}, {os.cpu_count()} logical processors; '
              f'load average during the run: {statistics.median(loads):.1f}')
        print(f'browser: Chromium {browser.version}, headless (--headless=new --disable-gpu)')
        print(f'{rounds} rounds of {seconds} s per subject, taken in turn; medians')
        print(f'{"subject":<20} {"frames/s":>10} {"min":>9} {"max":>9} {"pixels/frame":>13}')
        for name, _, _ in SUBJECTS:
            print(f'{name:<20} {statistics.median(rates[name]):>10.0f} {min(rates[name]):>9.0f} '
                  f'{max(rates[name]):>9.0f} {statistics.median(pixels[name]):>13.0f}')
        for subject, peer, target in PEERS:
            ratio = statistics.median(rates[subject]) / statistics.median(rates[peer])
            # The ratio of each round's pair too, as the rounds share their moments.
            pairs = [a / b for a, b in zip(rates[subject], rates[peer])]
            verdict = 'meets' if ratio >= target else 'MISSES'
            print(f'{subject} / {peer}: {ratio:.2f} (rounds {min(pairs):.2f} to {max(pairs):.2f}; '
                  f'target >= {target}: {verdict})')
    finally:
        browser.close()
        bench_server.close()
        page_server.close()


if __name__ == '__main__':
    main()
