// video-fuzz-seeds DIR: writes the fuzzer's starting corpus, small generated files that
// between them take every path of the engine: the common codecs, B-frames packed and not,
// dropped frames, odd sizes and rates, sound of each kind and sound without pictures.
#include "AviMaker.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

// Builds a table of named recipes and has testavi::makeAvi write each one as DIR/name.avi,
// creating DIR first if needed. A seed that fails is reported on stderr and counted while the loop
// goes on, so one failing codec does not keep the rest from being written. The exit code is 2 for
// wrong usage, 1 when the directory or a seed failed and 0 otherwise.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: video-fuzz-seeds DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral(".")))
        return 1;

    struct Seed {
        const char* name;
        testavi::AviRecipe recipe;
    };
    // GOP, sample rate and channel count are the same for each seed built here; a seed that needs
    // another value changes the returned copy before it is pushed, as x264-ac3 does with 48000 Hz.
    const auto recipeOf = [](const char* video, const char* audio, int frames, int width, int height) {
        testavi::AviRecipe s;
        s.videoCodec = QString::fromLatin1(video);
        s.audioCodec = QString::fromLatin1(audio);
        s.frames = frames;
        s.width = width;
        s.height = height;
        s.gop = 4;
        s.sampleRate = 8000;
        s.channels = 1;
        return s;
    };
    std::vector<Seed> seeds{
        {"mjpeg-pcm", recipeOf("mjpeg", "pcm_s16le", 6, 32, 24)},
        {"mpeg4-mp3", recipeOf("mpeg4", "libmp3lame", 10, 32, 32)},
        {"rawvideo", recipeOf("rawvideo", "", 3, 16, 16)},
        {"msvideo1-u8", recipeOf("msvideo1", "pcm_u8", 5, 16, 16)},
        {"cinepak", recipeOf("cinepak", "", 4, 32, 32)},
        {"huffyuv-adpcm", recipeOf("huffyuv", "adpcm_ms", 4, 16, 16)},
        {"sound-only-ima", recipeOf("", "adpcm_ima_wav", 0, 16, 16)},
    };
    {
        testavi::AviRecipe s = recipeOf("libx264", "ac3", 8, 32, 32);
        s.sampleRate = 48000;
        seeds.push_back({"x264-ac3", s});
    }
    {
        auto s = recipeOf("mpeg4", "", 12, 32, 32);
        s.bframes = 2;
        seeds.push_back({"mpeg4-bframes", s});
        // s still holds the two B-frames set above, so this seed differs from mpeg4-bframes only
        // in encoder and FourCC.
        s.videoCodec = QStringLiteral("libxvid");
        s.fourcc = QStringLiteral("XVID");
        seeds.push_back({"xvid-packed", s});
        // A fresh recipe, so the B-frames and the FourCC do not carry over.
        s = recipeOf("mjpeg", "pcm_s16le", 10, 24, 16);
        s.droppedSlots = {2, 3, 7};
        s.fpsNum = 30000;
        s.fpsDen = 1001;
        s.sampleAspectNum = 4;
        s.sampleAspectDen = 3;
        seeds.push_back({"mjpeg-dropped", s});
    }
    int failed = 0;
    for (const Seed& seed : seeds) {
        QString error;
        if (!testavi::makeAvi(dir.filePath(QString::fromLatin1(seed.name) + ".avi"), seed.recipe, &error)) {
            std::fprintf(stderr, "video-fuzz-seeds: %s: %s\n", seed.name, qPrintable(error));
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
