// Termination signals: each of SIGTERM, SIGINT and SIGHUP reaches the event loop once, and
// further signals, which would otherwise end this process, are swallowed.
#include "app/termination_signals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <csignal>

namespace {

// raise() runs the handler before it returns, so the byte is already waiting; once the event
// loop has read it, nothing is pending, and the callback (run right after the read) has run or
// been swallowed.
void ProcessPendingSignals() {
  EXPECT_TRUE(QTest::qWaitFor([] { return !TerminationSignalPending(); }, 30000))
      << "the event loop never read the signal";
}

TEST(TerminationSignalsTest, DeliversTheFirstSignalOnceOnTheEventLoopThread) {
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    int delivered = 0;
    ASSERT_TRUE(InstallTerminationSignalHandlers([&delivered] {
      EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
      ++delivered;
    }));
    ASSERT_EQ(std::raise(signalNumber), 0);
    EXPECT_EQ(delivered, 0) << "the handler itself must not run the callback";
    EXPECT_TRUE(QTest::qWaitFor([&delivered] { return delivered > 0; }, 30000)) << signalNumber;

    // A second signal during the shutdown neither kills the process nor runs the callback again.
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_EQ(std::raise(signalNumber), 0);
    ProcessPendingSignals();
    EXPECT_EQ(delivered, 1) << signalNumber;
  }
}

TEST(TerminationSignalsTest, SwallowsSignalsOnceTheShutdownHasBegunOtherwise) {
  int delivered = 0;
  ASSERT_TRUE(InstallTerminationSignalHandlers([&delivered] { ++delivered; }));
  SwallowTerminationSignals();
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) ASSERT_EQ(std::raise(signalNumber), 0);
  ProcessPendingSignals();
  EXPECT_EQ(delivered, 0);

  // Installing again arms the delivery with the new callback.
  ASSERT_TRUE(InstallTerminationSignalHandlers([&delivered] { delivered += 10; }));
  ASSERT_EQ(std::raise(SIGHUP), 0);
  EXPECT_TRUE(QTest::qWaitFor([&delivered] { return delivered == 10; }, 30000));
}

}  // namespace
