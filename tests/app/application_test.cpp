// The modules' start-up and shutdown order, and the shutdown of what started when a step fails.
#include "app/application.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <stdexcept>

namespace {

using Step = ApplicationModules::Step;

// Builds a step whose start and stop each append one line to log, so a test can compare the whole
// sequence at once. The log is held by reference and must outlive the modules, while name and
// fails are copied. A failing step logs its start before it throws, so an attempted start is
// visible too.
Step Recorded(QStringList& log, const QString& name, bool fails = false) {
  return {[&log, name, fails] {
            log.append(QStringLiteral("start ") + name);
            if (fails) throw std::runtime_error("cannot start");
          },
          [&log, name] { log.append(QStringLiteral("stop ") + name); }};
}

TEST(ApplicationModulesTest, ModulesStopInReverseOrderOnce) {
  QStringList log;
  {
    ApplicationModules modules;
    modules.Initialise({Recorded(log, QStringLiteral("helpers")),
                        Recorded(log, QStringLiteral("preferences")),
                        Recorded(log, QStringLiteral("catalogue"))});
    modules.Shutdown();
    // The second call must add nothing: the log keeps three starts and three stops.
    modules.Shutdown();
  }
  EXPECT_EQ(log, (QStringList{QStringLiteral("start helpers"), QStringLiteral("start preferences"),
                              QStringLiteral("start catalogue"), QStringLiteral("stop catalogue"),
                              QStringLiteral("stop preferences"), QStringLiteral("stop helpers")}));
}

TEST(ApplicationModulesTest, AFailingStepStopsWhatStartedAndPassesTheErrorOn) {
  QStringList log;
  ApplicationModules modules;
  EXPECT_THROW(modules.Initialise({Recorded(log, QStringLiteral("helpers")),
                                   Recorded(log, QStringLiteral("preferences")),
                                   Recorded(log, QStringLiteral("catalogue"), true)}),
               std::runtime_error);
  // "stop catalogue" is absent because a step whose start threw counts as never started.
  EXPECT_EQ(log, (QStringList{QStringLiteral("start helpers"), QStringLiteral("start preferences"),
                              QStringLiteral("start catalogue"), QStringLiteral("stop preferences"),
                              QStringLiteral("stop helpers")}));
  // The failed Initialise has already stopped the two started steps, so the log stays at three
  // starts and two stops.
  modules.Shutdown();
  EXPECT_EQ(log.size(), 5);
}

TEST(ApplicationModulesTest, TheDestructorStopsWhatIsStillRunning) {
  QStringList log;
  {
    ApplicationModules modules;
    // Shutdown is left out on purpose: the end of the block runs the destructor before the log is
    // compared.
    modules.Initialise({Recorded(log, QStringLiteral("helpers"))});
  }
  EXPECT_EQ(log, (QStringList{QStringLiteral("start helpers"), QStringLiteral("stop helpers")}));
}

}  // namespace
