// Where running applications listen for messages from other programs: one
// Unix socket per application signature, in a folder that only the user can
// enter. The folder is $XDG_RUNTIME_DIR/tandro, else /tmp/tandro-<uid>; when
// that one cannot be used (another user's, a link or a file in its place),
// the private fallback in the user's cache folder, so that every program of
// the suite, following the same rule, still finds the others.
#pragma once

#include <string>

#include "platform/SupportDefs.h"

// Longest signature accepted (the platform's MIME type length).
constexpr size_t kMaxSignatureLength = 255;

// The socket folder, created with mode 0700 when missing. A folder is used
// only when it is a real folder (not a link) owned by the user; a folder of
// the user's with wider permissions is narrowed. When the usual folder is
// refused the fallback is taken, and notice (when given) says in words which
// folder was passed over, why, and which one is used instead; it is left
// empty when the usual folder serves. B_PERMISSION_DENIED (or the error of
// making it) when the fallback cannot be used either; notice then says why
// neither serves.
status_t get_app_socket_directory(std::string* path, std::string* notice = nullptr);

// The socket's file name for a signature: lower-cased (signatures compare
// without regard to case), every byte outside [a-z0-9._+-] written as %XX and
// a leading dot escaped, so that no signature names another path. Empty when
// the signature is empty or too long.
std::string app_socket_name(const char* signature);

// The full socket path; B_BAD_VALUE for an unusable signature,
// B_NAME_TOO_LONG when the path does not fit a Unix socket address.
status_t get_app_socket_path(const char* signature, std::string* path);
