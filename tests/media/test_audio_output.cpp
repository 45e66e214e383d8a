// The sound output: the ring, the silent backend's real-time pacing, and the PulseAudio
// backend against a real server (the suite's private daemon with a null sink), proven by
// recording the sink's monitor.
#include "audio/AudioOutput.h"
#include "audio/SampleRing.h"
#include "EnvOverride.h"
#include "PrivateSoundServer.h"
#include "SinkMonitor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cmath>
#include <numbers>
#include <atomic>
#include <thread>
#include <optional>
#include <vector>

using media::AudioOutput;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double framesToMs(std::int64_t frames, int rate)
{
    return 1000.0 * static_cast<double>(frames) / rate;
}

std::vector<float> tone(const AudioOutput::Format& format, double seconds, double hz, float amplitude)
{
    const auto frames = static_cast<std::size_t>(seconds * format.sampleRate);
    std::vector<float> samples(frames * static_cast<std::size_t>(format.channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / format.sampleRate));
        for (int c = 0; c < format.channels; ++c)
            samples[i * static_cast<std::size_t>(format.channels) + static_cast<std::size_t>(c)] = value;
    }
    return samples;
}

// Hands a prepared signal to an output as fast as its ring accepts it, as the media
// thread does.
class Feeder {
public:
    Feeder(AudioOutput& output, std::vector<float> samples)
        : output_(output), samples_(std::move(samples)), channels_(static_cast<std::size_t>(output.format().channels))
    {
    }

    std::int64_t totalFrames() const { return static_cast<std::int64_t>(samples_.size() / channels_); }
    bool done() const { return offset_ >= samples_.size() / channels_; }

    // Returns true once everything has been written; then marks the end of the stream.
    bool pump()
    {
        if (done())
            return true;
        const std::size_t left = samples_.size() / channels_ - offset_;
        offset_ += output_.write(samples_.data() + offset_ * channels_, left);
        if (done())
            output_.setEndOfStream();
        return done();
    }

private:
    AudioOutput& output_;
    std::vector<float> samples_;
    std::size_t channels_;
    std::size_t offset_ = 0;
};

// Keeps a sequence of (time, position) readings while an output plays.
struct Reading {
    double ms;
    std::int64_t frames;
};

struct ToneFound {
    double seconds = 0;
    double hz = 0;
    int peak = 0;
    double audibleSeconds = 0;
    int dropouts = 0;
    double dropoutSeconds = 0;
};

