// Starting the modules for a sub-command.
#include "cli/cli_modules.h"

#include <exception>

#include "app/application.h"
#include "app/catalogue_installation.h"
#include "app/common_helpers.h"
#include "app/preferences.h"
#include "cli/cli_output.h"
#include "cli/command_line.h"

// Builds the list of start steps a command needs, runs them and then the work, and turns a
// std::exception from either into a printed message and kExitFailed.
int RunWithModules(CliModules modules, const std::function<int()>& work) {
  ApplicationModules started;
  std::vector<ApplicationModules::Step> steps = {
      {InitialiseCommonHelpers, {}},
      {InitialisePreferencesModule, FinalisePreferencesModule},
  };
  // Appended after the preferences, and the upgrade last, because steps run in list order and the
  // upgrade needs the catalogue module started.
  if (modules == CliModules::Catalogue) {
    steps.push_back({InitialiseCatalogueModule, FinaliseCatalogueModule});
    steps.push_back({UpgradeCatalogue, {}});
  }
  try {
    started.Initialise(steps);
    return work();
  } catch (const std::exception& error) {
    PrintError(ErrorDisplayText(QString::fromUtf8(error.what())));
    return kExitFailed;
  }
}

QString NoSuchBookText(qint64 audiobookId) {
  return QStringLiteral("There is no book %1 in the catalogue.").arg(audiobookId);
}
