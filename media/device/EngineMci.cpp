#include "device/EngineMci.h"

#include "ffmpeg/FfmpegLog.h"
#include "device/MciDevice.h"
#include "MediaLog.h"
#include "worker/MemoryRelease.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace media {

namespace {

// A media thread that has not opened the file by then is let go at once, so a refused open
// stays within the layer's ten seconds.
constexpr auto kOpenLimit = std::chrono::milliseconds(9500);

// One debug line per command and its answer. Status and capability queries are left out:
// the transport bar asks them many times a second, and they change nothing.
MCIERROR traced(MCIERROR result, MCIDEVICEID id, const char* command, std::uint32_t flags,
                const QString& detail = {})
{
    qCDebug(lcMedia, "device %u: %s%s flags 0x%x -> %u", unsigned(id), command, qUtf8Printable(detail), flags,
            unsigned(result));
    return result;
}

enum class Wanted { Any, Video, Sound, Unknown };

Wanted wantedType(const std::string& name)
{
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower == "avivideo" || lower == "digitalvideo" || lower == "mpegvideo")
        return Wanted::Video;
    if (lower == "waveaudio")
        return Wanted::Sound;
    return Wanted::Unknown;
}

EngineMci* theLayer = nullptr;

void stopAllDevices()
{
    if (theLayer)
        theLayer->closeAll();
}

// A process ended by exit() skips the application's end, and with it the post routine (Qt
// ends the process so when its X connection is lost). Devices belong to the GUI thread: an
// exit() from another thread leaves them to the operating system.
void stopAllDevicesAtExit()
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread())
        return;
    stopAllDevices();
}

}  // namespace

EngineMci::EngineMci()
{
    routeFfmpegLog();
}

EngineMci& EngineMci::instance()
{
    if (!theLayer) {
        // Never destroyed: devices own windows and threads that must go before the
        // application object, which the post routine sees to; at exit() they go before the
        // static objects their media threads may still use.
        theLayer = new EngineMci;
        qAddPostRoutine(&stopAllDevices);
        std::atexit(&stopAllDevicesAtExit);
    }
    return *theLayer;
}

void EngineMci::closeAll()
{
    devices_.clear();
}

MCIDEVICEID EngineMci::freeId()
{
    for (int tries = 0; tries < 65535; ++tries) {
        const MCIDEVICEID id = nextId_;
        nextId_ = nextId_ == 65535 ? 1 : MCIDEVICEID(nextId_ + 1);
        if (!devices_.count(id))
            return id;
    }
    return 0;
}

MciDevice* EngineMci::device(MCIDEVICEID id) const
{
    const auto it = devices_.find(id);
    return it == devices_.end() ? nullptr : it->second.get();
}

MCIERROR EngineMci::open(std::uint32_t flags, const MciOpenParams& params, QObject* callback, MCIDEVICEID* device)
{
    const MCIERROR result = openDevice(flags, params, callback, device);
    traced(result, result == MCIERR_NO_ERROR && device ? *device : 0, "open", flags,
           QStringLiteral(" %1").arg(QString::fromStdString(params.element)));
    return result;
}

MCIERROR EngineMci::openDevice(std::uint32_t flags, const MciOpenParams& params, QObject* callback,
                               MCIDEVICEID* device)
{
    Wanted wanted = Wanted::Any;
    if (flags & MCI_OPEN_TYPE) {
        wanted = wantedType(params.deviceType);
        if (wanted == Wanted::Unknown)
            return MCIERR_UNKNOWN_DEVICE_TYPE;
    }
    if (!(flags & MCI_OPEN_ELEMENT) || params.element.empty())
        return MCIERR_NO_ELEMENT;
    const MCIDEVICEID id = freeId();
    if (id == 0)
        return MCIERR_DEVICE_FAILED;

    auto opened = std::make_unique<MciDevice>(id, params.element, soundEnabled_);
    // The notices' receiver is the control that opens the device: its window is where the
    // user looks, so the video window opens beside it.
    const MediaError error = opened->openWait(kOpenLimit, qobject_cast<const QWidget*>(callback));
    if (error) {
        opened.reset();
        releaseFreedMemory();
        return texts_.record(error);
    }
    if ((wanted == Wanted::Video && !opened->info().hasVideo) || (wanted == Wanted::Sound && opened->info().hasVideo))
        return MCIERR_UNKNOWN_DEVICE_TYPE;
    qCInfo(lcMedia).noquote() << describeOpen(params.element, opened->info().hasVideo ? "avivideo" : "waveaudio",
                                              opened->info(), soundEnabled_);
    MciDevice* raw = opened.get();
    devices_[id] = std::move(opened);
    if (device)
        *device = id;
    raw->acknowledge(flags, callback);
    return MCIERR_NO_ERROR;
}

