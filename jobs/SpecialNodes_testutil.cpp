/*
 * Creates a FIFO, a bound Unix socket file and, for root, a character device in one folder, for
 * tests. Each node is tried on its own and listed only when its creation succeeded, so a failure
 * shortens the list.
 */
#include "jobs/SpecialNodes_testutil.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

bool MakeSocketFile(const std::string& path) {
  sockaddr_un address = {};
  // The path needs room for its ending null: a sun_path of 108 bytes takes 107 characters.
  if (path.size() >= sizeof(address.sun_path)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  address.sun_family = AF_UNIX;
  strcpy(address.sun_path, path.c_str());
  bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);  // the socket file stays
  return bound;
}

}  // namespace

std::vector<std::string> MakeSpecialNodes(const std::string& folder, bool* deviceLeftOut) {
  std::vector<std::string> made;
  std::string pipe = folder + "/pipe";
  if (mkfifo(pipe.c_str(), 0640) == 0) made.push_back(pipe);
  std::string socket = folder + "/socket";
  if (MakeSocketFile(socket)) made.push_back(socket);
  *deviceLeftOut = geteuid() != 0;
  std::string device = folder + "/device";
  if (!*deviceLeftOut && mknod(device.c_str(), S_IFCHR | 0640, makedev(1, 3)) == 0)
    made.push_back(device);
  return made;
}
