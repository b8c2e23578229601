// The general error display.
#include "ui/error_display.h"

#include <QMessageBox>

#include "ui/message_box_texts.h"

namespace {

// Keeps the replaceable sink in a function-local static, created at first use, and routes each
// error either to it or to a modal box.
ErrorDisplaySink& Sink() {
  static ErrorDisplaySink sink;
  return sink;
}

}  // namespace

QString ApplicationTitle() { return MessageBoxTexts::tr(MessageBoxTexts::kApplicationTitle); }

void ShowErrorMessage(QWidget* owner, const QString& message) {
  const QString text = ErrorDisplayText(message);
  // An empty std::function tests false, which selects the message box.
  if (Sink()) {
    Sink()(owner, text);
    return;
  }
  QMessageBox::critical(owner, ApplicationTitle(), text);
}

void ShowException(QWidget* owner, const std::exception& error) {
  ShowErrorMessage(owner, QString::fromUtf8(error.what()));
}

void SetErrorDisplaySink(ErrorDisplaySink sink) { Sink() = std::move(sink); }
