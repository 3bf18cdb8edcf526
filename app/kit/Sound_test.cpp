#include "app/kit/Sound.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/Errors.h"

namespace {

TEST(SoundTest, AMissingFilePlaysNothing) {
  EXPECT_EQ(B_ENTRY_NOT_FOUND, play_sound_file("/nonexistent/backup complete"));
  EXPECT_EQ(B_ENTRY_NOT_FOUND, play_sound_file(nullptr));
}

TEST(SoundTest, AFileThatIsNoSoundOrNoServiceReturnsWithoutFailingTheCaller) {
  char path[] = "/tmp/sound-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(5, write(fd, "hello", 5));
  close(fd);
  // Not a sound: whether a service answers or not, nothing plays, and the
  // call comes back.
  EXPECT_NE(B_OK, play_sound_file(path, 2000000));
  unlink(path);
}

}  // namespace