std::optional<ToneFound> findTone(const std::vector<std::int16_t>& samples, int rate)
{
    constexpr int kThreshold = 1000;
    const auto loud = [](std::int16_t s) { return std::abs(static_cast<int>(s)) > kThreshold; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    if (first == samples.end())
        return std::nullopt;
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base() - 1;
    ToneFound found;
    found.seconds = static_cast<double>(last - first + 1) / rate;
    int crossings = 0;
    for (auto it = first + 1; it <= last; ++it) {
        if ((*(it - 1) < 0) != (*it < 0))
            ++crossings;
        found.peak = std::max(found.peak, std::abs(static_cast<int>(*it)));
    }
    // Quiet stretches inside the tone: a sine passes zero twice a cycle, so anything longer
    // than a few milliseconds below the threshold is a dropout (a starved or overloaded server).
    const long minGap = rate / 200;
    long quiet = 0;
    for (auto it = first; it <= last; ++it) {
        if (!loud(*it)) {
            ++quiet;
            continue;
        }
        if (quiet >= minGap) {
            ++found.dropouts;
            found.dropoutSeconds += static_cast<double>(quiet) / rate;
        }
        quiet = 0;
    }
    found.audibleSeconds = found.seconds - found.dropoutSeconds;
    found.hz = crossings / 2.0 / found.audibleSeconds;
    return found;
}

// Feeds and samples the position until `until` says stop or the deadline passes.
template <typename Until>
std::vector<Reading> playAndRead(AudioOutput& output, Feeder& feeder, Clock::time_point start, int deadlineMs,
                                 Until until)
{
    std::vector<Reading> readings;
    while (msSince(start) < deadlineMs) {
        feeder.pump();
        readings.push_back({msSince(start), output.playedFrames()});
        if (until(readings.back()))
            break;
        QTest::qWait(5);
    }
    return readings;
}

// The spread of (wall time − played time) over readings taken while sound was flowing: a
// clock that tracks the wall clock keeps it small whatever the start-up latency was.
double trackingSpread(const std::vector<Reading>& readings, int rate, std::int64_t from, std::int64_t to)
{
    double lo = 1e9;
    double hi = -1e9;
    for (const Reading& r : readings) {
        if (r.frames <= from || r.frames >= to)
            continue;
        const double offset = r.ms - framesToMs(r.frames, rate);
        lo = std::min(lo, offset);
        hi = std::max(hi, offset);
    }
    return hi - lo;
}

bool neverDecreases(const std::vector<Reading>& readings)
{
    return std::adjacent_find(readings.begin(), readings.end(),
                              [](const Reading& a, const Reading& b) { return b.frames < a.frames; })
           == readings.end();
}

// The longest time the position stood still between two readings while it should have moved.
double longestStall(const std::vector<Reading>& readings, std::int64_t until)
{
    double longest = 0;
    std::size_t since = 0;
    for (std::size_t i = 1; i < readings.size(); ++i) {
        if (readings[i].frames != readings[since].frames) {
            since = i;
            continue;
        }
        if (readings[i].frames < until)
            longest = std::max(longest, readings[i].ms - readings[since].ms);
    }
    return longest;
}

std::unique_ptr<AudioOutput> realOutputOrNull(const AudioOutput::Format& format)
{
    if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
        return nullptr;
    auto output = AudioOutput::create(format, "test_audio_output");
    if (!output->isReal())
        return nullptr;
    return output;
}

}  // namespace

class TestAudioOutput : public QObject {
    Q_OBJECT

private slots:
    void ringKeepsOrderAcrossTheWrap_data();
    void ringKeepsOrderAcrossTheWrap();

    void nullPacesInRealTime();
    void nullFreezesWhilePausedAndResetsOnFlush();
    void nullDoesNotCountStarvation();
    void nullBoundsItsRing();

    void createWithoutServerFallsBackQuickly();

    void toneReachesTheServer_data();
    void toneReachesTheServer();
    void serverClockPausesAndFlushes();
    void serverStarvationDoesNotAdvance();
    void teardownWhileBusy_data();
    void teardownWhileBusy();
    void lostServerPlaysOnSilently();
    void stoppedServerDoesNotStopTheClock();
    void restartedServerIsUsedAtTheNextPlay();
    void callsDoNotWaitForAStoppedServer();
};

void TestAudioOutput::ringKeepsOrderAcrossTheWrap_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QList<int>>("steps");  // > 0 push that many frames, < 0 pop

    QTest::newRow("mono fill and drain") << 1 << 8 << QList<int>{8, -8};
    QTest::newRow("stereo wraps") << 2 << 5 << QList<int>{4, -3, 4, -5, 2, -2};
    QTest::newRow("over-full push is cut") << 2 << 4 << QList<int>{6, -6, 3, -1, 5, -9};
    QTest::newRow("six channels, odd steps") << 6 << 7 << QList<int>{3, -2, 5, -4, 6, -1, 2, -20};
}

