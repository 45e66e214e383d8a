/*
 * Runs parec with its output sent to a file and answers from that file alone: its size gives the
 * frame count, its bytes the samples. Both can therefore be asked during the recording and after
 * stop(), until the object takes its temporary folder with it.
 */
#include "SinkMonitor.h"

#include "EndProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cstring>

namespace testsound {

// path_ is built from dir_, so dir_ must stay declared before it.
SinkMonitor::SinkMonitor(const QString& source, int channels)
    : source_(source), channels_(channels), path_(dir_.filePath(QStringLiteral("monitor.raw")))
{
}

SinkMonitor::~SinkMonitor() { stop(); }

bool SinkMonitor::start()
{
    if (!dir_.isValid())
        return false;
    process_.setStandardOutputFile(path_);
    process_.start(QStringLiteral("parec"),
                   {QStringLiteral("-d"), source_, QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                    QStringLiteral("--rate=%1").arg(kRate), QStringLiteral("--channels=%1").arg(channels_),
                    QStringLiteral("--latency-msec=10")});
    if (!process_.waitForStarted(5000))
        return false;
    QDeadlineTimer deadline(5000);
    while (frames() == 0) {
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// A sample is two bytes; the division drops a frame still being written: 4098 stereo bytes give
// 1024 frames.
qsizetype SinkMonitor::frames() const { return QFile(path_).size() / (2 * channels_); }

void SinkMonitor::stop() { testproc::endProcess(process_, 3000); }

std::vector<std::int16_t> SinkMonitor::firstChannel() const
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray raw = file.readAll();
    const qsizetype frameBytes = 2 * channels_;
    std::vector<std::int16_t> out(static_cast<std::size_t>(raw.size() / frameBytes));
    // In stereo, sample i starts at byte 4 * i, and the two bytes after it, the second channel,
    // are passed over.
    for (std::size_t i = 0; i < out.size(); ++i)
        std::memcpy(&out[i], raw.constData() + qsizetype(i) * frameBytes, sizeof(std::int16_t));
    return out;
}

}  // namespace testsound
