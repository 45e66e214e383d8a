// Test steps as values, so that a table row can hold "open, then play, then pause" as one
// action on the test's rig: steps({open, click(btPlay), click(btPause)}).
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

template <class Rig>
using RigAction = std::function<void(Rig&)>;

// The actions one after the other.
template <class Rig>
RigAction<Rig> steps(std::initializer_list<RigAction<Rig>> list)
{
    std::vector<RigAction<Rig>> all(list);
    return [all](Rig& r) {
        for (const auto& a : all)
            a(r);
    };
}
