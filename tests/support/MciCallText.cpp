/*
 * Turns logged calls into compact text for comparison: flagText() renders one call's flags, values
 * and error, and describe() puts the operation's name in front or joins several calls.
 */
#include "MciCallText.h"

#include <QStringList>

using namespace media;

namespace {

// Works on a copy of the flags and clears each bit it names, so what remains at the end is what
// the operation does not know. The order of the take() calls, not of the bits, fixes the order of
// the text.
QString flagText(const MciCall& c)
{
    QStringList parts;
    std::uint32_t f = c.flags;
    const auto take = [&](std::uint32_t bit, const QString& name) {
        if (f & bit) {
            parts << name;
            f &= ~bit;
        }
    };
    take(MCI_WAIT, QStringLiteral("WAIT"));
    take(MCI_NOTIFY, QStringLiteral("NOTIFY"));
    switch (c.op) {
    case MciOp::Open:
        take(MCI_OPEN_ELEMENT, QStringLiteral("ELEMENT"));
        take(MCI_OPEN_TYPE, QStringLiteral("TYPE"));
        take(MCI_OPEN_SHAREABLE, QStringLiteral("SHAREABLE"));
        break;
    case MciOp::Play:
    case MciOp::Record:
        take(MCI_FROM, QStringLiteral("FROM=%1").arg(c.from));
        take(MCI_TO, QStringLiteral("TO=%1").arg(c.to));
        break;
    case MciOp::Seek:
        take(MCI_SEEK_TO_START, QStringLiteral("START"));
        take(MCI_SEEK_TO_END, QStringLiteral("END"));
        take(MCI_TO, QStringLiteral("TO=%1").arg(c.to));
        break;
    case MciOp::Step:
        take(MCI_ANIM_STEP_FRAMES, QStringLiteral("FRAMES"));
        take(MCI_ANIM_STEP_REVERSE, QStringLiteral("REVERSE"));
        // Added without a flag test, so a step's text shows its frame count even when that is 0.
        parts << QString::number(c.value);
        break;
    case MciOp::Set:
        take(MCI_SET_DOOR_OPEN, QStringLiteral("DOOR_OPEN"));
        take(MCI_SET_TIME_FORMAT, QStringLiteral("TIME_FORMAT=%1").arg(c.value));
        break;
    case MciOp::Status:
        take(MCI_STATUS_ITEM, QStringLiteral("ITEM=%1").arg(c.value));
        take(MCI_TRACK, QStringLiteral("TRACK=%1").arg(c.track));
        break;
    case MciOp::GetDevCaps:
        take(MCI_GETDEVCAPS_ITEM, QStringLiteral("ITEM=%1").arg(c.value));
        break;
    case MciOp::Close:
    case MciOp::Stop:
    case MciOp::Pause:
    case MciOp::Resume:
        break;
    }
    // MCI_FROM on a stop, for instance, has no name there and ends up here in hex.
    if (f)
        parts << QStringLiteral("+0x%1").arg(f, 0, 16);
    if (c.result)
        parts << QStringLiteral("!%1").arg(c.result);
    return parts.join(QLatin1Char(' '));
}

}  // namespace

QString describe(const MciCall& c)
{
    // With nothing to add, the name stands alone, without a trailing space.
    const QString flags = flagText(c);
    return flags.isEmpty() ? QString::fromLatin1(mciOpName(c.op))
                           : QStringLiteral("%1 %2").arg(QString::fromLatin1(mciOpName(c.op)), flags);
}

QString describe(const std::vector<MciCall>& calls)
{
    QStringList out;
    for (const auto& c : calls)
        out << describe(c);
    return out.join(QStringLiteral("; "));
}

