/*
 * Observes and drives Wayland compositors from the outside for tests: it runs their command-line
 * tools, parses what these print, and reads the compositors' logs. Sway answers with a JSON tree,
 * Weston with a text scene graph, and KWin through small scripts whose printed lines come back by
 * way of its log. The waiting functions repeat such a query until a matching window shows up or
 * the time is over. A failed query gives an empty result, which a caller cannot tell from finding
 * no window. The commit counter keeps its place in a growing log between calls, so it has to be
 * started before the commits that are to count.
 */
#include "tests/wayland/compositor_view.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/platform/child_process.h"
#include "tests/wayland/json_value.h"

namespace {

// Walks the tree depth first and appends a view for each node that has a process id and exactly
// this title. The pid test keeps out workspaces and plain containers that happen to bear the same
// name.
void CollectSwayViews(const JsonValue& node, const std::string& title, bool inScratchpad,
                      std::vector<SwayView>* views) {
  // __i3_scratch is the workspace where sway keeps hidden scratchpad windows. The flag is handed
  // down, so a view nested in containers below that workspace still gets it.
  const bool scratchpad = inScratchpad || (node["type"].text == "workspace" && node["name"].text == "__i3_scratch");
  if (!node["pid"].IsNull() && node["name"].text == title) {
    SwayView view;
    view.title = node["name"].text;
    view.appId = node["app_id"].text;
    view.shell = node["shell"].text;
    view.border = node["border"].text;
    view.pid = node["pid"].AsInt();
    view.visible = node["visible"].boolean;
    view.inScratchpad = scratchpad;
    // The container's rectangle and the content's within it.
    view.x = node["rect"]["x"].AsInt() + node["window_rect"]["x"].AsInt();
    view.y = node["rect"]["y"].AsInt() + node["window_rect"]["y"].AsInt();
    view.width = node["window_rect"]["width"].AsInt();
    view.height = node["window_rect"]["height"].AsInt();
    // What the frame adds around the content. Sway leaves the title bar out of rect, so its height
    // is added from deco_rect: with rect 800x576, a title bar of 24 and content of 796x574, the
    // frame takes 800 - 796 = 4 across and 576 + 24 - 574 = 26 down.
    view.frameWidth = node["rect"]["width"].AsInt() - view.width;
    view.frameHeight = node["rect"]["height"].AsInt() + node["deco_rect"]["height"].AsInt() - view.height;
    views->push_back(view);
  }
  for (const JsonValue& child : node["nodes"].items) CollectSwayViews(child, title, scratchpad, views);
  // Sway lists floating windows apart from the tiled ones; without this second loop they would be
  // missed.
  for (const JsonValue& child : node["floating_nodes"].items) CollectSwayViews(child, title, scratchpad, views);
}

// Returns the text from the offset to the present end of the file. The result is empty both when
// the file cannot be opened and when nothing has been written past the offset, so callers can poll
// a log that does not exist yet.
std::string ReadFrom(const std::string& path, size_t offset) {
  std::ifstream file(path, std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

uint64_t CountCommits(const std::string& log) {
  // "wl_surface@<id>.commit()": a plain scan, the logs run to megabytes.
  static const std::string kObject = "wl_surface@";
  static const std::string kRequest = ".commit()";
  uint64_t count = 0;
  for (size_t at = log.find(kObject); at != std::string::npos; at = log.find(kObject, at)) {
    at += kObject.size();
    size_t digits = at;
    while (digits < log.size() && log[digits] >= '0' && log[digits] <= '9') ++digits;
    if (digits > at && log.compare(digits, kRequest.size(), kRequest) == 0) ++count;
  }
  return count;
}

std::vector<SwayView> SwayViewsTitled(const std::string& title) {
  std::vector<SwayView> views;
  const CommandResult tree = RunCommand({SWAYMSG_PATH, "-t", "get_tree"}, 10000);
  JsonValue root;
  if (tree.exitCode == 0 && ParseJson(tree.output, &root)) CollectSwayViews(root, title, false, &views);
  return views;
}

// Looks at least once, even with a timeout of 0. A view with the title but the other visibility
// does not end the wait, and *view is written only on success.
bool WaitForSwayView(const std::string& title, bool visible, int timeoutMs, SwayView* view) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    for (const SwayView& found : SwayViewsTitled(title))
      if (found.visible == visible) {
        *view = found;
        return true;
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

bool SwayCommand(const std::string& command) {
  const CommandResult result = RunCommand({SWAYMSG_PATH, command}, 10000);
  return result.exitCode == 0;
}

WindowPixels CaptureScreen(int x, int y, int width, int height) {
  WindowPixels pixels;
  // The form grim expects for a region: x 10, y 20, 30 wide and 40 high becomes "10,20 30x40".
  const std::string geometry =
      std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" + std::to_string(height);
  const CommandResult capture = RunCommand({GRIM_PATH, "-g", geometry, "-t", "ppm", "-"}, 10000);
  // P6, width, height, 255, one white space, then the RGB bytes.
  std::istringstream header(capture.output);
  std::string magic;
  int w = 0;
  int h = 0;
  int maximum = 0;
  if (capture.exitCode != 0 || !(header >> magic >> w >> h >> maximum) || magic != "P6" || maximum != 255)
    return pixels;
  // Skips exactly one byte after the maximum, because the first pixel bytes may themselves look
  // like white space. For "P6\n4 2\n255\n" the reading stops at 10, the pixels start at 11, and
  // the output needs at least 11 + 4 * 2 * 3 = 35 bytes.
  const size_t start = static_cast<size_t>(header.tellg()) + 1;
  if (capture.output.size() < start + static_cast<size_t>(w) * h * 3) return pixels;
  // The size comes from the picture's header and not from the request, so callers should index rgb
  // by these values.
  pixels.width = w;
  pixels.height = h;
  pixels.rgb.resize(static_cast<size_t>(w) * h);
  const auto* bytes = reinterpret_cast<const unsigned char*>(capture.output.data() + start);
  // Packs each pixel as 0xRRGGBB: the bytes 204, 204, 255 become 0xCCCCFF.
  for (size_t i = 0; i < pixels.rgb.size(); ++i)
    pixels.rgb[i] = (uint32_t{bytes[3 * i]} << 16) | (uint32_t{bytes[3 * i + 1]} << 8) | bytes[3 * i + 2];
  return pixels;
}

std::vector<WestonView> WestonViews() {
  std::vector<WestonView> views;
  const CommandResult graph = RunCommand({WESTON_DEBUG_PATH, "scene-graph"}, 10000);
  // "View 0 (role xdg_toplevel, PID 7001, surface ID 10, top-level window
  // 'T' of A, 0x...):" and on a later line "position: (103, 454) -> (615, 966)".
  const std::regex viewLine(R"(View \d+ \(role ([^,]*), PID (\d+), surface ID \d+, (.*), 0x[0-9a-f]+\):)");
  const std::regex positionLine(R"(position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\))");
  std::istringstream lines(graph.output);
  std::string line;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, match, viewLine)) {
      WestonView view;
      view.role = match[1];
      view.pid = std::atoi(match[2].str().c_str());
      // The group is greedy and runs to the last address on the line, so a window title with
      // commas in it stays whole.
      view.description = match[3];
      views.push_back(view);
    } else if (!views.empty() && std::regex_search(line, match, positionLine)) {
      // A position belongs to the view named last before it; position lines ahead of the first
      // view are ignored.
      views.back().left = std::atoi(match[1].str().c_str());
      views.back().top = std::atoi(match[2].str().c_str());
      views.back().right = std::atoi(match[3].str().c_str());
      views.back().bottom = std::atoi(match[4].str().c_str());
    }
  }
  return views;
}

// Runs a script in KWin and collects what it prints. The script gets a last line that prints an
// end mark; seeing that mark in the log proves that the script ran through and that its output is
// complete. A script that throws never prints it, so the call returns false after the deadline
// with *printed empty.
bool RunKwinScript(const WaylandCompositor& compositor, const std::string& script,
                   std::vector<std::string>* printed) {
  static int scripts = 0;
  // The process id and the counter make the name, and with it the end mark, different for each
  // run, so a mark left in the log by an earlier script cannot be taken for this one's.
  const std::string name = "velmoran_test_" + std::to_string(getpid()) + "_" + std::to_string(++scripts);
  const std::string path = compositor.runtimeDir + "/" + name + ".js";
  const std::string end = "velmoran-script-end " + name;
  {
    // The inner block closes the file, and so flushes it, before KWin is told to load it.
    std::ofstream file(path);
    file << script << "\nprint(\"" << end << "\");\n";
  }
  // KWin prints "js: <text>" on its standard error, which is the log.
  struct stat log = {};
  // The log's size is taken before the script is loaded: later and its first lines could be
  // missed, while from 0 the output of earlier scripts would be read again.
  const size_t offset = stat(compositor.logPath.c_str(), &log) == 0 ? static_cast<size_t>(log.st_size) : 0;
  const std::string gdbus = GDBUS_PATH;
  const CommandResult loaded = RunCommand({gdbus, "call", "--session", "-d", "org.kde.KWin", "-o", "/Scripting", "-m",
                                           "org.kde.kwin.Scripting.loadScript", path, name},
                                          10000);
  const CommandResult started = RunCommand(
      {gdbus, "call", "--session", "-d", "org.kde.KWin", "-o", "/Scripting", "-m", "org.kde.kwin.Scripting.start"},
      10000);
  bool ran = false;
  printed->clear();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (loaded.exitCode == 0 && started.exitCode == 0 && !ran && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Each round reads again from the same offset into a fresh list, so no line is collected
    // twice. An end mark that is only half written does not compare equal and is found in a later
    // round.
    std::istringstream lines(ReadFrom(compositor.logPath, offset));
    std::vector<std::string> found;
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("js: ", 0) != 0) continue;
      if (line.substr(4) == end) {
        ran = true;
        break;
      }
      found.push_back(line.substr(4));
    }
    if (ran) *printed = found;
  }
  // Unloading and deleting happen whatever the outcome, so that a failed script does not stay
  // behind in KWin.
  RunCommand({gdbus, "call", "--session", "-d", "org.kde.KWin", "-o", "/Scripting", "-m",
              "org.kde.kwin.Scripting.unloadScript", name},
             10000);
  std::remove(path.c_str());
  return ran;
}

