// The Update Catalogue dialog.
#include "ui/catalogue_refresh_dialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/grow_to_fit.h"

// Runs one catalogue refresh for the life of the dialog. The first showEvent starts the worker,
// whose progress and result come back as queued calls to ShowProgress and ShowEnd. Cancelling only
// sets m_cancel, the atomic flag both threads use; the dialog stays open until ShowEnd has joined
// the worker and turned the button into Close. The worker uses m_path and m_options while it runs,
// so neither may change after the start.
CatalogueRefreshDialog::CatalogueRefreshDialog(const QString& cataloguePath,
                                               CatalogueRefreshOptions options, QWidget* parent)
    : QDialog(parent), m_path(cataloguePath), m_options(std::move(options)) {
  setObjectName(QStringLiteral("CatalogueRefreshDialog"));
  setWindowTitle(tr("Update Catalogue"));
  phaseLabel = new QLabel(tr("Asking LibriVox for new books"));
  phaseLabel->setObjectName(QStringLiteral("phaseLabel"));
  phaseLabel->setTextFormat(Qt::PlainText);
  phaseLabel->setWordWrap(true);
  phaseLabel->setMinimumWidth(360);
  // The summary and a failure can be long: they wrap, the dialog grows to show them, and they
  // can be selected and copied.
  phaseLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  progressBar = new QProgressBar;
  progressBar->setObjectName(QStringLiteral("progressBar"));
  // An empty range makes the bar a busy indicator until ShowProgress has a total to measure
  // against.
  progressBar->setRange(0, 0);
  cancelButton = new QPushButton(tr("Cancel"));
  cancelButton->setObjectName(QStringLiteral("cancelButton"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(phaseLabel);
  layout->addWidget(progressBar);
  layout->addWidget(cancelButton, 0, Qt::AlignRight);
  connect(cancelButton, &QPushButton::clicked, this, &CatalogueRefreshDialog::reject);
}

CatalogueRefreshDialog::~CatalogueRefreshDialog() {
  m_cancel.store(true);
  // Not joinable if the dialog was never shown or ShowEnd has already joined. Destroying a
  // joinable std::thread would end the program.
  if (m_worker.joinable()) m_worker.join();
}

void CatalogueRefreshDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A dialog hidden and shown again gets another show event, which must not start a second worker.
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
    // An exception leaving the thread's function would end the program, so it travels to ShowEnd
    // as text.
    try {
      summary = RefreshCatalogue(m_path, m_options, m_cancel);
    } catch (const std::exception& error) {
      failure = QString::fromUtf8(error.what());
    }
    QMetaObject::invokeMethod(
        this, [this, summary, failure] { ShowEnd(summary, failure); }, Qt::QueuedConnection);
  });
}

// Cancel, Esc and the window's close button all arrive here. During a refresh they only ask the
// worker to stop; before the start or after the end they close the dialog.
void CatalogueRefreshDialog::reject() {
  if (m_finished || !m_started) {
    QDialog::reject();
    return;
  }
  m_cancel.store(true);
  cancelButton->setEnabled(false);
  phaseLabel->setText(tr("Cancelling..."));
}

void CatalogueRefreshDialog::ShowProgress(const RefreshProgress& progress) {
  // Progress already queued when the user cancels must not replace the "Cancelling..." text.
  if (m_finished || m_cancel.load()) return;
  phaseLabel->setText(RefreshPhaseText(progress));
  GrowToFit(this);
  // The bar counts in thousandths: 250 done of 2000 gives 125. A total of zero is kept out of the
  // division.
  if (progress.What != RefreshProgress::Phase::Listing && progress.Total > 0) {
    progressBar->setRange(0, 1000);
    progressBar->setValue(int(progress.Done * 1000 / progress.Total));
  }
}

void CatalogueRefreshDialog::ShowEnd(const RefreshSummary& summary, const QString& failure) {
  // Queuing this call was the worker's last step, so the wait is brief.
  if (m_worker.joinable()) m_worker.join();
  m_finished = true;
  m_summary = summary;
  m_failure = failure;
  progressBar->setRange(0, 1000);
  // Only a completed refresh fills the bar; a cancelled or failed one leaves its value alone.
  progressBar->setValue(failure.isEmpty() && !summary.Cancelled ? 1000 : progressBar->value());
  QString text = failure.isEmpty() ? RefreshSummaryText(summary) : failure;
  if (failure.isEmpty() && summary.Cancelled) text = tr("Cancelled.") + QLatin1Char(' ') + text;
  phaseLabel->setText(text);
  GrowToFit(this);
  cancelButton->setText(tr("Close"));
  cancelButton->setEnabled(true);
  Q_EMIT RefreshEnded();
}
