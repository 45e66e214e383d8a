/*
 * Builds the JSON line by hand, piece by piece, which keeps the keys in the order of the calls and
 * gives each figure a fixed number of decimals; a QJsonObject would sort the keys. Small helpers
 * turn each value into JSON text first, with null for an absent one, and toJsonLine only joins the
 * results.
 */
#include "BenchResult.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace bench {

namespace {

// A JSON document holds an array or an object, not a bare string, hence the detour. For the text
// a"b the array is ["a\"b"], and dropping its first and last byte leaves "a\"b" with its quotes.
QByteArray jsonString(const QString& s)
{
    // The array's serialisation does the escaping; strip its brackets.
    const QByteArray array = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Fixed notation avoids exponents: 1.23456 with three decimals gives 1.235.
QByteArray number(std::optional<double> v, int decimals)
{
    return v ? QByteArray::number(*v, 'f', decimals) : QByteArrayLiteral("null");
}

QByteArray integer(std::optional<long long> v) { return v ? QByteArray::number(*v) : QByteArrayLiteral("null"); }

}  // namespace

// A zero decode time would make the division meaningless, so it counts as unknown.
std::optional<double> BenchResult::ratio() const
{
    if (!decodeCpuS || !playCpuS || *decodeCpuS <= 0)
        return std::nullopt;
    return *playCpuS / *decodeCpuS;
}

QByteArray BenchResult::toJsonLine() const
{
    QByteArray line = "{";
    // Only the opening brace is there before the first pair, so a length above 1 means a comma is
    // due. Keys go in unescaped and must be plain literals; values must already be valid JSON.
    auto add = [&line](const char* key, const QByteArray& value) {
        if (line.size() > 1)
            line += ", ";
        line += '"';
        line += key;
        line += "\": ";
        line += value;
    };
    add("file", jsonString(file));
    add("ok", ok ? "true" : "false");
    add("error", error ? jsonString(*error) : QByteArrayLiteral("null"));
    add("frames", integer(frames));
    add("decode_cpu_s", number(decodeCpuS, 3));
    add("play_cpu_s", number(playCpuS, 3));
    add("ratio", number(ratio(), 3));
    add("realtime_cpu_s", number(realtimeCpuS, 3));
    add("realtime_dropped", integer(realtimeDropped));
    add("av_offset_ms_mean", number(avOffsetMsMean, 1));
    add("av_offset_ms_max", number(avOffsetMsMax, 1));
    add("open_ms", number(openMs, 1));
    add("seek_end_ms", number(seekEndMs, 1));
    add("step_back_ms", number(stepBackMs, 1));
    add("step_fwd_ms", number(stepFwdMs, 1));
    add("step_back_warm_ms", number(stepBackWarmMs, 1));
    add("step_fwd_warm_ms", number(stepFwdWarmMs, 1));
    add("seek_start_warm_ms", number(seekStartWarmMs, 1));
    add("back_walk_ms_median", number(backWalkMsMedian, 1));
    add("back_walk_ms_max", number(backWalkMsMax, 1));
    add("rss_mb", number(rssMb, 1));
    add("play_rss_mb", number(playRssMb, 1));
    add("paused_rss_mb", number(pausedRssMb, 1));
    line += '}';
    return line;
}

}  // namespace bench
