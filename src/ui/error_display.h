// The general error display: the one place where an error that no operation handles reaches the
// user, as a message box with the application's title and the error icon. Handlers on the
// user-interface thread run their work through RunReportingErrors so that no exception escapes
// into Qt's event loop. User-interface thread only.
#pragma once

#include <QString>
#include <QWidget>
#include <exception>
#include <functional>

#include "app/common_helpers.h"  // ErrorDisplayText

// The application's title, the caption of the general error display.
QString ApplicationTitle();

// Shows ErrorDisplayText(message) in a modal error box owned by owner (nullptr: no owner).
void ShowErrorMessage(QWidget* owner, const QString& message);
// The same for an exception's UTF-8 what().
void ShowException(QWidget* owner, const std::exception& error);

// Replaces the message box by a sink, for tests; an empty function restores the box.
// The sink receives the text after ErrorDisplayText.
using ErrorDisplaySink = std::function<void(QWidget* owner, const QString& text)>;
void SetErrorDisplaySink(ErrorDisplaySink sink);

// Runs work and shows any std::exception it throws through the error display.
template <typename Work>
void RunReportingErrors(QWidget* owner, Work&& work) {
  try {
    work();
  } catch (const std::exception& error) {
    ShowException(owner, error);
  }
}
