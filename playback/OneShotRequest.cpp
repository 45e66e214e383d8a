/*
 * Turns the pending wait and notify requests into command flags. The take functions work out the
 * flags before clearing the marks, since cleared marks would give the defaults.
 */
#include "OneShotRequest.h"

#include <MciLayer.h>

std::uint32_t takeWaitRuleFlags(CommandRequests& r)
{
    std::uint32_t flags = 0;
    // Pending wait=false with pending notify=true gives MCI_NOTIFY alone.
    if (!r.wait.pending || r.wait.value)
        flags |= media::MCI_WAIT;
    if (r.notify.pending && r.notify.value)
        flags |= media::MCI_NOTIFY;
    consumeRequests(r);
    return flags;
}

std::uint32_t peekResumeFlags(const CommandRequests& r)
{
    std::uint32_t flags = 0;
    if (!r.notify.pending || r.notify.value)
        flags |= media::MCI_NOTIFY;
    if (r.wait.pending && r.wait.value)
        flags |= media::MCI_WAIT;
    return flags;
}

std::uint32_t takeNotifyRuleFlags(CommandRequests& r)
{
    const auto flags = peekResumeFlags(r);
    consumeRequests(r);
    return flags;
}

// The old values stay behind, but the rules ignore them until pending is set again.
void consumeRequests(CommandRequests& r)
{
    r.wait.pending = false;
    r.notify.pending = false;
}
