// One file's figures and their JSON line. Absent figures print as null.
#pragma once

#include <QString>

#include <optional>

namespace bench {

struct BenchResult {
    QString file;
    bool ok = false;
    std::optional<QString> error;
    std::optional<long long> frames;
    std::optional<double> decodeCpuS;
    std::optional<double> playCpuS;
    std::optional<double> realtimeCpuS;
    std::optional<long long> realtimeDropped;
    std::optional<double> openMs;
    std::optional<double> seekEndMs;
    std::optional<double> stepBackMs;
    std::optional<double> stepFwdMs;
    std::optional<double> stepFwdWarmMs;
    std::optional<double> stepBackWarmMs;
    std::optional<double> seekStartWarmMs;
    std::optional<double> backWalkMsMedian;
    std::optional<double> backWalkMsMax;
    std::optional<double> avOffsetMsMean;
    std::optional<double> avOffsetMsMax;
    std::optional<double> rssMb;
    std::optional<double> playRssMb;
    std::optional<double> pausedRssMb;

    // play/decode, when both are known and the floor is not zero.
    std::optional<double> ratio() const;
    // The keys in a fixed order, on one line, without a line break.
    QByteArray toJsonLine() const;
};

}  // namespace bench
