// Helpers for the widget tests: answering modal dialogs from the event loop.
#pragma once

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <functional>

#include "ui/desktop_handoff.h"

// Runs one step per modal window that shows up, in order: each step gets the active modal widget
// (the dialog or message box that exec() is waiting on) and acts on it. Steps left over when the
// object goes are dropped.
class ModalSteps : public QObject {
 public:
  using Step = std::function<void(QWidget* modal)>;
  explicit ModalSteps(std::deque<Step> steps) : m_steps(std::move(steps)) {
    connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
    m_timer.start(20);
  }
  bool Done() const { return m_steps.empty(); }

  // A step that records a message box's text and presses its default button.
  static Step AnswerMessageBox(QStringList& texts) {
    return [&texts](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (box == nullptr) {
        texts.append(QStringLiteral("<not a message box: %1>")
                         .arg(QString::fromLatin1(modal->metaObject()->className())));
        return;
      }
      texts.append(box->windowTitle() + QStringLiteral(" | ") + box->text());
      box->done(QMessageBox::Ok);
    };
  }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == m_last || m_steps.empty()) return;
    // A step that leaves the same modal open (e.g. a dialog kept open after a warning) hands on
    // to the next step only once another modal has come and gone.
    m_last = modal;
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    // Run outside this timer's handler: a step that opens a nested modal box needs the timer to
    // fire again for the box, and a timer does not fire while its own handler runs.
    QTimer::singleShot(0, this, [this, step = std::move(step), modal = QPointer<QWidget>(modal)] {
      if (!modal) return;
      step(modal);
      if (QApplication::activeModalWidget() == modal) m_last = nullptr;
    });
  }

  std::deque<Step> m_steps;
  QTimer m_timer;
  QPointer<QWidget> m_last;
};

// Records the addresses the program hands to the desktop (OpenOnDesktop, and
// QDesktopServices::openUrl) instead of opening them, for the given schemes, while it lives.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  explicit UrlRecorder(const QStringList& schemes = {QStringLiteral("http"),
                                                     QStringLiteral("https")}) {
    for (const QString& scheme : schemes) Catch(scheme);
    SetDesktopOpener([this](const QUrl& url) { return QDesktopServices::openUrl(url); });
  }
  ~UrlRecorder() override {
    SetDesktopOpener({});
    for (const QString& scheme : std::as_const(m_schemes))
      QDesktopServices::unsetUrlHandler(scheme);
  }
  // Records another scheme as well.
  void Catch(const QString& scheme) {
    QDesktopServices::setUrlHandler(scheme, this, "Open");
    m_schemes.append(scheme);
  }
  // The recorded addresses as text.
  QStringList Urls() const {
    QStringList texts;
    for (const QUrl& url : Opened) texts.append(url.toString());
    return texts;
  }

  QList<QUrl> Opened;

 public Q_SLOTS:
  void Open(const QUrl& url) { Opened.append(url); }

 private:
  QStringList m_schemes;
};

// Posts a sentinel to context's thread and runs the event loop until it has been delivered
// (false after timeoutMs): every event and queued call posted before it, also from the engine's
// threads, has been handled by then. For asserting that an action had no consequence.
inline bool ProcessPostedEvents(QObject* context, int timeoutMs = 30000) {
  bool delivered = false;
  QMetaObject::invokeMethod(
      context, [&delivered] { delivered = true; }, Qt::QueuedConnection);
  QElapsedTimer timer;
  timer.start();
  while (!delivered) {
    if (timer.hasExpired(timeoutMs)) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Runs the event loop until the condition holds (true) or timeoutMs have passed (false).
inline bool WaitWithEvents(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.hasExpired(timeoutMs)) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}
