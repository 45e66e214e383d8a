#include "engine/EngineLoader.h"

#include "engine/EngineLayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <dlfcn.h>
#include <malloc.h>

#include <system_error>

// The same category as the engine's own lines, so one rule shows the load with the opens.
Q_LOGGING_CATEGORY(lcEngineLoad, "video.media", QtWarningMsg)

namespace media {

namespace {

constexpr const char* kEntryName = "video_engine_layer";

// The engine's rule of one heap for the process (MemoryRelease.h) holds only when it is set
// before a second thread first allocates; the engine's own setting comes with the library,
// after Qt's threads have started, so the program sets it when it starts.
const int oneHeap = mallopt(M_ARENA_MAX, 1);

EngineLoader::Loaded load(const std::string& path)
{
    QElapsedTimer timer;
    timer.start();
    // RTLD_NOW: every relocation of FFmpeg's and PulseAudio's libraries is done here, on this
    // thread, not later on the GUI thread at a first call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        return {nullptr, reason ? reason : path};
    }
    void* symbol = dlsym(handle, kEntryName);
    if (!symbol)
        return {nullptr, path + ": " + kEntryName + " is missing"};
    qCDebug(lcEngineLoad, "engine %s loaded in %lld ms", path.c_str(), static_cast<long long>(timer.elapsed()));
    return {reinterpret_cast<MciLayer* (*)()>(symbol), {}};
}

}  // namespace

EngineLoader::EngineLoader(std::string path) : path_(std::move(path)) {}

EngineLoader::~EngineLoader()
{
    if (pending_.valid())
        pending_.wait();
}

EngineLoader& EngineLoader::instance()
{
    // Never destroyed: the engine's devices may outlive every static object of the program.
    static EngineLoader* loader = [] {
        const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                             QStringLiteral("/" VIDEO_ENGINE_RELATIVE_PATH));
        return new EngineLoader(path.toStdString());
    }();
    return *loader;
}

void EngineLoader::startLoading() { beginLoad(); }

void EngineLoader::beginLoad() const
{
    if (pending_.valid() || engine_ || !failure_.empty())
        return;
    try {
        pending_ = std::async(std::launch::async, [path = path_] { return load(path); });
    } catch (const std::system_error&) {
        // No thread to be had: the load happens when the engine is first needed, on this one.
        pending_ = std::async(std::launch::deferred, [path = path_] { return load(path); });
    }
}

MciLayer* EngineLoader::engine() const
{
    if (engine_ || !failure_.empty())
        return engine_;
    beginLoad();
    Loaded loaded = pending_.get();
    if (loaded.entry) {
        engine_ = loaded.entry();
    } else {
        failure_ = loaded.failure;
        qCWarning(lcEngineLoad, "the playing engine could not be loaded: %s", failure_.c_str());
    }
    return engine_;
}

MCIERROR EngineLoader::open(std::uint32_t flags, const MciOpenParams& params, QObject* callback, MCIDEVICEID* device)
{
    MciLayer* layer = engine();
    return layer ? layer->open(flags, params, callback, device) : MCIERR_DEVICE_FAILED;
}

MCIERROR EngineLoader::close(MCIDEVICEID device, std::uint32_t flags, QObject* callback)
{
    return ready() ? ready()->close(device, flags, callback) : MCIERR_INVALID_DEVICE_ID;
}

MCIERROR EngineLoader::play(MCIDEVICEID device, std::uint32_t flags, QObject* callback, std::uint32_t from,
                            std::uint32_t to)
{
    return ready() ? ready()->play(device, flags, callback, from, to) : MCIERR_INVALID_DEVICE_ID;
}

MCIERROR EngineLoader::record(MCIDEVICEID device, std::uint32_t flags, QObject* callback, std::uint32_t from,
                              std::uint32_t to)
{
    return ready() ? ready()->record(device, flags, callback, from, to) : MCIERR_INVALID_DEVICE_ID;
}

MCIERROR EngineLoader::stop(MCIDEVICEID device, std::uint32_t flags, QObject* callback)
{
    return ready() ? ready()->stop(device, flags, callback) : MCIERR_INVALID_DEVICE_ID;
}

MCIERROR EngineLoader::pause(MCIDEVICEID device, std::uint32_t flags, QObject* callback)
{
    return ready() ? ready()->pause(device, flags, callback) : MCIERR_INVALID_DEVICE_ID;
}

MCIERROR EngineLoader::resume(MCIDEVICEID device, std::uint32_t flags, QObject* callback)
{
    return ready() ? ready()->resume(device, flags, callback) : MCIERR_INVALID_DEVICE_ID;
}

MCIERROR EngineLoader::seek(MCIDEVICEID device, std::uint32_t flags, QObject* callback, std::uint32_t to)
{
    return ready() ? ready()->seek(device, flags, callback, to) : MCIERR_INVALID_DEVICE_ID;
}

MCIERROR EngineLoader::step(MCIDEVICEID device, std::uint32_t flags, QObject* callback, std::uint32_t frames)
{
    return ready() ? ready()->step(device, flags, callback, frames) : MCIERR_INVALID_DEVICE_ID;
}

MCIERROR EngineLoader::set(MCIDEVICEID device, std::uint32_t flags, QObject* callback, std::uint32_t timeFormat)
{
    return ready() ? ready()->set(device, flags, callback, timeFormat) : MCIERR_INVALID_DEVICE_ID;
}

MCIERROR EngineLoader::status(MCIDEVICEID device, std::uint32_t flags, std::uint32_t item, std::uint32_t track,
                              std::uint32_t* value)
{
    return ready() ? ready()->status(device, flags, item, track, value) : MCIERR_INVALID_DEVICE_ID;
}

MCIERROR EngineLoader::getDevCaps(MCIDEVICEID device, std::uint32_t flags, std::uint32_t item, std::uint32_t* value)
{
    return ready() ? ready()->getDevCaps(device, flags, item, value) : MCIERR_INVALID_DEVICE_ID;
}

std::optional<std::string> EngineLoader::errorText(MCIERROR code) const
{
    if (MciLayer* layer = engine())
        return layer->errorText(code);
    if (code == MCIERR_DEVICE_FAILED)
        return "Programmets afspilningsdel kunne ikke indlæses (" + failure_ + ")";
    return std::nullopt;
}

MciLayer& engineLayer() { return EngineLoader::instance(); }

void prepareEngine() { EngineLoader::instance().startLoading(); }

}  // namespace media
