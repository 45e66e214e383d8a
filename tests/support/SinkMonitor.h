// Records what reaches the test run's sound server through a sink's monitor source: parec
// writes raw s16le at 44.1 kHz into a file of its own. A file rather than a pipe, because a
// test busy driving other programs cannot drain a pipe in time, and a full pipe makes parec
// drop sound.
//
// Threads: the test's thread only.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

namespace testsound {

class SinkMonitor {
public:
    static constexpr int kRate = 44100;

    // `source`: a monitor source ("testsink.monitor", "@DEFAULT_MONITOR@"); `channels`: 1 or 2.
    explicit SinkMonitor(const QString& source = QStringLiteral("testsink.monitor"), int channels = 2);
    ~SinkMonitor();
    SinkMonitor(const SinkMonitor&) = delete;
    SinkMonitor& operator=(const SinkMonitor&) = delete;

    // Starts recording and waits until the first bytes arrive: the monitor of a null sink
    // streams silence all along, so they prove the recording runs. False after five seconds
    // without them.
    bool start();
    // Frames recorded so far.
    qsizetype frames() const;
    // Ends the recording; what was recorded stays readable.
    void stop();
    // The first channel of everything recorded so far.
    std::vector<std::int16_t> firstChannel() const;

private:
    QString source_;
    int channels_;
    QTemporaryDir dir_;
    QString path_;
    QProcess process_;
};

}  // namespace testsound
