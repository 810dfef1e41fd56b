// Injected into the page before any of its own scripts run (the DevTools
// protocol's Page.addScriptToEvaluateOnNewDocument), with MONITOR_CONFIG
// replaced by the test's settings. It counts from outside the program what
// the page does: every putImageData into #screen (a frame), every task
// posted on a MessagePort, every timer and animation frame asked for, and
// the timers still pending. With a check set, every frame is held to what a
// whole frame of that program is, against a copy of the canvas kept here:
//   "label"   the window program: the label at (2, 0) reads as 16 glyphs of
//             the layer's font in RGB(204, 204, 255) on black, "FPS: " and
//             a number (or the blank label before the first rate), and every
//             other pixel put is black;
//   "fill", "pixels", "mixed"
//             the DIB-pattern program: every pixel of the canvas belongs to
//             one frame, later than the one before, and the label (where the
//             mode draws one) names that frame.
// The results are in window.velmoranMonitor; the tests read them with
// execute_script.
(function () {
  'use strict';
  const config = MONITOR_CONFIG;
  const monitor = {
    puts: 0,             // putImageData calls on #screen
    pixelsPut: 0,        // pixels in them
    fills: 0,            // other drawing calls on #screen's context
    posts: 0,            // MessagePort.postMessage calls
    timeouts: 0,         // setTimeout calls
    intervals: 0,        // setInterval calls
    animationFrames: 0,  // requestAnimationFrame calls
    pendingTimers: 0,    // timeouts not yet run or cleared, intervals not cleared
    whole: 0,            // frames that passed the check
    broken: 0,           // frames that did not
    firstBroken: null,   // what was wrong with the first one that did not
    lastLabel: '',       // the label as the last frame left it
    lastFrame: -1,       // the DIB-pattern frame the last frame showed
    lastPut: null,       // [left, top, width, height] of the last frame
    widest: [0, 0],      // the largest right and bottom edges put since reset()
    lastPostAt: 0,       // performance.now() at the last postMessage
    visibility: [],      // [time, state, puts, posts, lastPostAt] at every visibilitychange
    reset: function () { monitor.widest = [0, 0]; },
  };
  window.velmoranMonitor = monitor;

  const kBlack = 0xFF000000;      // opaque black, as a canvas pixel's bytes read little-endian
  const kLabelPixel = 0xFFFFCCCC;  // RGB(204, 204, 255), opaque
  const glyphs = new Map();        // the 16 row bytes of a glyph, as text, to its character
  (config.glyphs || []).forEach(function (rows, index) {
    glyphs.set(rows.join(','), String.fromCharCode(32 + index));
  });

  function fail(reason) {
    monitor.broken++;
    if (!monitor.firstBroken) monitor.firstBroken = 'frame ' + monitor.puts + ': ' + reason;
  }

  // The copy of the canvas, as 32-bit canvas pixels, taken from the canvas
  // itself when first needed and whenever the canvas changes size (which
  // clears it); from then on kept by the frames put. (Where the monitor is
  // added after the page has loaded, the canvas already shows frames.)
  let copy = null;
  let copyWidth = 0;
  let copyHeight = 0;
  function copyFor(canvas) {
    if (!copy || canvas.width !== copyWidth || canvas.height !== copyHeight) {
      copyWidth = canvas.width;
      copyHeight = canvas.height;
      copy = new Uint32Array(copyWidth * copyHeight).fill(kBlack);
      if (copyWidth * copyHeight > 0 && copyWidth * copyHeight <= (1 << 24)) {
        const pixels = canvas.getContext('2d').getImageData(0, 0, copyWidth, copyHeight).data;
        copy.set(new Uint32Array(pixels.buffer, pixels.byteOffset, copyWidth * copyHeight));
      }
      offsets = null;
    }
    return copy;
  }

  // The text of `count` cells of the layer's font at (left, top) of the
  // copy, or null where a cell is not a glyph in the label's colour on black.
  function readLabel(left, top, count) {
    if (left + count * 8 > copyWidth || top + 16 > copyHeight) return null;
    let text = '';
    for (let cell = 0; cell < count; cell++) {
      const rows = [];
      for (let y = 0; y < 16; y++) {
        let bits = 0;
        const start = (top + y) * copyWidth + left + cell * 8;
        for (let x = 0; x < 8; x++) {
          const pixel = copy[start + x];
          if (pixel === kLabelPixel) bits |= 0x80 >> x;
          else if (pixel !== kBlack) return null;
        }
        rows.push(bits);
      }
      const character = glyphs.get(rows.join(','));
      if (character === undefined) return null;
      text += character;
    }
    return text;
  }

  const kFpsLabel = /^FPS:( {12}| (?=[0-9.]*[1-9])[0-9.]+ *)$/;

  function checkProgramFrame(data, width, left, top, x0, y0, x1, y1) {
    // Every pixel put outside the label's box is black.
    for (let y = y0; y < y1; y++) {
      const row = y * width;
      for (let x = x0; x < x1; x++) {
        const pixel = data[row + x];
        copy[(top + y) * copyWidth + left + x] = pixel;
        if (pixel !== kBlack && !(left + x >= 2 && left + x < 130 && top + y < 16)) {
          fail('pixel (' + (left + x) + ', ' + (top + y) + ') is 0x' + pixel.toString(16) +
               ', outside the label');
          return;
        }
      }
    }
    if (copyWidth < 130 || copyHeight < 16) return;  // no room for the label
    for (let y = 0; y < 16; y++) {
      if (copy[y * copyWidth] !== kBlack || copy[y * copyWidth + 1] !== kBlack) {
        fail('a pixel left of the label is not black');
        return;
      }
    }
    const label = readLabel(2, 0, 16);
    if (label === null || !kFpsLabel.test(label)) {
      fail('the label reads ' + (label === null ? 'as no glyphs of the font' : '"' + label + '"'));
      return;
    }
    monitor.lastLabel = label;
    monitor.whole++;
  }

  // The DIB-pattern program's picture (tests/dib_pattern/dib_pattern_picture.h).
  let offsets = null;
  function patternOffsets() {
    if (!offsets) {
      offsets = new Uint32Array(copyWidth * copyHeight);
      for (let y = 0; y < copyHeight; y++)
        for (let x = 0; x < copyWidth; x++)
          offsets[y * copyWidth + x] = ((Math.imul(x, 0x9E3779B1) ^ Math.imul(y, 0x7F4A7C15)) >>> 8);
    }
    return offsets;
  }
  function rgbOf(pixel) {
    return ((pixel & 0xFF) << 16) | (pixel & 0xFF00) | ((pixel >>> 16) & 0xFF);
  }
  function inLabelBox(x, y) { return x >= 2 && x < 66 && y < 16; }
  function sparsePixels() {
    const w = copyWidth;
    const h = copyHeight;
    return [[w - 1, h - 1], [0, h - 1], [w - 1, 0], [w >> 1, h >> 1], [w - 1, h >> 1], [w >> 1, h - 1]];
  }

  function checkPatternFrame(data, width, left, top, x0, y0, x1, y1) {
    for (let y = y0; y < y1; y++) {
      const row = y * width;
      const to = (top + y) * copyWidth + left;
      for (let x = x0; x < x1; x++) copy[to + x] = data[row + x];
    }
    if (copyWidth === 0 || copyHeight === 0) return;
    const mode = config.check;
    const table = patternOffsets();
    const withLabel = mode !== 'fill';
    let frame;
    if (mode === 'pixels') {
      const sparse = sparsePixels();
      frame = (rgbOf(copy[sparse[0][1] * copyWidth + sparse[0][0]]) - table[sparse[0][1] * copyWidth + sparse[0][0]]) & 0xFFFFFF;
      const isSparse = new Set(sparse.map(function (p) { return p[1] * copyWidth + p[0]; }));
      for (let y = 0; y < copyHeight; y++)
        for (let x = 0; x < copyWidth; x++) {
          const i = y * copyWidth + x;
          if (inLabelBox(x, y)) continue;
          const rgb = rgbOf(copy[i]);
          const right = isSparse.has(i) ? ((rgb - table[i]) & 0xFFFFFF) === frame : rgb === 0;
          if (!right) {
            fail('pixel (' + x + ', ' + y + ') is 0x' + rgb.toString(16) + ', not of frame ' + frame);
            return;
          }
        }
    } else {
      const first = withLabel ? 16 * copyWidth : 0;  // a pixel below the label
      frame = (rgbOf(copy[first]) - table[first]) & 0xFFFFFF;
      for (let y = 0; y < copyHeight; y++)
        for (let x = 0; x < copyWidth; x++) {
          if (withLabel && inLabelBox(x, y)) continue;
          const i = y * copyWidth + x;
          if (((rgbOf(copy[i]) - table[i]) & 0xFFFFFF) !== frame) {
            fail('pixel (' + x + ', ' + y + ') is 0x' + rgbOf(copy[i]).toString(16) +
                 ', not of frame ' + frame);
            return;
          }
        }
    }
    if (withLabel && copyWidth >= 66 && copyHeight >= 16) {
      const label = readLabel(2, 0, 8);
      const expected = String(frame % 100000000).padStart(8, '0');
      if (label !== expected) {
        fail('the label reads ' + (label === null ? 'as no glyphs of the font' : '"' + label + '"') +
             ', not "' + expected + '"');
        return;
      }
      monitor.lastLabel = label;
    }
    // Frames count up (modulo 2^24); a frame may be skipped, never repeated.
    if (monitor.lastFrame >= 0 && ((((frame - monitor.lastFrame) & 0x7FFFFF) >>> 0) - 1 >>> 0) >= 0x3FFFFF) {
      fail('frame ' + frame + ' follows frame ' + monitor.lastFrame);
      return;
    }
    monitor.lastFrame = frame;
    monitor.whole++;
  }

  const context = CanvasRenderingContext2D.prototype;
  const putImageData = context.putImageData;
  context.putImageData = function (image, left, top, dirtyX, dirtyY, dirtyWidth, dirtyHeight) {
    const result = putImageData.apply(this, arguments);
    if (this.canvas.id !== 'screen') return result;
    monitor.puts++;
    // The area put: the dirty rectangle (when given) within the image.
    let x0 = 0;
    let y0 = 0;
    let x1 = image.width;
    let y1 = image.height;
    if (arguments.length >= 7) {
      x0 = Math.max(0, dirtyX);
      y0 = Math.max(0, dirtyY);
      x1 = Math.min(image.width, dirtyX + dirtyWidth);
      y1 = Math.min(image.height, dirtyY + dirtyHeight);
    }
    // ... and within the canvas.
    x0 = Math.max(x0, -left);
    y0 = Math.max(y0, -top);
    x1 = Math.min(x1, this.canvas.width - left);
    y1 = Math.min(y1, this.canvas.height - top);
    monitor.lastPut = [left + x0, top + y0, Math.max(0, x1 - x0), Math.max(0, y1 - y0)];
    monitor.widest = [Math.max(monitor.widest[0], left + x1), Math.max(monitor.widest[1], top + y1)];
    if (x1 > x0 && y1 > y0) monitor.pixelsPut += (x1 - x0) * (y1 - y0);
    if (!config.check) return result;
    copyFor(this.canvas);
    const data = new Uint32Array(image.data.buffer, image.data.byteOffset, image.width * image.height);
    if (config.check === 'label') checkProgramFrame(data, image.width, left, top, x0, y0, x1, y1);
    else checkPatternFrame(data, image.width, left, top, x0, y0, x1, y1);
    return result;
  };
  ['fillRect', 'clearRect', 'drawImage', 'fillText', 'strokeRect'].forEach(function (name) {
    const original = context[name];
    context[name] = function () {
      if (this.canvas.id === 'screen') {
        monitor.fills++;
        // What it draws is not known here: the copy starts again from the
        // canvas itself.
        if (config.check && this.canvas.width * this.canvas.height <= (1 << 24)) {
          copyFor(this.canvas);
          const result = original.apply(this, arguments);
          const pixels = this.getImageData(0, 0, copyWidth, copyHeight).data;
          copy.set(new Uint32Array(pixels.buffer, pixels.byteOffset, copyWidth * copyHeight));
          return result;
        }
      }
      return original.apply(this, arguments);
    };
  });

  const postMessage = MessagePort.prototype.postMessage;
  MessagePort.prototype.postMessage = function () {
    monitor.posts++;
    monitor.lastPostAt = performance.now();
    return postMessage.apply(this, arguments);
  };

  const pending = new Set();
  function countPending() { monitor.pendingTimers = pending.size; }
  const setTimeoutOriginal = window.setTimeout;
  const clearTimeoutOriginal = window.clearTimeout;
  const setIntervalOriginal = window.setInterval;
  const clearIntervalOriginal = window.clearInterval;
  window.setTimeout = function (callback) {
    monitor.timeouts++;
    const rest = Array.prototype.slice.call(arguments, 1);
    let id = 0;
    const run = function () {
      pending.delete(id);
      countPending();
      if (typeof callback === 'function') return callback.apply(this, rest.slice(1));
    };
    id = setTimeoutOriginal.apply(window, [run].concat(rest));
    pending.add(id);
    countPending();
    return id;
  };
  window.clearTimeout = function (id) {
    pending.delete(id);
    countPending();
    return clearTimeoutOriginal.apply(window, arguments);
  };
  window.setInterval = function () {
    monitor.intervals++;
    const id = setIntervalOriginal.apply(window, arguments);
    pending.add(id);
    countPending();
    return id;
  };
  window.clearInterval = function (id) {
    pending.delete(id);
    countPending();
    return clearIntervalOriginal.apply(window, arguments);
  };
  const requestAnimationFrame = window.requestAnimationFrame;
  window.requestAnimationFrame = function () {
    monitor.animationFrames++;
    return requestAnimationFrame.apply(window, arguments);
  };

  document.addEventListener('visibilitychange', function () {
    monitor.visibility.push([performance.now(), document.visibilityState, monitor.puts, monitor.posts,
                             monitor.lastPostAt]);
  });
})();
