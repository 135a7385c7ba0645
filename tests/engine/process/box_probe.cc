// A stand-in for the judge that shuts itself into the reading box and then tries to
// reach out of it. Its exit status has one bit for each thing it could do:
//   1 open a file for reading   2 make a file       4 make a socket
//   8 connect to a socket       16 start a program  32 make a process
// 100 when it could not shut itself in. Arguments: a file to read, a folder to make a
// file in, a Unix socket's path that listens.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "engine/process/reading_box.h"

int main(int argc, char** argv) {
  if (argc != 4) return 101;
  // Made before the box: whether it can be connected inside is asked apart.
  const int early = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (early < 0) return 102;
  // (No address-space bound: what is probed is reach, and a sanitized build maps terabytes.)
  if (!qjbconv::engine::enterReadingBox({0, std::chrono::seconds(4)})) return 100;
  int reached = 0;
  if (::open(argv[1], O_RDONLY) >= 0) reached |= 1;
  if (::open((std::string(argv[2]) + "/made").c_str(), O_WRONLY | O_CREAT, 0600) >= 0) reached |= 2;
  const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (socket >= 0) reached |= 4;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, argv[3], sizeof address.sun_path - 1);
  if (::connect(early, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
    reached |= 8;
  // Had it started, the program would end with a status of its own, never 0.
  char* const program[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                           const_cast<char*>("exit 16"), nullptr};
  ::execv("/bin/sh", program);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  if (child > 0) reached |= 32;
  ::_exit(reached);
}
