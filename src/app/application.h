// The own modules' start-up and shutdown order: common helpers, then preferences, then the
// catalogue; shut down in reverse. User-interface thread, before any window exists and after the
// last one is gone.
#pragma once

#include <functional>
#include <vector>

class ApplicationModules {
 public:
  ApplicationModules() = default;
  // Shuts down whatever is still initialised.
  ~ApplicationModules();
  ApplicationModules(const ApplicationModules&) = delete;
  ApplicationModules& operator=(const ApplicationModules&) = delete;

  // Step 1a InitialiseCommonHelpers, 1b InitialisePreferencesModule, 1c InitialiseCatalogueModule.
  // When a step throws, the steps done so far are shut down in reverse order and the error
  // propagates (the caller shows it and ends the process with exit code 1).
  void Initialise();
  // The initialised modules in reverse order: the catalogue closes last of all the program's
  // work, after the main window has been destroyed. Safe to call twice.
  void Shutdown();

  // The steps, for tests: each is an initialiser and its shutdown (may be empty).
  struct Step {
    std::function<void()> Initialise;
    std::function<void()> Shutdown;
  };
  void Initialise(const std::vector<Step>& steps);

 private:
  std::vector<std::function<void()>> m_shutdowns;
};
