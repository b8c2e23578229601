// The main window's place and size, kept in the INI file between runs (section "MainWindow").
//
// Threads: user-interface thread only.
#pragma once

#include <QString>

class QSplitter;
class QWidget;

// Puts the window where the file says it was; a missing or unusable entry leaves it as it is.
void RestoreWindowGeometry(QWidget* window, const QString& iniPath);
// Writes the window's place and size into the file; a file that cannot be written is left alone.
void SaveWindowGeometry(const QWidget* window, const QString& iniPath);

// Shows or hides the splitter's pane and sets the splitter's sizes as the file says (keys
// "DetailsPane" and "DetailsPaneSizes" of the same section); missing or unusable entries leave
// them as they are.
void RestoreDetailsPaneState(QSplitter* splitter, QWidget* pane, const QString& iniPath);
// Writes whether the pane is shown and, while it is, the splitter's sizes.
void SaveDetailsPaneState(const QSplitter* splitter, const QWidget* pane, const QString& iniPath);
