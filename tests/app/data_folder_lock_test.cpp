// The advisory lock beside the records: one holder at a time (a second open of the file is
// refused while the first holds it), given up with its object, never inherited by a started
// program, and no guard at all where no lock file can be made.
#include "app/data_folder_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "support/sandbox.h"

namespace {

TEST(DataFolderLockTest, OneHolderAtATimeUntilItGoes) {
  TestSandbox sandbox;
  const QString folder = sandbox.Path(QStringLiteral("records"));
  ASSERT_TRUE(QDir().mkpath(folder));
  {
    DataFolderLock first;
    ASSERT_EQ(first.TryAcquire(folder), DataFolderLock::Result::Acquired);
    EXPECT_TRUE(first.IsHeld());
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/talewick-pro.lock")));
    DataFolderLock second;
    EXPECT_EQ(second.TryAcquire(folder), DataFolderLock::Result::Busy);
    EXPECT_FALSE(second.IsHeld());
    first.Release();
    EXPECT_EQ(second.TryAcquire(folder), DataFolderLock::Result::Acquired);
  }
  // Both gone: free again, and the file left behind is no obstacle.
  DataFolderLock third;
  EXPECT_EQ(third.TryAcquire(folder), DataFolderLock::Result::Acquired);
}

TEST(DataFolderLockTest, AFolderWithoutRoomForTheFileGuardsNothing) {
  TestSandbox sandbox;
  DataFolderLock lock;
  EXPECT_EQ(lock.TryAcquire(sandbox.Path(QStringLiteral("missing/folder"))),
            DataFolderLock::Result::Unavailable);
  EXPECT_FALSE(lock.IsHeld());
}

TEST(DataFolderLockTest, AStartedProgramDoesNotInheritTheLock) {
  TestSandbox sandbox;
  DataFolderLock lock;
  ASSERT_EQ(lock.TryAcquire(sandbox.Root()), DataFolderLock::Result::Acquired);
  // The lowest descriptors past the standard ones are the lock's; each one open must close on
  // exec, or a player started from the window would keep the lock after the window has gone.
  int checked = 0;
  for (int fd = 3; fd < 1024; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) continue;
    char target[4096] = {};
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
    if (length <= 0 || !QByteArray(target, length).endsWith("/talewick-pro.lock")) continue;
    EXPECT_TRUE(flags & FD_CLOEXEC);
    ++checked;
  }
  EXPECT_EQ(checked, 1);
}

}  // namespace