void TestAudioOutput::ringKeepsOrderAcrossTheWrap()
{
    QFETCH(int, channels);
    QFETCH(int, capacity);
    QFETCH(QList<int>, steps);

    media::SampleRing ring(static_cast<std::size_t>(capacity), channels);
    float next = 0;      // value of the next frame pushed
    float expected = 0;  // value of the next frame popped
    std::size_t model = 0;
    for (int step : steps) {
        const auto frames = static_cast<std::size_t>(std::abs(step));
        std::vector<float> buffer(frames * static_cast<std::size_t>(channels), -1.0f);
        if (step > 0) {
            for (std::size_t i = 0; i < buffer.size(); ++i)
                buffer[i] = next + static_cast<float>(i / static_cast<std::size_t>(channels));
            const std::size_t pushed = ring.push(buffer.data(), frames);
            QCOMPARE(pushed, std::min(frames, static_cast<std::size_t>(capacity) - model));
            next += static_cast<float>(pushed);
            model += pushed;
        } else {
            const std::size_t popped = ring.pop(buffer.data(), frames);
            QCOMPARE(popped, std::min(frames, model));
            for (std::size_t i = 0; i < popped * static_cast<std::size_t>(channels); ++i)
                QCOMPARE(buffer[i], expected + static_cast<float>(i / static_cast<std::size_t>(channels)));
            expected += static_cast<float>(popped);
            model -= popped;
        }
        QCOMPARE(ring.sizeFrames(), model);
        QCOMPARE(ring.freeFrames(), static_cast<std::size_t>(capacity) - model);
    }
}

void TestAudioOutput::nullPacesInRealTime()
{
    const AudioOutput::Format format{8000, 2};
    auto output = AudioOutput::createNull(format);
    QVERIFY(!output->isReal());
    Feeder feeder(*output, tone(format, 1.5, 440, 0.5f));
    feeder.pump();
    QCOMPARE(output->playedFrames(), 0);

    const auto start = Clock::now();
    output->play();
    const auto readings = playAndRead(*output, feeder, start, 10000, [&](const Reading&) { return output->drained(); });
    QVERIFY(output->drained());
    QCOMPARE(output->playedFrames(), feeder.totalFrames());
    QVERIFY(neverDecreases(readings));
    // Playing 1.5 s took about 1.5 s: the position followed the clock, it did not jump to
    // the end.
    for (const Reading& r : readings) {
        if (r.frames < feeder.totalFrames())
            QVERIFY2(std::abs(r.ms - framesToMs(r.frames, format.sampleRate)) < 150,
                     qPrintable(QStringLiteral("at %1 ms played %2 ms").arg(r.ms).arg(framesToMs(r.frames, format.sampleRate))));
    }
    QVERIFY(readings.back().ms > 1400);
}

void TestAudioOutput::nullFreezesWhilePausedAndResetsOnFlush()
{
    const AudioOutput::Format format{44100, 2};
    auto output = AudioOutput::createNull(format);
    Feeder feeder(*output, tone(format, 0.4, 440, 0.5f));
    feeder.pump();
    QVERIFY(!output->drained());
    output->play();
    QTRY_VERIFY(output->playedFrames() > format.sampleRate / 10);
    output->pause();
    const std::int64_t held = output->playedFrames();
    QTest::qWait(200);
    QCOMPARE(output->playedFrames(), held);

    output->flush();
    QCOMPARE(output->playedFrames(), 0);
    QVERIFY(!output->drained());
    // Paused survives the flush: nothing moves until play().
    Feeder again(*output, tone(format, 0.2, 440, 0.5f));
    again.pump();
    QTest::qWait(100);
    QCOMPARE(output->playedFrames(), 0);
    output->play();
    QTRY_VERIFY(output->drained());
    QCOMPARE(output->playedFrames(), again.totalFrames());
}

