// Shared helpers of the engine tests: a receiver that records notices, status shortcuts on
// the real layer, and reading the frame number off the picture a device shows.
#pragma once

#include "AviMaker.h"
#include "DeviceProbe.h"
#include "FfmpegMci.h"
#include "MciLayer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace enginetest {

using namespace media;

// Records every notice posted to it, in arrival order.
class NoticeLog : public QObject {
public:
    std::vector<std::pair<MCIDEVICEID, std::uint32_t>> notices;

    std::vector<std::uint32_t> values() const
    {
        std::vector<std::uint32_t> out;
        for (const auto& notice : notices)
            out.push_back(notice.second);
        return out;
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != MciNotifyEvent::eventType())
            return QObject::event(event);
        const auto* notice = static_cast<MciNotifyEvent*>(event);
        notices.emplace_back(notice->device(), notice->notifyValue());
        return true;
    }
};

inline MciLayer& layer() { return FfmpegMci::instance(); }

inline std::uint32_t status(MCIDEVICEID id, std::uint32_t item)
{
    std::uint32_t value = 0xffffffffu;
    layer().status(id, MCI_STATUS_ITEM, item, 0, &value);
    return value;
}

inline std::uint32_t capability(MCIDEVICEID id, std::uint32_t item)
{
    std::uint32_t value = 0xffffffffu;
    layer().getDevCaps(id, MCI_GETDEVCAPS_ITEM, item, &value);
    return value;
}

inline MCIERROR openFile(const QString& path, MCIDEVICEID* id)
{
    MciOpenParams params;
    params.element = path.toStdString();
    *id = 0;
    return layer().open(MCI_WAIT | MCI_OPEN_ELEMENT, params, nullptr, id);
}

inline int shownNumber(MCIDEVICEID id) { return testavi::readFrameNumber(probe::shownPicture(id)); }

// The number a generated file shows at `slot`: its own, or that of the last picture before
// it when the slot was dropped (or the first picture when none is before it).
inline int expectedNumber(int slot, const testavi::AviSpec& recipe)
{
    for (int s = slot; s >= 0; --s) {
        bool dropped = false;
        for (int d : recipe.droppedSlots)
            dropped = dropped || d == s;
        if (!dropped)
            return s;
    }
    for (int s = 0; s < recipe.frames; ++s) {
        bool dropped = false;
        for (int d : recipe.droppedSlots)
            dropped = dropped || d == s;
        if (!dropped)
            return s;
    }
    return -1;
}

// Lets posted events through, so notices reach their receivers.
inline void deliverPosted()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

}  // namespace enginetest
