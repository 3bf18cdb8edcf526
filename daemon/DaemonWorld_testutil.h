// DaemonWorld: a private world for tests that run VeskDaemon as a real
// process: temporary settings and runtime folders (XDG_CONFIG_HOME,
// XDG_RUNTIME_DIR, and XDG_CACHE_HOME for the fallback socket folder), the
// local time zone UTC, and a program folder that holds
// a copy of VeskDaemon and, when asked, the stand-in for Vesk under the name
// "Vesk" (the daemon looks for Vesk beside itself). Every process started in
// the world carries a marker in its environment; whatever still runs at the
// end is asked to quit, then ended by its process id.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/SupportDefs.h"

class DaemonWorld {
 public:
  DaemonWorld();
  ~DaemonWorld();
  DaemonWorld(const DaemonWorld&) = delete;
  DaemonWorld& operator=(const DaemonWorld&) = delete;

  bool IsReady() const { return ready_; }
  const std::string& Root() const { return root_; }
  std::string SettingsFolder() const;
  // Points XDG_CONFIG_HOME at another folder (which may not exist yet).
  void UseConfigHome(const std::string& folder);
  const std::string& ConfigHome() const { return configHome_; }
  std::string RuntimeFolder() const { return root_ + "/run"; }
  std::string CacheFolder() const { return root_ + "/cache"; }
  // XDG_DATA_HOME of the world: where the Vesk it starts registers its types.
  std::string DataFolder() const { return root_ + "/data"; }
  std::string LogPath() const;
  // Where the stand-in records its jobs ("bBkn remote 0" lines).
  std::string JobsPath() const { return root_ + "/jobs"; }
  std::string StandInPidPath() const { return JobsPath() + ".pid"; }

  // Puts the stand-in beside the daemon as "Vesk".
  bool InstallStandIn();
  // Puts the real Vesk of this build beside the daemon; false when it is
  // not built.
  bool InstallVesk();
  static std::string BuiltVesk();
  // Writes a key of the "daemon settings" store (the folder is made).
  bool SetSetting(const char* key, int32 value);
  bool RemoveSetting(const char* key);

  // Starts a program of the world's program folder (detached, like a
  // launch); B_OK and its process id.
  status_t Start(const std::string& program, pid_t* pid);
  // The same, with the program's standard error going into ErrorsPath().
  status_t StartKeepingErrors(const std::string& program, pid_t* pid);
  std::string ErrorsPath() const { return root_ + "/errors"; }
  // Runs a program of the world's program folder to its end, its standard
  // error going into ErrorsPath(); its exit
  // status, or -1 when it did not end within the guard time (it is ended).
  int RunToEnd(const std::string& program);

  // Reading what the programs left.
  std::string Log() const;
  std::string Jobs() const;
  std::string Errors() const;
  // The messages of the log's records, in order; a record that is not in
  // the log's form shows as "<bad record>".
  std::vector<std::string> LogMessages() const;
  static int CountOf(const std::string& text, const std::string& part);
  // "\n\n" + message + "\n\n", as a log record holds it.
  static std::string LogLine(const char* message);
  // The names of the threads of a process.
  static std::vector<std::string> ThreadNames(pid_t pid);
  static bool HasThread(pid_t pid, const char* name);

  // Polls until the condition holds; false when the guard time (20 s, far
  // beyond any normal run) passed first.
  static bool WaitFor(const std::function<bool()>& condition);

 private:
  void EndEverything();
  std::vector<pid_t> ProcessesOfTheWorld() const;

  bool ready_ = false;
  std::string root_;
  std::string configHome_;
  std::string marker_;
  std::vector<std::pair<std::string, std::string>> savedEnvironment_;
};
