/*
 * Sends a desktop notification as a D-Bus method call; the first Send supplies the session bus to
 * the second.
 */
#include "app/kit/DesktopNotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

bool DesktopNotice::Send(const std::string& summary, const std::string& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  return Send(bus, summary, body);
}

bool DesktopNotice::Send(QDBusConnection& connection, const std::string& summary,
                         const std::string& body) {
  if (!connection.isConnected()) return false;
  // The casts below fix the D-Bus types: an unsigned replaces_id, where 0 replaces nothing, and a
  // signed timeout, where -1 leaves it to the service.
  QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kService, "Notify");
  // app_name, replaces_id, app_icon, summary, body, actions, hints, timeout
  notify << QString(kApplicationName) << (uint)0 << QString("document-save")
         << QString::fromStdString(summary) << QString::fromStdString(body) << QStringList()
         << QVariantMap() << (int)-1;
  // True means the call was queued on the connection, not that a service showed it.
  return connection.send(notify);
}