void TestAudioOutput::nullDoesNotCountStarvation()
{
    const AudioOutput::Format format{44100, 1};
    auto output = AudioOutput::createNull(format);
    const std::vector<float> block(static_cast<std::size_t>(format.sampleRate / 10), 0.25f);
    QCOMPARE(output->write(block.data(), block.size()), block.size());
    output->play();
    QTRY_COMPARE(output->playedFrames(), static_cast<std::int64_t>(block.size()));
    // Starved for a while: the position waits at what was written ...
    QTest::qWait(300);
    QCOMPARE(output->playedFrames(), static_cast<std::int64_t>(block.size()));
    // ... and new samples start from there rather than being skipped over.
    const auto refill = Clock::now();
    QCOMPARE(output->write(block.data(), block.size()), block.size());
    const std::int64_t right = output->playedFrames();
    const double since = msSince(refill);
    QVERIFY2(framesToMs(right - static_cast<std::int64_t>(block.size()), format.sampleRate) <= since + 20,
             qPrintable(QStringLiteral("jumped %1 ms").arg(framesToMs(right - static_cast<std::int64_t>(block.size()), format.sampleRate))));
    QTRY_COMPARE(output->playedFrames(), static_cast<std::int64_t>(2 * block.size()));
}

void TestAudioOutput::nullBoundsItsRing()
{
    const AudioOutput::Format format{16000, 2};
    auto output = AudioOutput::createNull(format);
    const std::size_t room = output->writableFrames();
    QVERIFY(room > 0);
    const std::vector<float> lots((room + 1000) * 2, 0.1f);
    QCOMPARE(output->write(lots.data(), room + 1000), room);
    QCOMPARE(output->writableFrames(), std::size_t{0});
    QCOMPARE(output->write(lots.data(), 10), std::size_t{0});
    output->play();
    QTRY_VERIFY(output->writableFrames() > 0);
    output->flush();
    QCOMPARE(output->writableFrames(), room);
}

void TestAudioOutput::createWithoutServerFallsBackQuickly()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    EnvOverride server("PULSE_SERVER", "unix:" + dir.filePath(QStringLiteral("no-such-socket")).toUtf8());
    const AudioOutput::Format format{22050, 2};
    QElapsedTimer timer;
    timer.start();
    auto output = AudioOutput::create(format, "no server");
    // Opening a device must not hang on a missing server (a generous bound, not a speed goal).
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!output->isReal());
    QCOMPARE(output->format().sampleRate, format.sampleRate);
    QCOMPARE(output->format().channels, format.channels);

    Feeder feeder(*output, tone(format, 0.6, 440, 0.5f));
    feeder.pump();
    const auto start = Clock::now();
    output->play();
    const auto readings = playAndRead(*output, feeder, start, 5000,
                                      [&](const Reading& r) { return r.ms > 300; });
    const Reading& last = readings.back();
    QVERIFY2(std::abs(last.ms - framesToMs(last.frames, format.sampleRate)) < 150,
             qPrintable(QStringLiteral("at %1 ms played %2 ms").arg(last.ms).arg(framesToMs(last.frames, format.sampleRate))));
}

void TestAudioOutput::toneReachesTheServer_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::newRow("44.1 kHz stereo") << 44100 << 2;
    QTest::newRow("48 kHz mono") << 48000 << 1;
    QTest::newRow("22.05 kHz 6 channels") << 22050 << 6;
}

