// The notice a device owes: at most one command sent with MCI_NOTIFY waits for its end at a
// time, and each such command gets exactly one notice. A later notify command either carries
// the waiting one on without interrupting it (it is superseded) or cuts it off (aborted); the
// device settles the one still waiting when it completes, fails, or is stopped.
//
// Threads: GUI thread. Every notice is posted to its callback, never delivered inside the
// call, so a command's caller sees its return value before its notice. A callback destroyed
// while its notice waits gets nothing.
#pragma once

#include "MciLayer.h"

#include <QPointer>

#include <cstdint>

namespace media {

class PendingNotice {
public:
    explicit PendingNotice(MCIDEVICEID device) : device_(device) {}

    // A command that carries the waiting one on: a notify command supersedes it and waits in
    // its place; without MCI_NOTIFY the waiting one goes on waiting.
    void supersede(std::uint32_t flags, QObject* callback);
    // A command that cuts the waiting one off and, sent with MCI_NOTIFY, waits in its place.
    void interrupt(std::uint32_t flags, QObject* callback);
    // Ends the waiting command, if any, with `value`.
    void settle(std::uint32_t value);
    // The notice of a command that ends within its call and never waits.
    void answerAtOnce(std::uint32_t flags, QObject* callback, std::uint32_t value) const;

    bool waiting() const { return waiting_; }

private:
    void wait(std::uint32_t flags, QObject* callback);
    void post(QObject* callback, std::uint32_t value) const;

    MCIDEVICEID device_;
    bool waiting_ = false;
    QPointer<QObject> callback_;
};

}  // namespace media
