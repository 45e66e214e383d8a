/*
 * Puts each file through the same cycle in a single process and reads the resident memory after
 * the device is closed and its leftover events have run. Since nothing is reset between files,
 * growth from line to line shows what remains. Each line is printed before the next file is
 * opened.
 */
#include "ReopenRun.h"

#include "testing/BenchHooks.h"
#include "CpuClock.h"
#include "MciLayer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <unistd.h>

namespace bench {

using namespace media;

namespace {

// Why an open was refused, in the layer's words, or in the bar's when the layer has none.
QString errorMessage(MCIERROR code)
{
    if (const auto text = mci().errorText(code))
        return QString::fromStdString(*text);
    return QStringLiteral("Unknown error code");
}

void printJson(const QJsonObject& object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    // Flushed at once, so the finished lines are out even if a later file brings the process down.
    std::fflush(stdout);
}

}  // namespace

bool measureReopens(const QStringList& files)
{
    bool allRead = true;
    int index = 0;
    for (const QString& path : files) {
        // The number counts from 1 and tells apart repeated openings of the same path.
        QJsonObject line{{QStringLiteral("open"), ++index}, {QStringLiteral("file"), path}};
        MciOpenParams params;
        params.element = path.toStdString();
        MCIDEVICEID id = 0;
        const MCIERROR opened = mci().open(MCI_OPEN_ELEMENT | MCI_WAIT, params, nullptr, &id);
        line.insert(QStringLiteral("ok"), opened == 0);
        // A refused file still gets its memory figures and does not make the result false.
        if (opened != 0) {
            line.insert(QStringLiteral("error"), errorMessage(opened));
        } else {
            mci().seek(id, MCI_WAIT | MCI_SEEK_TO_END, nullptr, 0);
            mci().seek(id, MCI_WAIT | MCI_SEEK_TO_START, nullptr, 0);
            media::bench::playUntimed(id);
            mci().close(id, MCI_WAIT, nullptr);
        }
        // Whatever the closed device left for the event loop goes before the figure is taken.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Handles the other pending events; deferred deletions need the explicit call above, as
        // processEvents leaves them waiting.
        QCoreApplication::processEvents();
        const double rss = currentRssMb();
        // currentRssMb gives 0 when it cannot read the figure, and one such line makes the whole
        // run return false.
        allRead = allRead && rss > 0.0;
        line.insert(QStringLiteral("rss_mb"), rss);
        // The peak belongs to the process and never falls, so it includes the files before this
        // one.
        line.insert(QStringLiteral("peak_rss_mb"), peakRssMb());
        printJson(line);
    }
    return allRead;
}

}  // namespace bench