void TestAudioOutput::toneReachesTheServer()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    const AudioOutput::Format format{rate, channels};
    auto output = realOutputOrNull(format);
    if (!output)
        QSKIP("no sound server (PULSE_SERVER unset or not answering)");

    testsound::SinkMonitor recorder;
    QVERIFY(recorder.start());

    Feeder feeder(*output, tone(format, 1.0, 440, 0.5f));
    feeder.pump();
    const auto start = Clock::now();
    output->play();
    const auto readings =
        playAndRead(*output, feeder, start, 10000, [&](const Reading&) { return output->drained(); });
    QVERIFY(output->isReal());
    QVERIFY(output->drained());
    QCOMPARE(output->playedFrames(), feeder.totalFrames());
    QVERIFY(neverDecreases(readings));
    const double spread = trackingSpread(readings, rate, rate / 10, feeder.totalFrames() - rate / 10);
    QVERIFY2(spread < 150, qPrintable(QStringLiteral("clock wandered by %1 ms").arg(spread)));

    // Let the last buffers reach the monitor before stopping the recording.
    QTest::qWait(300);
    recorder.stop();
    const auto found = findTone(recorder.firstChannel(), testsound::SinkMonitor::kRate);
    QVERIFY2(found, "no tone on the sink's monitor");
    // Every sample arrived once: a dropout from an overloaded machine may split the tone, but
    // what is heard adds up to the second that was written.
    QVERIFY2(std::abs(found->audibleSeconds - 1.0) < 0.06, qPrintable(QString::number(found->audibleSeconds)));
    // Within 3 %: a stream played at a wrong one of the usual rates is off by 8.8 % or more,
    // while PipeWire's resampler on a loaded machine has been seen 1.7 % off (6 channels at
    // 22.05 kHz).
    QVERIFY2(std::abs(found->hz - 440) < 440 * 0.03, qPrintable(QString::number(found->hz)));
    QVERIFY2(found->peak > 8000 && found->peak < 24000, qPrintable(QString::number(found->peak)));
    qInfo("recorded %.3f s at %.1f Hz, peak %d, %d dropouts (%.1f ms); clock spread %.1f ms", found->seconds,
          found->hz, found->peak, found->dropouts, found->dropoutSeconds * 1000, spread);
}

void TestAudioOutput::serverClockPausesAndFlushes()
{
    const AudioOutput::Format format{44100, 2};
    auto output = realOutputOrNull(format);
    if (!output)
        QSKIP("no sound server (PULSE_SERVER unset or not answering)");

    Feeder feeder(*output, tone(format, 3.0, 440, 0.3f));
    feeder.pump();
    auto start = Clock::now();
    output->play();
    auto readings = playAndRead(*output, feeder, start, 10000,
                                [&](const Reading& r) { return r.frames > format.sampleRate / 2; });
    QVERIFY(readings.back().frames > format.sampleRate / 2);

    output->pause();
    // The cork reaches the server asynchronously; once it has, nothing moves.
    QTest::qWait(100);
    const std::int64_t held = output->playedFrames();
    QTest::qWait(300);
    QCOMPARE(output->playedFrames(), held);
    QVERIFY(!output->drained());

    output->play();
    auto resumed = playAndRead(*output, feeder, Clock::now(), 10000,
                               [&](const Reading& r) { return r.frames > held + format.sampleRate / 2; });
    QVERIFY(resumed.back().frames > held + format.sampleRate / 2);
    QVERIFY(neverDecreases(resumed));

    output->flush();
    QCOMPARE(output->playedFrames(), 0);
    QVERIFY(!output->drained());
    Feeder second(*output, tone(format, 1.0, 660, 0.3f));
    start = Clock::now();
    readings = playAndRead(*output, second, start, 10000, [&](const Reading&) { return output->drained(); });
    QVERIFY(output->drained());
    QCOMPARE(output->playedFrames(), second.totalFrames());
    QVERIFY(neverDecreases(readings));
    const double spread = trackingSpread(readings, format.sampleRate, format.sampleRate / 10, second.totalFrames() - format.sampleRate / 10);
    QVERIFY2(spread < 150, qPrintable(QStringLiteral("clock wandered by %1 ms after the flush").arg(spread)));
}

