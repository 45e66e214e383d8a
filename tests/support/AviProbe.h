// Reads a file back the plain way (libavformat demux, libavcodec decode, no seeking) and
// reports what a test needs to check a generated file: stream codecs, index length, packet
// counts and the frame number painted into every decoded picture. Single-threaded; no state.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace testavi {

struct AviProbe {
    bool ok = false;
    QString error;
    QString videoCodec;            // codec name ("mjpeg", "h264" ...); empty: no video stream
    QString videoTag;              // the fourcc in the file
    QString audioCodec;            // empty: no audio stream
    int width = 0, height = 0;
    int sampleAspectNum = 0, sampleAspectDen = 1;
    std::int64_t indexLength = 0;  // the video stream's slot count (empty entries included)
    int videoPackets = 0;          // packets av_read_frame returned for video
    int keyPackets = 0;
    std::vector<std::int64_t> keySlots; // dts of the key packets
    int hasBFrames = 0;            // decoder's reorder delay after the last picture
    struct Picture {
        std::int64_t slot;         // the dts of the nth picture packet for the nth picture out
        int number;                // readFrameNumber of the picture, -1 when unreadable
    };
    std::vector<Picture> pictures; // in output order
    std::int64_t audioSamples = 0; // decoded samples per channel
    int audioSampleRate = 0;
    int audioChannels = 0;
    double audioPeak = 0;          // largest absolute sample, 0..1
    double audioToneHz = 0;        // first channel's rising crossings per second
    int audioPackets = 0;
    int audioPacketsInFirstHalf = 0; // read before the video's middle packet: interleaving
};

// decodeVideo = false skips decoding pictures (packets are still counted).
AviProbe probeAvi(const QString& path, bool decodeVideo = true);

// Seeks the video stream to the key packet at `keySlot`, decodes forward and returns the
// frame number painted into the first picture that comes out (-1: none or unreadable).
// Open GOPs show here: their first picture after a keyframe is a later one.
int firstNumberAfterSeek(const QString& path, std::int64_t keySlot);

}  // namespace testavi
