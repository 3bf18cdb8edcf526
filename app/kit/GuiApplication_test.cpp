/*
 * Runs a real GuiApplication inside a private runtime directory and checks what reaches its
 * handlers, on which thread, and how quitting treats open windows. TestApplication records what it
 * sees in plain fields, which the tests read after Run() has returned. Work that needs a running
 * loop starts from onReady, and a B_QUIT_REQUESTED from another thread ends the loop.
 */
#include "app/kit/GuiApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <thread>

#include "app/kit/KitTest_testutil.h"
#include "app/kit/Window.h"
#include "platform/AppDefs.h"
#include "platform/Messenger.h"
#include "platform/RuntimeDirectory_testutil.h"

namespace {

constexpr const char* kSignature = "application/x-vnd.Tandro-KitTest";

class TestApplication : public GuiApplication {
 public:
  TestApplication() : GuiApplication(kSignature, &status) {}

  void ReadyToRun() override {
    readyOnGui = QThread::currentThread() == qApp->thread();
    if (onReady) onReady();
  }
  void MessageReceived(BMessage* message) override {
    handledOnGui = handledOnGui && QThread::currentThread() == qApp->thread();
    if (message->what == 'Ping') {
      sawRemote = message->IsSourceRemote();
      message->SendReply('Pong');
    } else if (message->what == 'Locl') {
      localWasRemote = message->IsSourceRemote();
    }
    GuiApplication::MessageReceived(message);
  }
  void AboutRequested() override { abouts++; }
  void Relaunched() override { relaunched++; }

  // It has no initializer, because one would run after the base constructor and overwrite its
  // result.
  status_t status;  // set by the base constructor
  bool readyOnGui = false;
  // Starts true and is and-ed at each message, so a single one handled off the GUI thread leaves
  // it false.
  bool handledOnGui = true;
  bool sawRemote = false;
  // Starts true so that only a handled 'Locl' message can clear it.
  bool localWasRemote = true;
  int abouts = 0;
  int relaunched = 0;
  std::function<void()> onReady;
};

TEST(GuiApplicationTest, MessagesFromAnotherProgramReachTheGuiThreadAndAreAnswered) {
  ScopedRuntimeDirectory runtime;
  TestApplication app;
  ASSERT_EQ(B_OK, app.status);
  BMessage reply;
  std::thread sender;
  app.onReady = [&]() {
    app.PostToGui('Locl');
    app.PostToGui(B_ABOUT_REQUESTED);
    // Sending waits for the reply, which the GUI thread produces, so it needs a thread of its own.
    sender = std::thread([&]() {
      BMessenger remote(kSignature);
      BMessage ping('Ping');
      EXPECT_EQ(B_OK, remote.SendMessage(&ping, &reply, 10000000, 10000000));
      remote.SendMessage(B_QUIT_REQUESTED);
    });
  };
  app.Run();
  // reply is written on the sender's thread and may be read only after this join.
  sender.join();
  EXPECT_TRUE(app.readyOnGui);
  EXPECT_TRUE(app.handledOnGui);
  EXPECT_TRUE(app.sawRemote);
  EXPECT_FALSE(app.localWasRemote);
  EXPECT_EQ(1, app.abouts);
  EXPECT_EQ('Pong', reply.what);
}

TEST(GuiApplicationTest, QuittingAsksTheWindowsAndStopsAtARefusal) {
  class Refusing : public BWindow {
   public:
    Refusing() : BWindow(BRect(0, 0, 50, 50), "r", B_TITLED_WINDOW, 0) {}
    bool QuitRequested() override { return allow; }
    bool allow = false;
  };
  ScopedRuntimeDirectory runtime;
  TestApplication app;
  Refusing* older = new Refusing;
  older->allow = true;
  Refusing* window = new Refusing;
  EXPECT_FALSE(app.QuitRequested());
  EXPECT_FALSE(window->IsQuitting());
  EXPECT_FALSE(older->IsQuitting());  // asked after the newer one, so never
  window->allow = true;
  EXPECT_TRUE(app.QuitRequested());
  EXPECT_TRUE(window->IsQuitting());
  EXPECT_TRUE(older->IsQuitting());
  // Quit takes a window off the list at once but only queues its deletion, so the events must run
  // to free both.
  pump_events();
  EXPECT_EQ(0, BWindow::CountWindows());
}

TEST(GuiApplicationTest, ASecondStartHandsTheRunningOneARelaunch) {
  ScopedRuntimeDirectory runtime;
  TestApplication first;
  ASSERT_EQ(B_OK, first.status);
  first.onReady = [&]() {
    std::thread([&]() {
      // A second start finds the first serving the signature and hands it
      // the relaunch, as GuiApplication::Run does.
      status_t status;
      {
        BApplication second(kSignature, &status);
        EXPECT_EQ(B_ALREADY_RUNNING, status);
      }
      // The relaunch goes before the quit request, so that it is handled while the loop still
      // runs.
      BMessenger(kSignature).SendMessage(B_SILENT_RELAUNCH);
      BMessenger(kSignature).SendMessage(B_QUIT_REQUESTED);
    }).detach();
  };
  first.Run();
  EXPECT_EQ(1, first.relaunched);
}

}  // namespace
