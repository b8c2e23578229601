// The Update Catalogue dialog.
#include "ui/catalogue_refresh_dialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TfmCatalogueRefresh::TfmCatalogueRefresh(const QString& cataloguePath,
                                         CatalogueRefreshOptions options, QWidget* parent)
    : QDialog(parent), m_path(cataloguePath), m_options(std::move(options)) {
  setObjectName(QStringLiteral("fmCatalogueRefresh"));
  setWindowTitle(tr("Update Catalogue"));
  laPhase = new QLabel(tr("Asking LibriVox for new books"));
  laPhase->setObjectName(QStringLiteral("laPhase"));
  laPhase->setTextFormat(Qt::PlainText);
  laPhase->setWordWrap(true);
  laPhase->setMinimumWidth(360);
  prbRefresh = new QProgressBar;
  prbRefresh->setObjectName(QStringLiteral("prbRefresh"));
  prbRefresh->setRange(0, 0);
  btCancel = new QPushButton(tr("Cancel"));
  btCancel->setObjectName(QStringLiteral("btCancel"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(laPhase);
  layout->addWidget(prbRefresh);
  layout->addWidget(btCancel, 0, Qt::AlignRight);
  connect(btCancel, &QPushButton::clicked, this, &TfmCatalogueRefresh::reject);
}

TfmCatalogueRefresh::~TfmCatalogueRefresh() {
  m_cancel.store(true);
  if (m_worker.joinable()) m_worker.join();
}

void TfmCatalogueRefresh::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (m_started) return;
  m_started = true;
  // The worker's calls are queued to this dialog; the destructor joins the worker before the
  // dialog goes, and a call still queued then is dropped with it.
  m_options.Progress = [this](const RefreshProgress& progress) {
    QMetaObject::invokeMethod(
        this, [this, progress] { ShowProgress(progress); }, Qt::QueuedConnection);
  };
  m_worker = std::thread([this] {
    RefreshSummary summary;
    QString failure;
    try {
      summary = RefreshCatalogue(m_path, m_options, m_cancel);
    } catch (const std::exception& error) {
      failure = QString::fromUtf8(error.what());
    }
    QMetaObject::invokeMethod(
        this, [this, summary, failure] { ShowEnd(summary, failure); }, Qt::QueuedConnection);
  });
}

void TfmCatalogueRefresh::reject() {
  if (m_finished || !m_started) {
    QDialog::reject();
    return;
  }
  m_cancel.store(true);
  btCancel->setEnabled(false);
  laPhase->setText(tr("Cancelling..."));
}

void TfmCatalogueRefresh::ShowProgress(const RefreshProgress& progress) {
  if (m_finished || m_cancel.load()) return;
  laPhase->setText(RefreshPhaseText(progress));
  if (progress.What == RefreshProgress::Phase::FetchingFiles && progress.Total > 0) {
    prbRefresh->setRange(0, 1000);
    prbRefresh->setValue(int(progress.Done * 1000 / progress.Total));
  }
}

void TfmCatalogueRefresh::ShowEnd(const RefreshSummary& summary, const QString& failure) {
  if (m_worker.joinable()) m_worker.join();
  m_finished = true;
  m_summary = summary;
  m_failure = failure;
  prbRefresh->setRange(0, 1000);
  prbRefresh->setValue(failure.isEmpty() && !summary.Cancelled ? 1000 : prbRefresh->value());
  QString text = failure.isEmpty() ? RefreshSummaryText(summary) : failure;
  if (failure.isEmpty() && summary.Cancelled) text = tr("Cancelled.") + QLatin1Char(' ') + text;
  laPhase->setText(text);
  btCancel->setText(tr("Close"));
  btCancel->setEnabled(true);
  Q_EMIT RefreshEnded();
}
