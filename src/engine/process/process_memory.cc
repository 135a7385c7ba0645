#include "engine/process/process_memory.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qjbconv::engine {
namespace {

// A small file of /proc, read whole; empty when it is gone.
std::string readProc(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[1024];
  const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

// The process group of `pid`, from /proc/<pid>/stat (the field after the parenthesised
// name, which may itself hold spaces and parentheses); -1 when unknown.
pid_t groupOf(const char* pid) {
  const std::string stat = readProc(std::string("/proc/") + pid + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  char state = 0;
  int parent = 0, group = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &group) != 3) return -1;
  return group;
}

}  // namespace

std::uint64_t residentBytes(pid_t pid) {
  const std::string statm = readProc("/proc/" + std::to_string(pid) + "/statm");
  unsigned long long size = 0, resident = 0;
  if (std::sscanf(statm.c_str(), "%llu %llu", &size, &resident) != 2) return 0;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

std::uint64_t residentBytesOfGroup(pid_t group) {
  std::uint64_t total = 0;
  DIR* proc = ::opendir("/proc");
  if (!proc) return residentBytes(group);
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    if (groupOf(entry->d_name) == group) total += residentBytes(std::atoi(entry->d_name));
  }
  ::closedir(proc);
  return total;
}

}  // namespace qjbconv::engine
