/*
 * Carries a signal from its handler into the event loop: onSignal writes the signal number as a
 * byte to one end of a socket pair, and the notifier on the other end calls drain, which emits
 * received. The descriptors are file-wide because a signal handler is given no object.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int caught[] = {SIGTERM, SIGINT, SIGHUP};

// [0] is read by the GUI thread, [1] written by the handler. Both ends are non-blocking: a
// handler never waits for a full pipe (one unread byte is as good as many).
int pipeEnds[2] = {-1, -1};

void onSignal(int number)
{
    // write may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

void setHandler(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : caught)
        sigaction(number, &action, nullptr);
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pipeEnds) != 0) {
        qWarning("video: cannot catch termination signals: %s", strerror(errno));
        return;
    }
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::drain);
    // Comes last, so that a handler finds the pair open.
    setHandler(&onSignal);
}

TerminationSignals::~TerminationSignals()
{
    if (!notifier_)
        return;
    // Must precede closing, or a late signal would write to a closed descriptor.
    setHandler(SIG_DFL);
    delete notifier_;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void TerminationSignals::drain()
{
    unsigned char bytes[16];
    int first = 0;
    // Empties the socket so the notifier does not fire again for old bytes. SIGINT followed by
    // SIGTERM leaves 2 and 15, and one received(2) is emitted.
    for (;;) {
        const ssize_t n = ::read(pipeEnds[0], bytes, sizeof bytes);
        if (n <= 0)
            break;
        if (first == 0)
            first = bytes[0];
    }
    if (first != 0)
        emit received(first);
}
