// The real media layer: a table of open devices by 16-bit identifier, each an MciDevice
// over its own media thread, and the Danish texts of the error codes.
//
// Threads: GUI thread only. Created lazily by mci() on first use; at application exit a
// post routine stops every device's media thread, and so does an exit handler when the
// process ends by exit() without ending the application (a lost X connection).
#pragma once

#include "device/ErrorCodeTable.h"
#include "MciLayer.h"

#include <map>
#include <memory>

namespace media {

class MciDevice;

class EngineMci final : public MciLayer {
public:
    static EngineMci& instance();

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

    MciDevice* device(MCIDEVICEID id) const;
    // Devices opened from now on play no sound (untimed runs, silent tests).
    void setSoundEnabled(bool on) { soundEnabled_ = on; }
    void closeAll();

private:
    EngineMci();
    MCIDEVICEID freeId();
    MCIERROR openDevice(std::uint32_t flags, const MciOpenParams& params, QObject* callback, MCIDEVICEID* device);
    MCIERROR setItem(MCIDEVICEID id, std::uint32_t flags, QObject* callback, std::uint32_t timeFormat);

    std::map<MCIDEVICEID, std::unique_ptr<MciDevice>> devices_;
    ErrorCodeTable texts_;
    MCIDEVICEID nextId_ = 1;
    bool soundEnabled_ = true;
};

}  // namespace media
