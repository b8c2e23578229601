// The main window's place and size, kept in the INI file between runs (section "MainWindow").
//
// Threads: user-interface thread only.
#pragma once

#include <QString>

class QWidget;

// Puts the window where the file says it was; a missing or unusable entry leaves it as it is.
void RestoreWindowGeometry(QWidget* window, const QString& iniPath);
// Writes the window's place and size into the file; a file that cannot be written is left alone.
void SaveWindowGeometry(const QWidget* window, const QString& iniPath);
