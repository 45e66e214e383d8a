// The wait and notify requests: a value plus a pending mark that the next device command
// uses up. The rules here say which MCI_WAIT / MCI_NOTIFY flags a command carries and which
// marks it consumes. Pure value types.
#pragma once

#include <cstdint>

struct OneShotRequest {
    bool value = false;
    bool pending = false;

    void request(bool v)
    {
        value = v;
        pending = true;
    }
};

struct CommandRequests {
    OneShotRequest wait;
    OneShotRequest notify;
};

// Open, close, stop, pause, seek, step, open door: wait unless a pending wait request says
// false; notify only when a pending notify request says true. Both marks are used up.
std::uint32_t takeWaitRuleFlags(CommandRequests& r);

// Play and record: notify unless a pending notify request says false; wait only when a
// pending wait request says true. Both marks are used up.
std::uint32_t takeNotifyRuleFlags(CommandRequests& r);

// Resume: the flags of the notify rule, but the marks are left for the caller to clear only
// when the resume succeeded (a failed resume hands them on to the Play that replaces it).
std::uint32_t peekResumeFlags(const CommandRequests& r);
void consumeRequests(CommandRequests& r);
