// Shared helpers of the engine tests: a receiver that records notices, status shortcuts on
// the real layer, making a generated file and opening it, and reading the frame number off
// the picture a device shows.
#pragma once

#include "AviMaker.h"
#include "testing/DeviceProbe.h"
#include "device/EngineMci.h"
#include "MciLayer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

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

inline MciLayer& layer() { return EngineMci::instance(); }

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

// The recipe's file in `dir` under `name`, made once; empty when the current test was skipped
// (an encoder this FFmpeg build lacks) or failed, so the caller only has to return.
inline QString makeFile(const QTemporaryDir& dir, const QString& name, const testavi::AviRecipe& recipe)
{
    const QString path = dir.filePath(name);
    if (QFileInfo::exists(path))
        return path;
    QString error;
    if (testavi::makeAvi(path, recipe, &error))
        return path;
    if (error.startsWith("no video encoder") || error.startsWith("no audio encoder"))
        QTest::qSkip(qPrintable(error), __FILE__, __LINE__);
    else
        QTest::qFail(qPrintable(error), __FILE__, __LINE__);
    return {};
}

// makeFile(), then opened on the real layer; 0 when either failed (the test has been told).
inline MCIDEVICEID openMade(const QTemporaryDir& dir, const QString& name, const testavi::AviRecipe& recipe)
{
    const QString path = makeFile(dir, name, recipe);
    if (path.isEmpty())
        return 0;
    MCIDEVICEID id = 0;
    const MCIERROR error = openFile(path, &id);
    if (error == MCIERR_NO_ERROR)
        return id;
    QTest::qFail(qPrintable(QString("%1 was refused with error %2").arg(name).arg(error)), __FILE__, __LINE__);
    return 0;
}

inline int shownNumber(MCIDEVICEID id) { return testavi::readFrameNumber(probe::shownPicture(id)); }

// The number a generated file shows at `slot`: its own, or that of the last picture before
// it when the slot was dropped (or the first picture when none is before it).
inline int expectedNumber(int slot, const testavi::AviRecipe& recipe)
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