void TestAudioOutput::serverStarvationDoesNotAdvance()
{
    const AudioOutput::Format format{44100, 2};
    auto output = realOutputOrNull(format);
    if (!output)
        QSKIP("no sound server (PULSE_SERVER unset or not answering)");

    const std::vector<float> block = tone(format, 0.1, 440, 0.3f);
    const auto blockFrames = static_cast<std::int64_t>(block.size()) / format.channels;
    QCOMPARE(output->write(block.data(), static_cast<std::size_t>(blockFrames)), static_cast<std::size_t>(blockFrames));
    output->play();
    QTRY_COMPARE_WITH_TIMEOUT(output->playedFrames(), blockFrames, 10000);
    // The ring ran dry; the server is kept fed with silence, which is not counted.
    QTest::qWait(300);
    QCOMPARE(output->playedFrames(), blockFrames);
    QVERIFY(output->isReal());

    Feeder feeder(*output, tone(format, 0.5, 440, 0.3f));
    const auto refill = Clock::now();
    const auto readings = playAndRead(*output, feeder, refill, 10000, [&](const Reading&) { return output->drained(); });
    QVERIFY(output->drained());
    QCOMPARE(output->playedFrames(), blockFrames + feeder.totalFrames());
    QVERIFY(neverDecreases(readings));
    // The new samples are heard after the silence already queued, never skipped over.
    for (const Reading& r : readings) {
        const double ahead = framesToMs(r.frames - blockFrames, format.sampleRate) - r.ms;
        QVERIFY2(ahead < 20, qPrintable(QStringLiteral("ran %1 ms ahead of the refill").arg(ahead)));
    }
}

void TestAudioOutput::teardownWhileBusy_data()
{
    QTest::addColumn<int>("lifeMs");
    QTest::newRow("at once") << 0;
    QTest::newRow("while starting") << 3;
    QTest::newRow("while playing") << 40;
    QTest::newRow("after a timing report") << 150;
}

void TestAudioOutput::teardownWhileBusy()
{
    QFETCH(int, lifeMs);
    const AudioOutput::Format format{48000, 2};
    auto output = realOutputOrNull(format);
    if (!output)
        QSKIP("no sound server (PULSE_SERVER unset or not answering)");

    // A media thread filling the ring and a reader of the clock, both running until the
    // moment the output is destroyed.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const std::vector<float> block = tone(format, 0.01, 440, 0.2f);
        while (!stop.load())
            output->write(block.data(), block.size() / 2);
    });
    std::atomic<bool> wentBack{false};
    std::atomic<std::int64_t> lastRead{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const std::int64_t now = output->playedFrames();
            if (now < lastRead.load())
                wentBack.store(true);
            lastRead.store(now);
        }
    });
    output->play();
    const auto start = Clock::now();
    while (msSince(start) < lifeMs)
        std::this_thread::yield();
    stop.store(true);
    writer.join();
    reader.join();
    QVERIFY(!wentBack.load());
    QVERIFY(output->playedFrames() >= lastRead.load());
    // Destroying it now, with the server's thread possibly inside a callback, must be clean
    // (the sanitizer build checks for use after free and leaks).
    output.reset();
}

// Starts a private server and a real output on it; null when either cannot be had here.
std::unique_ptr<AudioOutput> outputOn(PrivateSoundServer& server, const AudioOutput::Format& format)
{
    if (!server.start())
        return nullptr;
    const auto clients = server.pointClientsHere();
    auto output = AudioOutput::create(format, "private");
    if (!output->isReal())
        return nullptr;
    return output;
}

