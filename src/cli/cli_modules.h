// The program's modules started for a sub-command, without a window: the common helpers and the
// preferences (and so IniFilePath), and for the commands that read it the catalogue, unpacked or
// replaced by the built-in one as the window's start does.
#pragma once

#include <QString>
#include <functional>

enum class CliModules {
  Preferences,  // common helpers and preferences
  Catalogue,    // those and the catalogue
};

// Starts the modules, runs the work and shuts the modules down again. An error while starting,
// and any error the work lets through, is printed as the window would show it, giving exit status
// 1 (kExitFailed).
int RunWithModules(CliModules modules, const std::function<int()>& work);

// "There is no book <id> in the catalogue."
QString NoSuchBookText(qint64 audiobookId);
