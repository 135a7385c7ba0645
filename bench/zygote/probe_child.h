#pragma once

// One child of the probe's kit: shut in, its engine started in-process, warmed up, then one
// document converted on the parent's word.
#include <cstdint>
#include <filesystem>
#include <string>

namespace qjbconv::probe {

struct ChildTask {
  std::string installation;
  std::filesystem::path profile, kitTemp, warmUp, outputFolder, input, scratch;
  int formatCode = 16;
};

// What a child says: its processor time so far, and the step that failed (0: none).
struct ChildReply {
  std::int64_t cpuMicros = 0;
  int failed = 0;
  int error = 0;
};

[[noreturn]] void runProbeChild(const ChildTask& task, int socket);
bool readReply(int socket, ChildReply& reply);

}  // namespace qjbconv::probe
