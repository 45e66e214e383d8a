/*
 * Chains a message handler in front of the current one, swallowing a single warning recognised by
 * its opening words and passing other messages on.
 */
#include "RuntimeDirNotice.h"

#include <QString>
#include <QtGlobal>

namespace {

QtMessageHandler next = nullptr;

void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && isRuntimeDirNotice(message))
        return;
    next(type, context, message);
}

}  // namespace

bool isRuntimeDirNotice(const QString& message)
{
    return message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"));
}

void dropRuntimeDirNotice()
{
    // Installing twice would make handle its own successor and recurse without end.
    if (!next)
        next = qInstallMessageHandler(handle);
}
