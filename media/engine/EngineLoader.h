// The player's way to its engine: the library that holds the devices and everything under them
// (FFmpeg, PulseAudio), loaded on a thread of its own when prepareEngine() asks, and a layer
// that stands in for it meanwhile. Before the engine is there no device can exist, so every command
// but open is answered at once as the engine answers it for an unknown device; open, and the
// text of an error, wait for the load. An engine that cannot be loaded refuses every open with
// a Danish text that says why, and the program goes on.
//
// Threads: GUI thread only. The loading thread touches nothing but the dynamic loader; the
// engine's layer is made on the GUI thread, at the first call that needs it.
// Ownership: the library stays loaded until the process ends (its devices' windows, threads
// and exit routines live in it).
#pragma once

#include "MciLayer.h"

#include <future>
#include <string>

namespace media {

class EngineLoader final : public MciLayer {
public:
    // `path` names the engine library to load.
    explicit EngineLoader(std::string path);
    ~EngineLoader() override;

    // The player's loader, for the engine installed beside its binary.
    static EngineLoader& instance();

    // Starts the load on its thread; later calls do nothing.
    void startLoading();
    bool engineReady() const { return engine_ != nullptr; }

    MCIERROR open(std::uint32_t flags, const MciOpenParams& params, QObject* callback, MCIDEVICEID* device) override;
    MCIERROR close(MCIDEVICEID device, std::uint32_t flags, QObject* callback) override;
    MCIERROR play(MCIDEVICEID device, std::uint32_t flags, QObject* callback, std::uint32_t from,
                  std::uint32_t to) override;
    MCIERROR record(MCIDEVICEID device, std::uint32_t flags, QObject* callback, std::uint32_t from,
                    std::uint32_t to) override;
    MCIERROR stop(MCIDEVICEID device, std::uint32_t flags, QObject* callback) override;
    MCIERROR pause(MCIDEVICEID device, std::uint32_t flags, QObject* callback) override;
    MCIERROR resume(MCIDEVICEID device, std::uint32_t flags, QObject* callback) override;
    MCIERROR seek(MCIDEVICEID device, std::uint32_t flags, QObject* callback, std::uint32_t to) override;
    MCIERROR step(MCIDEVICEID device, std::uint32_t flags, QObject* callback, std::uint32_t frames) override;
    MCIERROR set(MCIDEVICEID device, std::uint32_t flags, QObject* callback, std::uint32_t timeFormat) override;
    MCIERROR status(MCIDEVICEID device, std::uint32_t flags, std::uint32_t item, std::uint32_t track,
                    std::uint32_t* value) override;
    MCIERROR getDevCaps(MCIDEVICEID device, std::uint32_t flags, std::uint32_t item, std::uint32_t* value) override;
    std::optional<std::string> errorText(MCIERROR code) const override;

    struct Loaded {
        MciLayer* (*entry)() = nullptr;
        std::string failure;  // why there is no entry
    };

private:
    // Starts the load unless it has started or ended; const for errorText().
    void beginLoad() const;
    // Waits for the load; nullptr when it failed.
    MciLayer* engine() const;
    // The engine once loaded, else nullptr: a device can only be one the engine opened.
    MciLayer* ready() const { return engine_; }

    std::string path_;
    mutable std::future<Loaded> pending_;
    mutable MciLayer* engine_ = nullptr;
    mutable std::string failure_;
};

}  // namespace media
