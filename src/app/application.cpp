// The own modules' start-up and shutdown order.
#include "app/application.h"

#include "app/catalogue_installation.h"
#include "app/common_helpers.h"
#include "app/preferences.h"

ApplicationModules::~ApplicationModules() { Shutdown(); }

void ApplicationModules::Initialise() {
  Initialise({
      {InitialiseCommonHelpers, {}},
      {InitialisePreferencesModule, FinalisePreferencesModule},
      {InitialiseCatalogueModule, FinaliseCatalogueModule},
  });
}

void ApplicationModules::Initialise(const std::vector<Step>& steps) {
  try {
    for (const Step& step : steps) {
      step.Initialise();
      // The shutdown is recorded only once the initialiser has returned, so a step that throws is
      // not shut down itself: if the third step throws, the second is undone, then the first.
      m_shutdowns.push_back(step.Shutdown);
    }
  } catch (...) {
    Shutdown();
    throw;
  }
}

void ApplicationModules::Shutdown() {
  while (!m_shutdowns.empty()) {
    const std::function<void()> shutdown = std::move(m_shutdowns.back());
    // Removed before it runs, so a repeated call cannot run it twice.
    m_shutdowns.pop_back();
    if (shutdown) shutdown();
  }
}