std::vector<KwinWindow> KwinWindows(const WaylandCompositor& compositor) {
  // One line a window: its fields separated by tabs, the caption last.
  static const char* kScript = R"(
const rect = function (r) { return [r.x, r.y, r.width, r.height].join("\t"); };
const windows = workspace.clientList();
for (let i = 0; i < windows.length; ++i) {
  const w = windows[i];
  print(["velmoran-window", w.pid, w.windowId !== undefined && w.windowId !== 0 ? 1 : 0,
         w.minimized ? 1 : 0, w.noBorder ? 1 : 0, rect(w.frameGeometry), rect(w.bufferGeometry),
         w.resourceClass, w.caption].join("\t"));
})";
  std::vector<KwinWindow> windows;
  std::vector<std::string> lines;
  if (!RunKwinScript(compositor, kScript, &lines)) return windows;
  for (const std::string& line : lines) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    // The tag, the pid, three flags, four frame and four buffer numbers, the class and the caption
    // make 15 fields. The tag also sorts out lines printed by other scripts. As the caption is
    // last, a tab inside it cuts it short but does not shift the other fields.
    if (fields.size() < 15 || fields[0] != "velmoran-window") continue;
    KwinWindow window;
    window.pid = std::atoi(fields[1].c_str());
    window.x11 = fields[2] == "1";
    window.minimized = fields[3] == "1";
    window.noBorder = fields[4] == "1";
    int* numbers[] = {&window.frameX,  &window.frameY,  &window.frameWidth,  &window.frameHeight,
                      &window.bufferX, &window.bufferY, &window.bufferWidth, &window.bufferHeight};
    // The rectangles fill fields 5 to 12 in the order of the pointers above. Script numbers may
    // have fractions, hence the rounding: "12.5" gives 13.
    for (int i = 0; i < 8; ++i) *numbers[i] = static_cast<int>(std::lround(std::atof(fields[5 + i].c_str())));
    window.resourceClass = fields[13];
    window.caption = fields[14];
    windows.push_back(window);
  }
  return windows;
}

