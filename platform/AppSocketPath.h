// Where running applications listen for messages from other programs: one
// Unix socket per application signature, in a folder that only the user can
// enter ($XDG_RUNTIME_DIR/tandro, else /tmp/tandro-<uid>).
#pragma once

#include <string>

#include "platform/SupportDefs.h"

// Longest signature accepted (the platform's MIME type length).
constexpr size_t kMaxSignatureLength = 255;

// The socket folder, created with mode 0700 when missing. Fails with
// B_PERMISSION_DENIED when it exists but is a link, not a folder, or belongs
// to another user; a folder of the user's with wider permissions is narrowed.
status_t get_app_socket_directory(std::string* path);

// The socket's file name for a signature: lower-cased (signatures compare
// without regard to case), every byte outside [a-z0-9._+-] written as %XX and
// a leading dot escaped, so that no signature names another path. Empty when
// the signature is empty or too long.
std::string app_socket_name(const char* signature);

// The full socket path; B_BAD_VALUE for an unusable signature,
// B_NAME_TOO_LONG when the path does not fit a Unix socket address.
status_t get_app_socket_path(const char* signature, std::string* path);
