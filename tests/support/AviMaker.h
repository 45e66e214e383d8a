// Generates small AVI files for the tests with FFmpeg's own encoders, so every media test
// runs on files whose every frame is known. Each picture carries its frame number as a
// pattern of large blocks that survives lossy coding and scaling; readFrameNumber() reads it
// back from a displayed picture.
#pragma once

#include <QImage>
#include <QString>

#include <vector>

namespace testavi {

struct AviRecipe {
    QString videoCodec = "mjpeg";  // FFmpeg encoder name: mjpeg, mpeg4, libxvid, libx264, rawvideo,
                                   // msvideo1, cinepak, dvvideo, huffyuv ...; empty = sound only
    QString fourcc;                // codec tag to write instead of the encoder's default (XVID, DIVX ...)
    int width = 160;
    int height = 120;
    int fpsNum = 25;
    int fpsDen = 1;
    int frames = 50;
    int gop = 12;                  // keyframe interval
    int bframes = 0;               // max consecutive B-frames (mpeg4, libx264; libxvid packs them
                                   // DivX style: a player needs mpeg4_unpack_bframes)
    bool openGop = false;          // mpeg4: let B-frames before a keyframe reference the previous GOP
    int sampleAspectNum = 1, sampleAspectDen = 1;
    std::vector<int> droppedSlots; // frame slots written as empty chunks (dropped or repeated
                                   // frames), 0..frames-1; a slot shows the picture of the last
                                   // non-empty chunk at or before it (the first, before any)
    QString audioCodec;            // pcm_s16le, pcm_u8, libmp3lame, adpcm_ms, adpcm_ima_wav, ac3; empty = none
    int sampleRate = 44100;
    int channels = 2;
    double toneHz = 440.0;
    double audioSeconds = -1;      // < 0: as long as the video (or 2 s when there is no video)
    int videoBitRate = 0;          // bits per second; 0: a fixed quality suited to small pictures
    bool texture = false;          // fine moving grain over the picture, so decoding costs what
                                   // it costs on filmed material (bench inputs)
};

// Pictures only: `frames` of them coded by `codec`, a keyframe every `gop`, at most `bframes`
// B-frames in a row; the rest as AviRecipe has it.
AviRecipe videoRecipe(const QString& codec, int frames, int gop, int bframes);

// Slots 1, 3, 5 ...: a film of half the rate stored at the full one, each picture followed by
// an empty chunk that repeats it.
std::vector<int> everyOtherSlot(int frames);

// Writes the file; returns false and sets *error when FFmpeg cannot make it.
bool makeAvi(const QString& path, const AviRecipe& recipe, QString* error = nullptr);

// The picture that frame `n` of a generated file shows (before coding).
QImage framePicture(int n, int width, int height);
QImage framePicture(int n, int width, int height, bool texture);

// The frame number a picture carries, or -1 when it carries none.
int readFrameNumber(const QImage& picture);

}  // namespace testavi
