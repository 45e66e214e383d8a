// Measures, during real-time play of one device, how far each new picture reached the screen
// from its sound. The moment a picture reaches the screen is taken when the device's video
// window has painted it and handed it to the window system; at that moment the probe reads
// how far the sound server has played the sound out (BenchHooks::soundPosition). Repaints of
// a picture already counted, pictures that never got painted (replaced before a paint) and
// pictures after the sound has run out do not count.
//
// Threads: GUI thread. Make it after positioning the device and before the play starts: the
// sound's media time is counted from where the device stands then. It only watches; the
// device plays exactly as without it.
#pragma once

#include "testing/AvOffset.h"
#include "MciLayer.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace media::bench {

class SyncProbe : public QObject {
public:
    explicit SyncProbe(MCIDEVICEID id);
    ~SyncProbe() override;

    SyncProbe(const SyncProbe&) = delete;
    SyncProbe& operator=(const SyncProbe&) = delete;

    const AvOffsetStats& offsets() const { return stats_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pictureReachedScreen();

    MCIDEVICEID id_;
    QPointer<QWidget> window_;
    double fps_ = 0.0;
    double soundStart_ = 0.0;
    qint64 lastPicture_ = 0;
    bool dispatching_ = false;
    AvOffsetStats stats_;
};

}  // namespace media::bench
