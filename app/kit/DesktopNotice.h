// DesktopNotice: a notice on the desktop through the freedesktop
// notification service (org.freedesktop.Notifications on the session bus),
// for what the user should hear of without a window: the end of a backup
// that the scheduler started. Without a session bus or a notification
// service nothing is shown and nothing is said.
#pragma once

#include <string>

class QDBusConnection;

class DesktopNotice {
 public:
  // Sends the notice without waiting for the service; false when it could
  // not be sent (no bus).
  static bool Send(const std::string& summary, const std::string& body);
  static bool Send(QDBusConnection& connection, const std::string& summary,
                   const std::string& body);

  static constexpr const char* kService = "org.freedesktop.Notifications";
  static constexpr const char* kPath = "/org/freedesktop/Notifications";
  static constexpr const char* kApplicationName = "Tandro Backup";
};
