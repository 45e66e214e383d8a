// The nine kinds of button on the transport bar and the small set type over them.
// Pure values: usable from any thread, no Qt objects involved.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

// Bar order; the value is also the kind's bit in a TButtonSet.
enum TMPBtnType : std::uint8_t { btPlay, btPause, btStop, btNext, btPrev, btStep, btBack, btRecord, btEject };

inline constexpr int kButtonKinds = 9;

inline constexpr std::array<TMPBtnType, kButtonKinds> kAllButtons{
    btPlay, btPause, btStop, btNext, btPrev, btStep, btBack, btRecord, btEject};

class TButtonSet {
public:
    constexpr TButtonSet() = default;
    constexpr TButtonSet(std::initializer_list<TMPBtnType> kinds)
    {
        for (auto k : kinds)
            bits_ |= bit(k);
    }
    static constexpr TButtonSet all() { return fromBits(0x1FF); }
    static constexpr TButtonSet fromBits(std::uint16_t bits)
    {
        TButtonSet s;
        s.bits_ = bits & 0x1FF;
        return s;
    }

    constexpr bool contains(TMPBtnType k) const { return (bits_ & bit(k)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr std::uint16_t bits() const { return bits_; }
    constexpr int count() const
    {
        int n = 0;
        for (auto k : kAllButtons)
            n += contains(k) ? 1 : 0;
        return n;
    }

    constexpr TButtonSet& add(TMPBtnType k)
    {
        bits_ |= bit(k);
        return *this;
    }
    constexpr TButtonSet& remove(TMPBtnType k)
    {
        bits_ &= static_cast<std::uint16_t>(~bit(k));
        return *this;
    }
    constexpr TButtonSet& set(TMPBtnType k, bool on) { return on ? add(k) : remove(k); }

    friend constexpr bool operator==(TButtonSet a, TButtonSet b) { return a.bits_ == b.bits_; }

private:
    static constexpr std::uint16_t bit(TMPBtnType k) { return static_cast<std::uint16_t>(1u << k); }
    std::uint16_t bits_ = 0;
};

// "btPlay" ... "btEject", for test output and diagnostics.
const char* buttonName(TMPBtnType kind);

// "btPlay,btNext,btPrev": the members in bar order, for test output and diagnostics.
std::string describeButtons(TButtonSet set);
