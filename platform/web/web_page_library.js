// The page's side of the web backend, linked into the program's script:
// the window frame of index.html (#window, #caption, #close, #client with
// its canvas #screen, and the corner #grip), the events it queues for the
// program, and the zero-delay tasks in which the program's suspended stack
// comes back (web_backend_state.h names these functions for the program).
//
// The client area is #client's content box: a ResizeObserver turns any
// change of it (a drag of the corner, or a style set by anyone) into a
// resize. The page's visibility maps and unmaps the window. The program
// comes back from a wait in a task of a MessageChannel, which a browser runs
// at once (a timer is clamped, and an animation frame would hold the loop
// to the display's refresh).

var VelmoranPageLibrary = {
  $VelmoranPage__deps: ['$callUserCallback'],
  $VelmoranPage: {
    // The kinds of the records, as web_backend_state.h numbers them.
    kMapped: 0,
    kUnmapped: 1,
    kResized: 2,
    kCloseRequested: 3,

    frame: null,      // the frame's elements while a window is open
    context: null,    // #screen's 2D context
    width: 0,         // the client size as last queued for the program
    height: 0,
    shown: false,     // the program has shown the window
    mapped: false,    // shown, in a visible page
    events: [],       // records [kind, width, height] not yet taken
    observer: null,
    removers: [],     // what takes each listener away again
    drag: null,       // the corner's drag under way: where it began

    channel: null,
    posted: false,    // a task of the channel is on its way
    wakeUp: null,     // how the suspended program comes back
    waitingForEvent: false,

    listen: function(target, type, handler) {
      target.addEventListener(type, handler);
      VelmoranPage.removers.push(function() { target.removeEventListener(type, handler); });
    },

    queue: function(kind, width, height) {
      var events = VelmoranPage.events;
      var last = events[events.length - 1];
      // Of a run of resizes only the last size matters.
      if (kind === VelmoranPage.kResized && last && last[0] === kind) {
        last[1] = width;
        last[2] = height;
      } else {
        events.push([kind, width, height]);
      }
      if (VelmoranPage.waitingForEvent) VelmoranPage.post();
    },

    post: function() {
      if (VelmoranPage.posted || !VelmoranPage.channel) return;
      VelmoranPage.posted = true;
      VelmoranPage.channel.port2.postMessage(0);
    },

    // A task of the channel: the program comes back.
    onTask: function() {
      VelmoranPage.posted = false;
      var wakeUp = VelmoranPage.wakeUp;
      VelmoranPage.wakeUp = null;
      VelmoranPage.waitingForEvent = false;
      if (wakeUp) callUserCallback(wakeUp);
    },

    updateMapped: function() {
      var mapped = VelmoranPage.shown && document.visibilityState !== 'hidden';
      if (mapped === VelmoranPage.mapped) return;
      VelmoranPage.mapped = mapped;
      VelmoranPage.queue(mapped ? VelmoranPage.kMapped : VelmoranPage.kUnmapped, 0, 0);
    },

    // The canvas takes the client size, its backing store pixel for CSS
    // pixel: the browser scales it on a high-density screen.
    sizeCanvas: function(width, height) {
      var screen = VelmoranPage.frame.screen;
      screen.width = width;
      screen.height = height;
      screen.style.width = width + 'px';
      screen.style.height = height + 'px';
    },

    onClientResized: function(entries) {
      var box = entries[entries.length - 1].contentRect;
      var width = Math.max(0, Math.round(box.width));
      var height = Math.max(0, Math.round(box.height));
      if (width === VelmoranPage.width && height === VelmoranPage.height) return;
      VelmoranPage.width = width;
      VelmoranPage.height = height;
      VelmoranPage.sizeCanvas(width, height);
      VelmoranPage.queue(VelmoranPage.kResized, width, height);
    },

    // The corner: the client area grows by the pointer's offset from where
    // the drag began.
    onGripDown: function(event) {
      if (event.button !== 0) return;
      var client = VelmoranPage.frame.client;
      VelmoranPage.drag = {x: event.clientX, y: event.clientY,
                           width: client.clientWidth, height: client.clientHeight};
      VelmoranPage.frame.grip.setPointerCapture(event.pointerId);
      event.preventDefault();
    },

    onGripMove: function(event) {
      var drag = VelmoranPage.drag;
      if (!drag) return;
      var style = VelmoranPage.frame.client.style;
      style.width = Math.max(0, Math.round(drag.width + event.clientX - drag.x)) + 'px';
      style.height = Math.max(0, Math.round(drag.height + event.clientY - drag.y)) + 'px';
    },

    onGripUp: function() { VelmoranPage.drag = null; },

    takeDown: function() {
      VelmoranPage.removers.forEach(function(remove) { remove(); });
      VelmoranPage.removers = [];
      if (VelmoranPage.observer) VelmoranPage.observer.disconnect();
      VelmoranPage.observer = null;
      VelmoranPage.frame = null;
      VelmoranPage.context = null;
      VelmoranPage.drag = null;
      VelmoranPage.shown = false;
      VelmoranPage.mapped = false;
      VelmoranPage.events = [];
    },
  },

  velmoran_page_open_window__deps: ['$VelmoranPage', 'velmoran_page_set_title'],
  velmoran_page_open_window: function(title, width, height) {
    var P = VelmoranPage;
    if (P.frame) return 0;
    var frame = {};
    var ids = ['window', 'caption', 'close', 'client', 'screen', 'grip'];
    for (var i = 0; i < ids.length; i++) {
      frame[ids[i]] = document.getElementById(ids[i]);
      if (!frame[ids[i]]) return 0;
    }
    var context = frame.screen.getContext('2d', {alpha: false});
    if (!context) return 0;
    P.frame = frame;
    P.context = context;
    P.width = width;
    P.height = height;
    P.events = [];
    frame.client.style.width = width + 'px';
    frame.client.style.height = height + 'px';
    P.sizeCanvas(width, height);
    _velmoran_page_set_title(title);
    P.listen(frame.close, 'click', function() { P.queue(P.kCloseRequested, 0, 0); });
    P.listen(frame.grip, 'pointerdown', P.onGripDown);
    P.listen(frame.grip, 'pointermove', P.onGripMove);
    P.listen(frame.grip, 'pointerup', P.onGripUp);
    P.listen(frame.grip, 'pointercancel', P.onGripUp);
    P.listen(document, 'visibilitychange', P.updateMapped);
    P.observer = new ResizeObserver(P.onClientResized);
    P.observer.observe(frame.client);
    return 1;
  },

  velmoran_page_close_window__deps: ['$VelmoranPage'],
  velmoran_page_close_window: function() {
    if (!VelmoranPage.frame) return;
    VelmoranPage.frame.window.hidden = true;
    VelmoranPage.takeDown();
  },

  velmoran_page_set_title__deps: ['$VelmoranPage'],
  velmoran_page_set_title: function(title) {
    if (!VelmoranPage.frame) return;
    var text = UTF8ToString(title);
    VelmoranPage.frame.caption.textContent = text;
    document.title = text;
  },

  velmoran_page_show__deps: ['$VelmoranPage'],
  velmoran_page_show: function(shown) {
    if (!VelmoranPage.frame) return;
    VelmoranPage.shown = shown !== 0;
    VelmoranPage.frame.window.hidden = !VelmoranPage.shown;
    VelmoranPage.updateMapped();
  },

  velmoran_page_fill__deps: ['$VelmoranPage'],
  velmoran_page_fill: function(rgb) {
    var context = VelmoranPage.context;
    if (!context) return;
    context.fillStyle = '#' + (0x1000000 + rgb).toString(16).slice(1);
    context.fillRect(0, 0, VelmoranPage.width, VelmoranPage.height);
  },

  velmoran_page_put__deps: ['$VelmoranPage'],
  velmoran_page_put: function(rgba, left, top, width, height) {
    var context = VelmoranPage.context;
    if (!context) return 0;
    try {
      // A view of the program's memory: the canvas copies it in this call.
      var pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
      context.putImageData(new ImageData(pixels, width, height), left, top);
      return 1;
    } catch (e) {
      return 0;
    }
  },

  velmoran_page_next_event__deps: ['$VelmoranPage'],
  velmoran_page_next_event: function(record) {
    var event = VelmoranPage.events.shift();
    if (!event) return 0;
    HEAP32[record >> 2] = event[0];
    HEAP32[(record >> 2) + 1] = event[1];
    HEAP32[(record >> 2) + 2] = event[2];
    return 1;
  },

  velmoran_page_wait__deps: ['$VelmoranPage'],
  velmoran_page_wait: function(forEvent) {
    return Asyncify.handleSleep(function(wakeUp) {
      var P = VelmoranPage;
      if (!P.channel) {
        P.channel = new MessageChannel();
        P.channel.port1.onmessage = P.onTask;
      }
      P.wakeUp = wakeUp;
      P.waitingForEvent = forEvent !== 0;
      if (!P.waitingForEvent || P.events.length) P.post();
    });
  },

  velmoran_page_shutdown__deps: ['$VelmoranPage'],
  velmoran_page_shutdown: function() {
    var P = VelmoranPage;
    P.takeDown();
    if (P.channel) {
      P.channel.port1.onmessage = null;
      P.channel.port1.close();
      P.channel.port2.close();
    }
    P.channel = null;
    P.posted = false;
    P.wakeUp = null;
    P.waitingForEvent = false;
  },
};

mergeInto(LibraryManager.library, VelmoranPageLibrary);