MCIERROR EngineMci::close(MCIDEVICEID id, std::uint32_t flags, QObject* callback)
{
    const auto it = devices_.find(id);
    if (it == devices_.end())
        return traced(MCIERR_INVALID_DEVICE_ID, id, "close", flags);
    std::unique_ptr<MciDevice> closing = std::move(it->second);
    devices_.erase(it);
    closing->close(flags, callback);
    closing.reset();
    releaseFreedMemory();
    return traced(MCIERR_NO_ERROR, id, "close", flags);
}

MCIERROR EngineMci::play(MCIDEVICEID id, std::uint32_t flags, QObject* callback, std::uint32_t from, std::uint32_t to)
{
    MciDevice* d = device(id);
    return traced(d ? d->play(flags, callback, from, to) : MCIERR_INVALID_DEVICE_ID, id, "play", flags,
                  QStringLiteral(" from %1 to %2").arg(from).arg(to));
}

MCIERROR EngineMci::record(MCIDEVICEID id, std::uint32_t flags, QObject*, std::uint32_t, std::uint32_t)
{
    return traced(device(id) ? MCIERR_CANNOT_RECORD : MCIERR_INVALID_DEVICE_ID, id, "record", flags);
}

MCIERROR EngineMci::stop(MCIDEVICEID id, std::uint32_t flags, QObject* callback)
{
    MciDevice* d = device(id);
    return traced(d ? d->stop(flags, callback) : MCIERR_INVALID_DEVICE_ID, id, "stop", flags);
}

MCIERROR EngineMci::pause(MCIDEVICEID id, std::uint32_t flags, QObject* callback)
{
    MciDevice* d = device(id);
    return traced(d ? d->pause(flags, callback) : MCIERR_INVALID_DEVICE_ID, id, "pause", flags);
}

MCIERROR EngineMci::resume(MCIDEVICEID id, std::uint32_t flags, QObject* callback)
{
    MciDevice* d = device(id);
    return traced(d ? d->resume(flags, callback) : MCIERR_INVALID_DEVICE_ID, id, "resume", flags);
}

MCIERROR EngineMci::seek(MCIDEVICEID id, std::uint32_t flags, QObject* callback, std::uint32_t to)
{
    MciDevice* d = device(id);
    return traced(d ? d->seek(flags, callback, to) : MCIERR_INVALID_DEVICE_ID, id, "seek", flags,
                  QStringLiteral(" to %1").arg(to));
}

MCIERROR EngineMci::step(MCIDEVICEID id, std::uint32_t flags, QObject* callback, std::uint32_t frames)
{
    MciDevice* d = device(id);
    return traced(d ? d->step(flags, callback, frames) : MCIERR_INVALID_DEVICE_ID, id, "step", flags,
                  QStringLiteral(" by %1").arg(frames));
}

MCIERROR EngineMci::set(MCIDEVICEID id, std::uint32_t flags, QObject* callback, std::uint32_t timeFormat)
{
    return traced(setItem(id, flags, callback, timeFormat), id, "set", flags,
                  QStringLiteral(" time format %1").arg(timeFormat));
}

MCIERROR EngineMci::setItem(MCIDEVICEID id, std::uint32_t flags, QObject* callback, std::uint32_t timeFormat)
{
    MciDevice* d = device(id);
    if (!d)
        return MCIERR_INVALID_DEVICE_ID;
    if (flags & MCI_SET_DOOR_OPEN)
        return MCIERR_CANNOT_EJECT;
    if (flags & MCI_SET_TIME_FORMAT)
        return d->setTimeFormat(flags, callback, timeFormat);
    return MCIERR_UNSUPPORTED_FUNCTION;
}

MCIERROR EngineMci::status(MCIDEVICEID id, std::uint32_t flags, std::uint32_t item, std::uint32_t track,
                           std::uint32_t* value)
{
    MciDevice* d = device(id);
    if (!d)
        return MCIERR_INVALID_DEVICE_ID;
    if (!value)
        return MCIERR_UNSUPPORTED_FUNCTION;
    return d->status(flags, item, track, value);
}

MCIERROR EngineMci::getDevCaps(MCIDEVICEID id, std::uint32_t, std::uint32_t item, std::uint32_t* value)
{
    MciDevice* d = device(id);
    if (!d)
        return MCIERR_INVALID_DEVICE_ID;
    if (!value)
        return MCIERR_UNSUPPORTED_FUNCTION;
    return d->capability(item, value);
}

std::optional<std::string> EngineMci::errorText(MCIERROR code) const { return texts_.text(code); }

}  // namespace media
