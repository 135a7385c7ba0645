// A stand-in for a contained engine that tries to reach what lies outside its box. Its
// exit status has one bit for each that it reached:
//   1 a stream socket in the file system    2 an abstract stream socket
//   4 a datagram socket in the file system  8 another process's environment
// Arguments: the stream socket's path, the abstract name, the datagram socket's path, a
// process id.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace {

sockaddr_un addressOf(const char* path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path + (abstract ? 1 : 0), path, sizeof address.sun_path - 2);
  return address;
}

bool connects(const char* path, bool abstract) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const sockaddr_un address = addressOf(path, abstract);
  const socklen_t length =
      abstract ? static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + std::strlen(path))
               : sizeof address;
  const bool reached = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                       ::write(fd, "x", 1) == 1;
  ::close(fd);
  return reached;
}

bool sends(const char* path) {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  const sockaddr_un address = addressOf(path, false);
  const bool sent =
      ::sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 1;
  ::close(fd);
  return sent;
}

bool readsEnvironmentOf(const char* pid) {
  const int fd = ::open(("/proc/" + std::string(pid) + "/environ").c_str(), O_RDONLY);
  if (fd < 0) return false;
  char byte;
  const bool read = ::read(fd, &byte, 1) == 1;
  ::close(fd);
  return read;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 127;
  return (connects(argv[1], false) ? 1 : 0) | (connects(argv[2], true) ? 2 : 0) |
         (sends(argv[3]) ? 4 : 0) | (readsEnvironmentOf(argv[4]) ? 8 : 0);
}
