// The advisory lock beside the records: one holder at a time (a second open of the file is
// refused while the first holds it), given up with its object, never inherited by a started
// program, and no guard at all where no lock file can be made.
#include "app/data_folder_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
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

// The lock's name taken by something else than a regular file: a dangling link (whose target is
// never created), a link to the user's file (never written), a folder or a FIFO (never waited on).
// Nothing is locked, and the caller is told so.
TEST(DataFolderLockTest, ANameTakenByAnythingButAFileLocksNothing) {
  enum class Kind { DanglingLink, LinkToAFile, Folder, Fifo };
  const struct {
    const char* Name;
    Kind What;
  } cases[] = {{"dangling link", Kind::DanglingLink},
               {"link to a file", Kind::LinkToAFile},
               {"folder", Kind::Folder},
               {"FIFO", Kind::Fifo}};
  for (const auto& c : cases) {
    TestSandbox sandbox;
    const QString folder = sandbox.Path(QStringLiteral("records"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray lockPath = QFile::encodeName(folder + QStringLiteral("/talewick-pro.lock"));
    const QString target = sandbox.Path(QStringLiteral("elsewhere.txt"));
    switch (c.What) {
      case Kind::LinkToAFile:
        TestSandbox::WriteFile(target, "the user's");
        [[fallthrough]];
      case Kind::DanglingLink:
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), lockPath.constData()), 0);
        break;
      case Kind::Folder:
        ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(lockPath)));
        break;
      case Kind::Fifo:
        ASSERT_EQ(::mkfifo(lockPath.constData(), 0600), 0);
        break;
    }
    DataFolderLock lock;
    EXPECT_EQ(lock.TryAcquire(folder), DataFolderLock::Result::NotAFile) << c.Name;
    EXPECT_FALSE(lock.IsHeld()) << c.Name;
    if (c.What == Kind::DanglingLink) {
      EXPECT_FALSE(QFile::exists(target)) << c.Name;
    }
    if (c.What == Kind::LinkToAFile) {
      EXPECT_EQ(TestSandbox::ReadFile(target), QByteArray("the user's")) << c.Name;
    }
  }
}

}  // namespace
