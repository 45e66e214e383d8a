/*
 * Builds the box texts from strings alone; the two functions apply different rules for the closing
 * dot.
 */
#include "ErrorBoxText.h"

QString errorBoxText(const QString& message)
{
    const QByteArray bytes = message.toUtf8();
    if (bytes.isEmpty())
        return message;
    // Without the unsigned cast, the last byte of "å" (0xA5) could be negative and compare as
    // smaller. A message ending in "!" or ")" stays as it is.
    if (static_cast<unsigned char>(bytes.back()) > '.')
        return message + QLatin1Char('.');
    return message;
}

QString startupFailureText(const QString& className, const QString& moduleName, quintptr address,
                           const QString& message)
{
    const bool needsDot = !message.isEmpty() && !message.endsWith(QLatin1Char('.'));
    // Passing all strings in one arg call keeps a "%1" inside the message from being replaced.
    return QStringLiteral("Exception %1 in module %2 at %3.\n%4%5")
        .arg(className, moduleName,
             QStringLiteral("%1").arg(quint64(address) & 0xFFFFFFFFu, 8, 16, QLatin1Char('0')).toUpper(),
             message, needsDot ? QStringLiteral(".") : QString());
}
