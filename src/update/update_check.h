// The once-per-start update check: posts the program's release number (and a digest of the
// machine identifier) to the maker's site and, when the site answers with a higher release,
// asks the user interface to show its question.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// The program's own release number in the update scheme; sent as data1, compared with the reply.
inline constexpr qint32 kReleaseNumber = 4;

// The path on the maker's site that answers the check.
inline constexpr char kUpdateCheckPath[] = "/upd/talewick-pro-version.php";

struct UpdateCheckOptions {
  // The maker's site, scheme and host (and port), without a trailing slash.
  QString SiteUrl = QStringLiteral(TALEWICK_MAKER_SITE);
  // Connecting, and the whole exchange including redirects, in milliseconds.
  long ConnectTimeoutMs = 30000;
  long TotalTimeoutMs = 60000;
  // The machine identifier; empty means GetMachineGuid. Runs on the worker thread, so it must
  // touch nothing the user interface owns.
  std::function<bool(QString& guid)> MachineGuidSource;
  // Runs on the worker thread as the check's very last act, whatever its outcome (tests wait on
  // it).
  std::function<void()> Finished;
};

// The reply rule: leading blanks (code 32 only), an optional sign, then decimal digits or
// hexadecimal digits after "$", "x", "X", "0x" or "0X", running to the very end of the body.
// Decimal values must fit a signed 32-bit integer; at most eight hexadecimal digits are read as a
// 32-bit pattern (so 80000000 and above are negative) and a sign negates that pattern with
// wrap-around, as Delphi's Val does ("-$FFFFFFFB" is 5). Anything else gives no value.
// Pure; any thread.
std::optional<qint32> ParseReleaseNumber(const QByteArray& body);

// "data1=4", followed by "&data2=" and the MD5 of the identifier's UTF-8 bytes as 32 upper-case
// hexadecimal digits when there is an identifier. Pure; any thread.
QByteArray BuildUpdateRequestBody(const std::optional<QString>& machineGuid);

// Performs the exchange on the calling thread and returns the parsed reply; no value on any
// failure (no connection, a final status of 400 or above, too many redirects, a reply body over
// 64 KiB, a time-out, a body that is not a release number). Throws nothing. Any thread but the
// user-interface thread, since it blocks for up to TotalTimeoutMs.
std::optional<qint32> FetchReleaseNumber(const UpdateCheckOptions& options);

// Starts the check on a detached thread that frees itself; nothing waits for it at exit. When the
// reply is a release above kReleaseNumber, showNewVersionQuestion runs on uiContext's thread (the
// user-interface thread) while the worker waits for it to return. If uiContext is destroyed or
// the application has begun quitting (QCoreApplication::aboutToQuit) before the call is
// delivered, the question is dropped and the worker ends. Call on uiContext's thread, with a
// QCoreApplication in existence. Built without TALEWICK_UPDATE_CHECK it does nothing.
void StartUpdateCheck(QObject* uiContext, std::function<void()> showNewVersionQuestion,
                      UpdateCheckOptions options = {});