void TestAudioOutput::lostServerPlaysOnSilently()
{
    PrivateSoundServer server;
    const AudioOutput::Format format{44100, 2};
    auto output = outputOn(server, format);
    REQUIRE_PRIVATE_SOUND_SERVER(output);

    Feeder feeder(*output, tone(format, 4.0, 440, 0.3f));
    feeder.pump();
    const auto start = Clock::now();
    output->play();
    // An idle null sink may take a second or two to wake up.
    auto readings = playAndRead(*output, feeder, start, 10000,
                                [&](const Reading& r) { return r.frames > format.sampleRate / 2; });
    QVERIFY(readings.back().frames > format.sampleRate / 2);

    server.kill();
    const std::int64_t atKill = output->playedFrames();
    const double killedAt = msSince(start);
    const auto after = playAndRead(*output, feeder, start, 20000,
                                   [&](const Reading& r) { return r.ms > killedAt + 1000; });
    QVERIFY(!output->isReal());
    QVERIFY(neverDecreases(after));
    QVERIFY(after.front().frames >= atKill);
    QVERIFY(after.back().frames > atKill + format.sampleRate / 2);
    const double stall = longestStall(after, feeder.totalFrames());
    QVERIFY2(stall <= 100, qPrintable(QStringLiteral("the clock stood still for %1 ms").arg(stall)));
    qInfo("longest stall after the server died: %.1f ms", stall);
    // No jump either: the position never runs ahead of the wall clock by more than a beat.
    for (std::size_t i = 1; i < after.size(); ++i) {
        const double advanced = framesToMs(after[i].frames - after[i - 1].frames, format.sampleRate);
        QVERIFY2(advanced <= after[i].ms - after[i - 1].ms + 100,
                 qPrintable(QStringLiteral("jumped %1 ms in %2 ms").arg(advanced).arg(after[i].ms - after[i - 1].ms)));
    }
    // What was queued when the server went away, and everything after, still plays out.
    const auto rest = playAndRead(*output, feeder, start, 30000, [&](const Reading&) { return output->drained(); });
    QVERIFY(output->drained());
    QCOMPARE(output->playedFrames(), feeder.totalFrames());
    QVERIFY(longestStall(rest, feeder.totalFrames()) <= 100);
}

void TestAudioOutput::stoppedServerDoesNotStopTheClock()
{
    PrivateSoundServer server;
    const AudioOutput::Format format{44100, 2};
    auto output = outputOn(server, format);
    REQUIRE_PRIVATE_SOUND_SERVER(output);

    Feeder feeder(*output, tone(format, 4.0, 440, 0.3f));
    feeder.pump();
    const auto start = Clock::now();
    output->play();
    auto readings = playAndRead(*output, feeder, start, 10000,
                                [&](const Reading& r) { return r.frames > format.sampleRate / 2; });
    QVERIFY(readings.back().frames > format.sampleRate / 2);

    // Stopped for 1.5 s: the position goes on by the wall clock, with no long stand-still and
    // no jump; nothing here may wait for the stopped server.
    server.signal(SIGSTOP);
    const double stoppedAt = msSince(start);
    const auto during = playAndRead(*output, feeder, start, 20000,
                                    [&](const Reading& r) { return r.ms > stoppedAt + 1500; });
    server.signal(SIGCONT);
    QVERIFY(neverDecreases(during));
    const double stall = longestStall(during, feeder.totalFrames());
    qInfo("longest stall while the server was stopped: %.1f ms", stall);
    QVERIFY2(stall <= 500, qPrintable(QStringLiteral("the clock stood still for %1 ms").arg(stall)));
    QVERIFY2(during.back().frames - during.front().frames > format.sampleRate,
             qPrintable(QStringLiteral("advanced %1 ms in 1.5 s")
                            .arg(framesToMs(during.back().frames - during.front().frames, format.sampleRate))));
    for (std::size_t i = 1; i < during.size(); ++i) {
        const double advanced = framesToMs(during[i].frames - during[i - 1].frames, format.sampleRate);
        QVERIFY2(advanced <= during[i].ms - during[i - 1].ms + 100,
                 qPrintable(QStringLiteral("jumped %1 ms in %2 ms").arg(advanced).arg(during[i].ms - during[i - 1].ms)));
    }

    // Continued: the sound goes back to the server, and the whole tone still takes its time.
    const auto clients = server.pointClientsHere();
    testsound::SinkMonitor recorder(QStringLiteral("private.monitor"));
    QVERIFY(recorder.start());
    QTRY_VERIFY_WITH_TIMEOUT(output->isReal(), 5000);
    const auto rest = playAndRead(*output, feeder, start, 30000, [&](const Reading&) { return output->drained(); });
    QVERIFY(output->drained());
    QCOMPARE(output->playedFrames(), feeder.totalFrames());
    // From the stop to the end took about as long as the sound left then (a generous bound).
    const double left = framesToMs(feeder.totalFrames() - during.front().frames, format.sampleRate);
    QVERIFY2(rest.back().ms - stoppedAt < left + 1000,
             qPrintable(QStringLiteral("the last %1 ms of sound took %2 ms").arg(left).arg(rest.back().ms - stoppedAt)));
    recorder.stop();
    const auto found = findTone(recorder.firstChannel(), testsound::SinkMonitor::kRate);
    QVERIFY2(found, "no sound reached the server after it was continued");
    QVERIFY2(std::abs(found->hz - 440) < 10, qPrintable(QString::number(found->hz)));
}

