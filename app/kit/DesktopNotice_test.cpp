// DesktopNotice against a private session bus (a dbus-daemon of the test's
// own) with a notification service in the test.
#include "app/kit/DesktopNotice.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <cstdio>
#include <string>

#include "app/kit/KitTest_testutil.h"

namespace {

// Records every Notify call made to it.
class NoticeServer : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return QString(); }
  // Returning false leaves other methods unhandled; the id 7 in the reply is arbitrary, since Send
  // does not read replies.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != "Notify") return false;
    calls.push_back(message.arguments());
    connection.send(message.createReply(QVariant((uint)7)));
    return true;
  }
  std::vector<QList<QVariant>> calls;
};

// A dbus-daemon for this test alone; its address, or "" when none runs.
struct PrivateBus {
  pid_t pid = -1;
  std::string address;
  PrivateBus() {
    int ends[2];
    // On failure address stays empty, which makes the test skip.
    if (pipe(ends) != 0) return;
    pid = fork();
    if (pid == 0) {
      // --print-address=1 writes to descriptor 1, so that is where the pipe must be.
      dup2(ends[1], 1);
      close(ends[0]);
      execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
            (char*)nullptr);
      // Reached only if execl fails; _exit skips the exit handlers and buffered output copied from
      // the test process.
      _exit(127);
    }
    // The parent has to drop its write end, or read would never see end of file when the daemon
    // fails to start.
    close(ends[1]);
    char buffer[512];
    ssize_t got = 0;
    // The address may arrive in pieces, so reading goes on to the newline; waiting for end of file
    // would hang while the daemon runs.
    while (address.find('\n') == std::string::npos &&
           (got = read(ends[0], buffer, sizeof(buffer))) > 0)
      address.append(buffer, (size_t)got);
    close(ends[0]);
    if (!address.empty() && address.back() == '\n') address.pop_back();
  }
  ~PrivateBus() {
    // With pid -1, kill would signal every process the user may reach.
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

TEST(DesktopNoticeTest, TheNoticeReachesTheServiceAndNoBusIsNoFault) {
  QDBusConnection nowhere = QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "nowhere");
  EXPECT_FALSE(DesktopNotice::Send(nowhere, "Backup finished", "text"));

  PrivateBus bus;
  if (bus.address.empty()) GTEST_SKIP() << "dbus-daemon cannot be started";
  QDBusConnection service =
      QDBusConnection::connectToBus(QString::fromStdString(bus.address), "service");
  ASSERT_TRUE(service.isConnected());
  NoticeServer server;
  ASSERT_TRUE(service.registerVirtualObject(DesktopNotice::kPath, &server));
  ASSERT_TRUE(service.registerService(DesktopNotice::kService));
  QDBusConnection client =
      QDBusConnection::connectToBus(QString::fromStdString(bus.address), "client");
  ASSERT_TRUE(DesktopNotice::Send(client, "Backup finished", "Home: full backup finished"));
  // The service lives on this thread too, so the call arrives only while events are pumped.
  ASSERT_TRUE(pump_events_until([&]() { return !server.calls.empty(); }));
  const QList<QVariant>& call = server.calls[0];
  ASSERT_EQ(call.size(), 8);
  EXPECT_EQ(call[0].toString().toStdString(), DesktopNotice::kApplicationName);
  EXPECT_EQ(call[3].toString().toStdString(), "Backup finished");
  EXPECT_EQ(call[4].toString().toStdString(), "Home: full backup finished");
  EXPECT_EQ(call[7].toInt(), -1);
  service.unregisterService(DesktopNotice::kService);
  // Qt keeps named connections in a global table until they are disconnected by name, beyond the
  // life of these objects.
  QDBusConnection::disconnectFromBus("service");
  QDBusConnection::disconnectFromBus("client");
  QDBusConnection::disconnectFromBus("nowhere");
}

}  // namespace
