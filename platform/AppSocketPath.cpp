/*
 * Maps an application signature to the path of its Unix socket, inside a folder private to the
 * effective user. get_app_socket_path escapes the signature into one file name and joins it to the
 * folder get_app_socket_directory settles: the runtime folder first, the cache folder second, both
 * held to the same checks. No result is kept between calls, so a listener and its peer meet only
 * while both see the same environment and folder state.
 */
#include "platform/AppSocketPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/FindDirectory.h"
#include "platform/Path.h"

namespace {

// Capitals are absent because app_socket_name folds them first. '/' and '%' must stay out, or a
// name could span folders or be mistaken for an escape.
bool KeptAsIs(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '+' ||
         c == '-';
}

// Creates path (mode 0700) when missing and checks that it is the user's own
// folder and not a link; why says in words what is wrong with it otherwise.
status_t SettlePrivateFolder(const std::string& path, std::string* why) {
  // Only the last component is made, so a missing parent fails here. EEXIST passes because the
  // checks below judge whatever stands there.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    status_t status = status_from_last_errno();
    *why = std::string("cannot be made (") + status_string(status) + ")";
    return status;
  }
  // The later checks and fchmod work on this descriptor, so they all concern the same folder even
  // if the path is replaced meanwhile.
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    struct stat entry;
    // A link opened with O_DIRECTORY may give ENOTDIR instead of ELOOP, so lstat must look for one
    // before the plain file case.
    if (error == ELOOP || (lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode))) {
      *why = "is a symbolic link";
      return B_PERMISSION_DENIED;
    }
    if (error == ENOTDIR) {
      *why = "is not a folder";
      return B_PERMISSION_DENIED;
    }
    status_t status = status_from_errno(error);
    *why = std::string("cannot be opened (") + status_string(status) + ")";
    return status;
  }
  struct stat info;
  // Stays B_OK when fchmod narrows a wider folder: 0755 & 077 is 055, so the mode becomes 0700
  // without a reason being written.
  status_t status = B_OK;
  if (fstat(fd, &info) != 0) {
    status = status_from_last_errno();
    *why = std::string("cannot be examined (") + status_string(status) + ")";
  } else if (!S_ISDIR(info.st_mode)) {
    status = B_PERMISSION_DENIED;
    *why = "is not a folder";
  } else if (info.st_uid != geteuid()) {
    status = B_PERMISSION_DENIED;
    *why = "belongs to another user";
  } else if ((info.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) {
    status = status_from_last_errno();
    *why =
        std::string("is open to others and cannot be made private (") + status_string(status) + ")";
  }
  close(fd);
  return status;
}

// $XDG_RUNTIME_DIR/tandro when that variable names an existing folder by an
// absolute path, else /tmp/tandro-<uid>.
std::string UsualFolder() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  struct stat info;
  if (runtime != nullptr && runtime[0] == '/' && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode))
    return std::string(runtime) + "/tandro";
  return "/tmp/tandro-" + std::to_string(geteuid());
}

// "tandro-<uid>" in the user's cache folder ($XDG_CACHE_HOME, else
// ~/.cache), whose missing folders are made with mode 0700.
status_t FallbackFolder(std::string* path, std::string* why) {
  BPath cache;
  status_t status = find_directory(B_USER_CACHE_DIRECTORY, &cache, true);
  if (status != B_OK) {
    *why = std::string("the cache folder cannot be made (") + status_string(status) + ")";
    return status;
  }
  *path = std::string(cache.Path()) + "/tandro-" + std::to_string(geteuid());
  return B_OK;
}

}  // namespace

status_t get_app_socket_directory(std::string* path, std::string* notice) {
  if (notice != nullptr) notice->clear();
  std::string usual = UsualFolder();
  std::string usualWhy;
  status_t status = SettlePrivateFolder(usual, &usualWhy);
  if (status == B_OK) {
    *path = usual;
    return B_OK;
  }

  std::string fallback;
  std::string fallbackWhy;
  status_t fallbackStatus = FallbackFolder(&fallback, &fallbackWhy);
  if (fallbackStatus == B_OK) {
    fallbackStatus = SettlePrivateFolder(fallback, &fallbackWhy);
    fallbackWhy = "the fallback " + fallback + " " + fallbackWhy;
  }
  if (fallbackStatus != B_OK) {
    if (notice != nullptr)
      *notice = "The runtime folder " + usual + " " + usualWhy + ", and " + fallbackWhy +
                ": no program of the suite can be reached.";
    // The usual folder's status is returned, not the fallback's, and path is left untouched.
    return status;
  }
  if (notice != nullptr)
    *notice = "The runtime folder " + usual + " " + usualWhy + "; using " + fallback + " instead.";
  *path = fallback;
  return B_OK;
}

std::string app_socket_name(const char* signature) {
  if (signature == nullptr) return std::string();
  // Looks at most one byte past the limit, enough to tell an overlong signature.
  size_t length = strnlen(signature, kMaxSignatureLength + 1);
  if (length == 0 || length > kMaxSignatureLength) return std::string();

  static const char kHex[] = "0123456789ABCDEF";
  std::string name;
  for (size_t i = 0; i < length; i++) {
    unsigned char c = (unsigned char)signature[i];
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    // A leading dot is escaped so that no name is "." or "..": the latter becomes "%2E.".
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
  if (name.empty()) return B_BAD_VALUE;
  std::string folder;
  status_t status = get_app_socket_directory(&folder);
  if (status != B_OK) return status;
  std::string full = folder + "/" + name;
  // sun_path must also hold the terminating NUL, hence >=. Escaping triples a byte, so an accepted
  // signature can still fail here.
  if (full.size() >= sizeof(((struct sockaddr_un*)nullptr)->sun_path)) return B_NAME_TOO_LONG;
  *path = full;
  return B_OK;
}
