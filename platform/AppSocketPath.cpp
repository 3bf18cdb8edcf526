#include "platform/AppSocketPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool KeptAsIs(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '+' || c == '-';
}

// Creates path (mode 0700) when missing and checks that it is the user's own
// folder and not a link.
status_t SettlePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return status_from_last_errno();
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return errno == ELOOP || errno == ENOTDIR ? B_PERMISSION_DENIED
                                              : status_from_last_errno();
  struct stat info;
  status_t status = B_OK;
  if (fstat(fd, &info) != 0)
    status = status_from_last_errno();
  else if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid())
    status = B_PERMISSION_DENIED;
  else if ((info.st_mode & 077) != 0 && fchmod(fd, 0700) != 0)
    status = status_from_last_errno();
  close(fd);
  return status;
}

}  // namespace

status_t get_app_socket_directory(std::string* path) {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  struct stat info;
  if (runtime != nullptr && runtime[0] == '/' && stat(runtime, &info) == 0 &&
      S_ISDIR(info.st_mode)) {
    *path = std::string(runtime) + "/tandro";
  } else {
    *path = "/tmp/tandro-" + std::to_string(geteuid());
  }
  return SettlePrivateFolder(*path);
}

std::string app_socket_name(const char* signature) {
  if (signature == nullptr)
    return std::string();
  size_t length = strnlen(signature, kMaxSignatureLength + 1);
  if (length == 0 || length > kMaxSignatureLength)
    return std::string();

  static const char kHex[] = "0123456789ABCDEF";
  std::string name;
  for (size_t i = 0; i < length; i++) {
    unsigned char c = (unsigned char)signature[i];
    if (c >= 'A' && c <= 'Z')
      c = c - 'A' + 'a';
    if (KeptAsIs(c) && !(i == 0 && c == '.')) {
      name += (char)c;
    } else {
      name += '%';
      name += kHex[c >> 4];
      name += kHex[c & 0xf];
    }
  }
  return name;
}

status_t get_app_socket_path(const char* signature, std::string* path) {
  std::string name = app_socket_name(signature);
  if (name.empty())
    return B_BAD_VALUE;
  std::string folder;
  status_t status = get_app_socket_directory(&folder);
  if (status != B_OK)
    return status;
  std::string full = folder + "/" + name;
  if (full.size() >= sizeof(((struct sockaddr_un*)nullptr)->sun_path))
    return B_NAME_TOO_LONG;
  *path = full;
  return B_OK;
}
