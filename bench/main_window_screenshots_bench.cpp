// Screenshots of the main window for the documentation and for looking at the layout: the window
// after a search, a format menu, the Settings dialog and the About box. It starts the program's
// modules and window as the program does, drives them, and photographs the X screen with
// ImageMagick's `import -window root`, cropped to what is shown.
//
// Run under Xvfb from a folder holding the catalogue "Mervath.dat", with XDG folders of its own:
//   xvfb-run -a -s '-screen 0 1280x800x24' build/bin/main_window_screenshots_bench <output folder>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <cstdio>

#include "app/application.h"
#include "app/preferences.h"
#include "search/search_result_model.h"
#include "ui/main_window.h"

namespace {

QString g_folder;

// Lets the window system draw everything pending.
void Settle(int ms = 400) {
  for (int elapsed = 0; elapsed < ms; elapsed += 20) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(20);
  }
}

// Photographs the screen, cropped to the rectangle (with a small margin), into <folder>/<name>.
void Shoot(const QString& name, QRect area) {
  Settle();
  area.adjust(-1, -1, 1, 1);
  area = area.intersected(QRect(0, 0, 4096, 4096));
  const QString path = QDir(g_folder).filePath(name);
  const QString crop = QStringLiteral("%1x%2+%3+%4")
                           .arg(area.width())
                           .arg(area.height())
                           .arg(area.x())
                           .arg(area.y());
  const int code =
      QProcess::execute(QStringLiteral("import"),
                        {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                         crop, QStringLiteral("+repage"), QStringLiteral("-strip"),
                         QStringLiteral("-colors"), QStringLiteral("256"), path});
  std::printf("%s %s (%s)\n", code == 0 ? "wrote" : "FAILED", qPrintable(path), qPrintable(crop));
}

// Shoots the modal dialog that the command opens, then closes it.
void ShootModal(QAction* command, const QString& name) {
  QTimer::singleShot(300, [name] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr) return;
    Shoot(name, dialog->frameGeometry());
    dialog->close();
  });
  command->trigger();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  g_folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  QDir().mkpath(g_folder);

  ApplicationModules modules;
  modules.Initialise();
  CheckForUpdates = false;
  EnableInstantSearch = true;
  {
    MainWindow window;
    window.StartUp();
    window.move(40, 30);
    window.resize(760, 480);
    window.show();
    window.activateWindow();
    Settle(800);
    window.searchEdit->setText(QStringLiteral("Dickens"));
    window.resultList->setCurrentIndex(window.SearchResults().index(2));
    window.resultList->setFocus();
    Shoot(QStringLiteral("main-window.png"), window.frameGeometry());

    const QPoint below =
        window.downloadButton->mapToGlobal(QPoint(0, window.downloadButton->height()));
    window.downloadButtonMenu->popup(below);
    Settle();
    Shoot(QStringLiteral("main-format-menu.png"),
          window.frameGeometry().united(window.downloadButtonMenu->frameGeometry()));
    window.downloadButtonMenu->hide();

    EnableInstantSearch = false;
    window.onSearchBarResized();
    window.searchEdit->setText(QStringLiteral("\"fairy tales\" OR Grimm"));
    window.goButton->click();
    Shoot(QStringLiteral("main-window-go.png"), window.frameGeometry());
    EnableInstantSearch = true;
    window.onSearchBarResized();

    ShootModal(window.settingsAction, QStringLiteral("settings.png"));
    ShootModal(window.aboutAction, QStringLiteral("about.png"));
  }
  modules.Shutdown();
  return 0;
}
