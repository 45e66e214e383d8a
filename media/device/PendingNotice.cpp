/*
 * A notify command enters through supersede() or interrupt(), which settle the waiting callback
 * before wait() stores the new one. Notices leave through post(), which queues an MciNotifyEvent
 * for the callback.
 */
#include "device/PendingNotice.h"

#include <QCoreApplication>

namespace media {

void PendingNotice::supersede(std::uint32_t flags, QObject* callback)
{
    if (flags & MCI_NOTIFY)
        settle(MCI_NOTIFY_SUPERSEDED);
    wait(flags, callback);
}

void PendingNotice::interrupt(std::uint32_t flags, QObject* callback)
{
    settle(MCI_NOTIFY_ABORTED);
    wait(flags, callback);
}

void PendingNotice::settle(std::uint32_t value)
{
    if (!waiting_)
        return;
    // The state is emptied before posting, so a second settle() finds nothing waiting and the
    // command cannot get two notices.
    waiting_ = false;
    const QPointer<QObject> callback = callback_;
    callback_.clear();
    post(callback.data(), value);
}

void PendingNotice::answerAtOnce(std::uint32_t flags, QObject* callback, std::uint32_t value) const
{
    if (flags & MCI_NOTIFY)
        post(callback, value);
}

void PendingNotice::wait(std::uint32_t flags, QObject* callback)
{
    if (!(flags & MCI_NOTIFY))
        return;
    waiting_ = true;
    callback_ = callback;
}

void PendingNotice::post(QObject* callback, std::uint32_t value) const
{
    if (callback)
        QCoreApplication::postEvent(callback, new MciNotifyEvent(device_, value));
}

}  // namespace media
