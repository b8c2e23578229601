// Small stateless helpers shared by several subsystems: size and transfer-rate texts, safe folder
// names, the shown form of an error message, the machine identifier and the path of the Ovitone
// player.
// All functions are reentrant and may run on any thread.
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

// Loads the rate unit texts once; later calls do nothing. The formatters load them on first use
// when this was not called.
void InitialiseCommonHelpers();

// "N bytes" below 1024, else KB, MB, GB, TB, PB or EB with three significant digits, truncated,
// never rounded ("1.46 KB", "14.6 KB", "146 KB"), with the decimal separator of QLocale().
// Scales like FormatTransferRate: 1,024,000 gives "0.97 MB". Negative counts give "N bytes".
QString FormatByteSize(qint64 bytes);

// A rate text such as "1.42 MB/s": divides by 1024 while the value is 1000 or more, truncating at
// every step, with 2, 1 or 0 decimals for values below 10, below 100, and above.
QString FormatTransferRate(qint64 bytesPerSecond);

// The text with each of \ / : * ? " < > | ^ replaced by replacement; nothing else changes.
QString ReplaceInvalidFileNameChars(const QString& text, QChar replacement);

// The first line of /etc/machine-id, else of /var/lib/dbus/machine-id, trimmed. false and an empty
// text when neither gives a non-blank line.
bool GetMachineGuid(QString& guid);
// The same over the given files, tried in order.
bool GetMachineGuid(QString& guid, const QStringList& candidates);

// An error message as the program shows it (the window's error box, the command line's error
// line): a full stop is appended unless the message is empty or its last character is a full
// stop, a blank or another character at or below '.'.
QString ErrorDisplayText(const QString& message);

// The full path of an executable file named "ovitone" on PATH; false and an empty text when none.
bool GetOvitonePath(QString& path);