// Takes the first listed window of the process, whatever its state, and looks at least once. Each
// look runs a whole script in KWin.
bool WaitForKwinWindow(const WaylandCompositor& compositor, int pid, int timeoutMs, KwinWindow* window) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    for (const KwinWindow& found : KwinWindows(compositor))
      if (found.pid == pid) {
        *window = found;
        return true;
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// The statement is pasted into the loop body and can use `window`; it runs once for each window of
// the process. The mark after it is printed only if the statement completes, so the result is
// false when the process has no window or the statement throws.
bool KwinOnWindowsOf(const WaylandCompositor& compositor, int pid, const std::string& statement) {
  const std::string script = "const windows = workspace.clientList();\n"
                             "for (let i = 0; i < windows.length; ++i) {\n"
                             "  const window = windows[i];\n"
                             "  if (window.pid != " + std::to_string(pid) + ") continue;\n"
                             "  " + statement + "\n"
                             "  print(\"velmoran-done\");\n"
                             "}";
  std::vector<std::string> lines;
  return RunKwinScript(compositor, script, &lines) &&
         std::find(lines.begin(), lines.end(), "velmoran-done") != lines.end();
}

namespace {

bool MutterInput(const std::vector<std::string>& input) {
  std::vector<std::string> command = {"/usr/bin/python3", MUTTER_REMOTE_INPUT_PATH};
  command.insert(command.end(), input.begin(), input.end());
  return RunCommand(command, 15000).exitCode == 0;
}

}  // namespace

bool PressMutterKeys(const std::string& keysyms) { return MutterInput({"keys", keysyms}); }

bool PointMutterPointer(int x, int y) { return MutterInput({"point", std::to_string(x), std::to_string(y)}); }

bool ClickMutterPointer(int x, int y) { return MutterInput({"click", std::to_string(x), std::to_string(y)}); }

// With Weston this must run before the client under test connects, because Count() recognises that
// client by its set_app_id request in the stream. With the others, the present end of the log
// becomes the starting point and earlier commits are left out.
bool CommitCounter::Start(const WaylandCompositor& compositor, const std::string& appId) {
  appId_ = appId;
  if (compositor.kind != CompositorKind::kWeston) {
    path_ = compositor.logPath;
    offset_ = ReadFrom(path_, 0).size();
    return true;
  }
  path_ = compositor.runtimeDir + "/weston-proto.log";
  reader_ = StartProgram({WESTON_DEBUG_PATH, "-o", path_, "proto"}, "/dev/null");
  // Subscribed once weston's first line of the stream is there.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ReadFrom(path_, 0).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return reader_ > 0 && !ReadFrom(path_, 0).empty();
}

CommitCounter::~CommitCounter() {
  // Only the Weston case has a reader to stop. It gets two seconds to end after SIGTERM before
  // EndProgram is called.
  if (reader_ > 0) {
    kill(reader_, SIGTERM);
    if (WaitForExit(reader_, 2000) < 0) EndProgram(reader_);
  }
}

// Returns the total since Start(), not the number since the last call. If one read ends in
// "wl_surface@1" and the next brings "0.commit()" and a line end, the first part waits in partial_
// and the commit is counted once, when its line is whole.
uint64_t CommitCounter::Count() {
  const std::string text = ReadFrom(path_, offset_);
  offset_ += text.size();
  partial_ += text;
  // Whole lines only; the last one may still be being written.
  const size_t end = partial_.rfind('\n');
  if (end == std::string::npos) return count_;
  if (reader_ < 0) {
    // This log is not split by client: commits of any client in it are counted, and appId_ plays
    // no part.
    count_ += CountCommits(partial_.substr(0, end));
  } else {
    // "[time][proto] client 0x55d0c2e1a9a0 rq wl_surface@10.commit()"
    std::istringstream lines(partial_.substr(0, end));
    std::string line;
    const std::string setAppId = ".set_app_id(\"" + appId_ + "\")";
    while (std::getline(lines, line)) {
      const size_t at = line.find(" client ");
      if (at == std::string::npos) continue;
      // The word after " client ", which is 8 characters long; in the line above it is
      // "0x55d0c2e1a9a0".
      const std::string client = line.substr(at + 8, line.find(' ', at + 8) - (at + 8));
      // The first client to set the app id is kept for all later calls. Until then client_ is
      // empty and matches no client's address, so commits ahead of that request are not counted.
      if (client_.empty() && line.find(setAppId) != std::string::npos) client_ = client;
      if (client == client_) count_ += CountCommits(line);
    }
  }
  partial_.erase(0, end + 1);
  return count_;
}
