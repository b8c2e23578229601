// A short audio book made by the test: one-second WAV chapters in a sandbox folder, a player
// whose positions live in the sandbox, and an event-loop wait.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QtMath>
#include <functional>
#include <memory>

#include "player/book_player.h"
#include "support/sandbox.h"

// GStreamer, GLib and the PulseAudio client keep process-wide caches that are freed at exit or
// never; the leak checker of the programs that play is told so here (one definition per program:
// include this header in one file of it).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgstreamer-1.0.so\n"
         "leak:libgstbase-1.0.so\n"
         "leak:libgstaudio-1.0.so\n"
         "leak:libgstpbutils-1.0.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libpulse.so\n"
         "leak:libpulsecommon\n"
         "leak:libgstreamermediaplugin\n"
         "leak:libfontconfig.so\n";
}

// A mono 16-bit sine tone of ms milliseconds as a WAV file.
inline QByteArray SineWav(int ms, int hz = 440) {
  constexpr int kRate = 22050;
  const qint32 samples = kRate * ms / 1000;
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setByteOrder(QDataStream::LittleEndian);
  out.writeRawData("RIFF", 4);
  out << qint32(36 + samples * 2);
  out.writeRawData("WAVEfmt ", 8);
  out << qint32(16) << qint16(1) << qint16(1) << qint32(kRate) << qint32(kRate * 2) << qint16(2)
      << qint16(16);
  out.writeRawData("data", 4);
  out << qint32(samples * 2);
  for (qint32 i = 0; i < samples; ++i) out << qint16(8000 * qSin(2 * M_PI * hz * i / kRate));
  return bytes;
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

class AudioBookFixture : public ::testing::Test {
 protected:
  // The book folder (ending in '/') with a one-second chapter for each name; names starting
  // with '!' are left out (missing files).
  BookToPlay WriteBook(const QStringList& names) {
    BookToPlay book;
    book.abookId = 42;
    book.title = QStringLiteral("The Test Book");
    book.reader = QStringLiteral("A Reader");
    book.folder = m_sandbox.Path(QStringLiteral("Books/The Test Book/"));
    QDir().mkpath(book.folder);
    for (QString name : names) {
      if (name.startsWith(QLatin1Char('!'))) {
        name.remove(0, 1);
      } else {
        TestSandbox::WriteFile(book.folder + name,
                               SineWav(1000, 300 + 50 * int(book.files.size())));
      }
      book.files.append(book.folder + name);
    }
    return book;
  }

  BookPlayer::Options PlayerOptions(SleepTimer::Clock clock = &SleepTimer::SteadyNowMs) {
    BookPlayer::Options options;
    options.storePath = StorePath();
    options.saveIntervalMs = 200;
    options.clock = std::move(clock);
    return options;
  }

  std::unique_ptr<BookPlayer> MakePlayer(SleepTimer::Clock clock = &SleepTimer::SteadyNowMs) {
    auto player = std::make_unique<BookPlayer>(PlayerOptions(std::move(clock)), nullptr);
    QObject::connect(player.get(), &BookPlayer::Message,
                     [this](const QString& text) { m_messages.append(text); });
    return player;
  }

  QString StorePath() const { return m_sandbox.Path(QStringLiteral("Listening.json")); }

  TestSandbox m_sandbox;
  QStringList m_messages;
};
