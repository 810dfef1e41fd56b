/*
 * Counts the shared memory a process holds by reading /proc afresh on each call, so no state is
 * kept between calls. The two waiting functions wrap a counter in a lambda and hand it to one
 * polling loop. A /proc file or folder that cannot be opened gives 0, the same answer as for a
 * process that holds nothing.
 */
#include "tests/platform/shared_memory_census.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

// The name the layer gives its staging memory files, as /proc shows it.
constexpr const char* kStagingFileName = "/memfd:velmoran-staging";

// Counts once before the first look at the clock, so a timeout of 0 still returns a real count.
int WaitForNone(const std::function<int()>& count, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int left = count();
  while (left > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    left = count();
  }
  return left;
}

}  // namespace

int SystemVSegmentsCreatedBy(pid_t pid) {
  std::ifstream table("/proc/sysvipc/shm");
  std::string line;
  std::getline(table, line);  // the header
  int count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    long key, id, size, creator;
    std::string permissions;
    // The fifth column is the creator's process id; a row whose first five fields do not parse is
    // skipped.
    if (fields >> key >> id >> permissions >> size >> creator && creator == pid) ++count;
  }
  return count;
}

int SystemVSegmentsLeftBy(pid_t pid, int timeoutMs) {
  return WaitForNone([pid] { return SystemVSegmentsCreatedBy(pid); }, timeoutMs);
}

int StagingFileMappings(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  // Each line of maps is one mapping, so a file mapped twice counts twice.
  int count = 0;
  while (std::getline(maps, line)) count += line.find(kStagingFileName) != std::string::npos;
  return count;
}

int StagingFileMappingsLeft(pid_t pid, int timeoutMs) {
  return WaitForNone([pid] { return StagingFileMappings(pid); }, timeoutMs);
}

int StagingFileDescriptors(pid_t pid) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* descriptors = opendir(folder.c_str());
  if (descriptors == nullptr) return 0;
  int count = 0;
  while (const dirent* entry = readdir(descriptors)) {
    char target[256];
    const std::string link = folder + "/" + entry->d_name;
    // readlink writes no terminator, so one byte stays free for it. The entries "." and ".." are
    // no links, fail here and are skipped.
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    target[length] = '\0';
    // rfind from position 0 can match only at the start, so this tests a prefix and accepts a
    // suffix such as " (deleted)".
    count += std::string(target).rfind(kStagingFileName, 0) == 0;
  }
  closedir(descriptors);
  return count;
}
