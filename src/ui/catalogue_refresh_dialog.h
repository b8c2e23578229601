// Edit > Update Catalogue...: runs the catalogue refresh on a worker thread while the main window
// stays usable behind it; shows the phase, a progress bar and Cancel, then a short summary.
// User-interface thread; the worker reaches the dialog only through queued calls.
#pragma once

#include <QDialog>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

#include "refresh/catalogue_refresh.h"

class QLabel;
class QProgressBar;
class QPushButton;

class CatalogueRefreshDialog : public QDialog {
  Q_OBJECT
 public:
  // The refresh of the catalogue file at the path starts when the dialog is shown.
  CatalogueRefreshDialog(const QString& cataloguePath, CatalogueRefreshOptions options,
                         QWidget* parent = nullptr);
  // Cancels a running refresh and waits for its worker.
  ~CatalogueRefreshDialog() override;

  // Whether the refresh has ended, and how (valid once it has).
  bool Finished() const { return m_finished; }
  const RefreshSummary& Summary() const { return m_summary; }
  QString Failure() const { return m_failure; }

  QLabel* phaseLabel = nullptr;
  QProgressBar* progressBar = nullptr;
  QPushButton* cancelButton = nullptr;

 Q_SIGNALS:
  // The refresh has ended (done, cancelled or failed).
  void RefreshEnded();

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void ShowProgress(const RefreshProgress& progress);
  void ShowEnd(const RefreshSummary& summary, const QString& failure);

  QString m_path;
  CatalogueRefreshOptions m_options;
  std::atomic<bool> m_cancel{false};
  std::thread m_worker;
  bool m_started = false;
  bool m_finished = false;
  RefreshSummary m_summary;
  QString m_failure;
};