void TestAudioOutput::restartedServerIsUsedAtTheNextPlay()
{
    PrivateSoundServer server;
    const AudioOutput::Format format{44100, 2};
    auto output = outputOn(server, format);
    REQUIRE_PRIVATE_SOUND_SERVER(output);

    Feeder first(*output, tone(format, 3.0, 440, 0.3f));
    first.pump();
    const auto start = Clock::now();
    output->play();
    const auto before = playAndRead(*output, first, start, 10000,
                                    [&](const Reading& r) { return r.frames > format.sampleRate / 2; });
    QVERIFY(before.back().frames > format.sampleRate / 2);
    server.kill();
    QTRY_VERIFY_WITH_TIMEOUT(!output->isReal(), 5000);
    QVERIFY(server.start());

    // As a device does for going back and playing again: pause, flush, refill, play.
    output->pause();
    output->flush();
    Feeder second(*output, tone(format, 1.0, 660, 0.3f));
    second.pump();
    const auto clients = server.pointClientsHere();
    testsound::SinkMonitor recorder(QStringLiteral("private.monitor"));
    QVERIFY(recorder.start());
    const auto replay = Clock::now();
    output->play();
    // Looking for the server must not hold up the caller.
    QVERIFY2(msSince(replay) < 250, qPrintable(QStringLiteral("play() took %1 ms").arg(msSince(replay))));
    const auto readings = playAndRead(*output, second, replay, 10000, [&](const Reading&) { return output->drained(); });
    QVERIFY(output->drained());
    QCOMPARE(output->playedFrames(), second.totalFrames());
    QVERIFY(neverDecreases(readings));
    QVERIFY(output->isReal());
    QTest::qWait(300);  // the tail of the tone through the server
    recorder.stop();
    const auto found = findTone(recorder.firstChannel(), testsound::SinkMonitor::kRate);
    QVERIFY2(found, "the restarted server got no sound");
    QVERIFY2(std::abs(found->hz - 660) < 10, qPrintable(QString::number(found->hz)));
    QVERIFY2(found->audibleSeconds > 0.8, qPrintable(QString::number(found->audibleSeconds)));
}

void TestAudioOutput::callsDoNotWaitForAStoppedServer()
{
    PrivateSoundServer server;
    const AudioOutput::Format format{48000, 2};
    auto output = outputOn(server, format);
    REQUIRE_PRIVATE_SOUND_SERVER(output);
    Feeder feeder(*output, tone(format, 2.0, 440, 0.3f));
    feeder.pump();
    output->play();
    QTRY_VERIFY_WITH_TIMEOUT(output->playedFrames() > format.sampleRate / 10, 10000);

    server.signal(SIGSTOP);
    // Every call a device makes, and the teardown, while the server cannot answer; a generous
    // bound for "does not wait for it".
    QElapsedTimer timer;
    timer.start();
    const auto start = Clock::now();
    playAndRead(*output, feeder, start, 10000, [](const Reading& r) { return r.ms > 500; });
    output->pause();
    output->flush();
    feeder.pump();
    output->play();
    output->setEndOfStream();
    output->drained();
    output.reset();
    const qint64 took = timer.elapsed();
    server.signal(SIGCONT);
    QVERIFY2(took < 2500, qPrintable(QStringLiteral("took %1 ms").arg(took)));
}

QTEST_GUILESS_MAIN(TestAudioOutput)
#include "test_audio_output.moc"
