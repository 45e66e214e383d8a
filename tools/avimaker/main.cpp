// video-make-avi: writes one numbered test AVI, for people and for the end-to-end tests.
#include "AviMaker.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdio>

namespace {

// Accepts "N" or "N/D" with both numbers above zero: "30000/1001" gives 30000 and 1001, and "25"
// gives 25 over 1. Empty text and "25/" fail because an empty part does not convert. The outputs
// are written before the check, so after false they may hold zeros or half a result.
bool parseRate(const QString& text, int* num, int* den)
{
    const QStringList parts = text.split('/');
    bool okNum = false, okDen = true;
    *num = parts.value(0).toInt(&okNum);
    *den = parts.size() > 1 ? parts.value(1).toInt(&okDen) : 1;
    // The count of parts is tested too, otherwise "1/2/3" would pass with its last part ignored.
    return parts.size() <= 2 && okNum && okDen && *num > 0 && *den > 0;
}

// The pattern is anchored at both ends, so "160x120" gives 160 and 120, while a sign, a space, a
// capital X or a missing side is refused. On a mismatch the outputs stay untouched.
bool parseSize(const QString& text, int* width, int* height)
{
    const auto match = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(text);
    if (!match.hasMatch())
        return false;
    *width = match.captured(1).toInt();
    *height = match.captured(2).toInt();
    return true;
}

// Appends to the list and does not clear it first. Empty text gives no slots and true, which is
// what happens when --drop is absent; "3,,7" gives 3 and 7 because empty parts are skipped. On
// "3,x" the 3 and a 0 for the bad part are already in the list when false comes back, so the list
// is of use only after true.
bool parseSlots(const QString& text, std::vector<int>* out)
{
    for (const QString& part : text.split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        out->push_back(part.toInt(&ok));
        if (!ok)
            return false;
    }
    return true;
}

// Returns the exit status as well as printing, so that main can report and leave in one statement.
// Usage errors and a failed write both end with status 2.
int fail(const QString& text)
{
    std::fprintf(stderr, "video-make-avi: %s\n", qPrintable(text));
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // Must exist before the parser runs, which takes the command line from it.
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes an AVI whose every picture shows its frame number as a block pattern, with a tone."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("OUT.avi"), QStringLiteral("The file to write."));
    // Options with a default value here always yield text later, so leaving them out still passes
    // the number, size and rate checks below. Those without one (fourcc, audio, drop, seconds)
    // yield an empty string.
    const QCommandLineOption video(QStringLiteral("video"), QStringLiteral("Video encoder (mjpeg, mpeg4, libxvid, libx264, rawvideo, msvideo1, cinepak, dvvideo, huffyuv); \"none\" for sound only."), QStringLiteral("CODEC"), QStringLiteral("mjpeg"));
    const QCommandLineOption fourcc(QStringLiteral("fourcc"), QStringLiteral("Codec tag to write (XVID, DIVX, DX50, FMP4 ...)."), QStringLiteral("TAG"));
    const QCommandLineOption audio(QStringLiteral("audio"), QStringLiteral("Sound encoder (pcm_s16le, pcm_u8, libmp3lame, adpcm_ms, adpcm_ima_wav, ac3); none by default."), QStringLiteral("CODEC"));
    const QCommandLineOption frames(QStringLiteral("frames"), QStringLiteral("Frame slots."), QStringLiteral("N"), QStringLiteral("50"));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("Picture size."), QStringLiteral("WxH"), QStringLiteral("160x120"));
    const QCommandLineOption fps(QStringLiteral("fps"), QStringLiteral("Frame rate, N or N/D."), QStringLiteral("N"), QStringLiteral("25"));
    const QCommandLineOption gop(QStringLiteral("gop"), QStringLiteral("Keyframe interval."), QStringLiteral("N"), QStringLiteral("12"));
    const QCommandLineOption bframes(QStringLiteral("bframes"), QStringLiteral("Consecutive B-frames."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption openGop(QStringLiteral("open-gop"), QStringLiteral("MPEG-4: B-frames after a keyframe may refer to the previous GOP."));
    const QCommandLineOption drop(QStringLiteral("drop"), QStringLiteral("Slots written as empty index entries."), QStringLiteral("i,j,..."));
    const QCommandLineOption sar(QStringLiteral("sar"), QStringLiteral("Sample aspect ratio."), QStringLiteral("N:D"), QStringLiteral("1:1"));
    const QCommandLineOption rate(QStringLiteral("rate"), QStringLiteral("Sample rate."), QStringLiteral("HZ"), QStringLiteral("44100"));
    const QCommandLineOption channels(QStringLiteral("channels"), QStringLiteral("Sound channels."), QStringLiteral("N"), QStringLiteral("2"));
    const QCommandLineOption tone(QStringLiteral("tone"), QStringLiteral("Tone frequency."), QStringLiteral("HZ"), QStringLiteral("440"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Sound length (default: as long as the video)."), QStringLiteral("S"));
    const QCommandLineOption bitrate(QStringLiteral("bitrate"), QStringLiteral("Video bits per second (default: a fixed quality)."), QStringLiteral("BPS"), QStringLiteral("0"));
    const QCommandLineOption texture(QStringLiteral("texture"), QStringLiteral("Moving grain over the picture, for realistic decoding cost."));
    parser.addOptions({video, fourcc, audio, frames, size, fps, gop, bframes, openGop, drop, sar, rate, channels, tone, seconds, bitrate, texture});
    // Ends the program itself for --help and for unknown options, so the code below sees only a
    // command line that parsed.
    parser.process(app);

    if (parser.positionalArguments().size() != 1)
        return fail(QStringLiteral("give exactly one output file (see --help)"));

    testavi::AviRecipe recipe;
    // The option defaults to mjpeg, so sound only has to be asked for by the word "none", which
    // becomes an empty codec name in the recipe.
    recipe.videoCodec = parser.value(video) == QLatin1String("none") ? QString() : parser.value(video);
    recipe.fourcc = parser.value(fourcc);
    recipe.audioCodec = parser.value(audio);
    bool ok = true;
    // Converts one integer option and folds the outcome into the shared ok. A failure sticks
    // whatever converts after it, so a single test after the whole group is enough. A bad value
    // comes back as 0 and must not be used before that test.
    auto number = [&](const QCommandLineOption& option) {
        bool good = false;
        const int v = parser.value(option).toInt(&good);
        ok = ok && good;
        return v;
    };
    recipe.frames = number(frames);
    recipe.gop = number(gop);
    recipe.bframes = number(bframes);
    recipe.sampleRate = number(rate);
    recipe.channels = number(channels);
    recipe.videoBitRate = number(bitrate);
    if (!ok)
        return fail(QStringLiteral("a number option is not a number"));
    recipe.openGop = parser.isSet(openGop);
    recipe.texture = parser.isSet(texture);
    // From here ok is overwritten by each conversion instead of accumulated, so the test of the
    // integer options has to come before this line.
    recipe.toneHz = parser.value(tone).toDouble(&ok);
    if (!ok)
        return fail(QStringLiteral("--tone is not a number"));
    // This option has no default, and its empty text would fail to convert. When it is absent, the
    // recipe keeps its own initial value.
    if (parser.isSet(seconds)) {
        recipe.audioSeconds = parser.value(seconds).toDouble(&ok);
        if (!ok)
            return fail(QStringLiteral("--seconds is not a number"));
    }
    if (!parseSize(parser.value(size), &recipe.width, &recipe.height))
        return fail(QStringLiteral("--size wants WxH"));
    if (!parseRate(parser.value(fps), &recipe.fpsNum, &recipe.fpsDen))
        return fail(QStringLiteral("--fps wants N or N/D"));
    const QStringList aspect = parser.value(sar).split(':');
    // Reuses the rate parser by putting a slash in place of the colon: "16:11" is read as "16/11".
    // The size is tested first because aspect[1] exists only with two parts. Something like
    // "4:3/2" becomes three parts and is refused by the parser.
    if (aspect.size() != 2 || !parseRate(aspect[0] + '/' + aspect[1], &recipe.sampleAspectNum, &recipe.sampleAspectDen))
        return fail(QStringLiteral("--sar wants N:D"));
    if (!parseSlots(parser.value(drop), &recipe.droppedSlots))
        return fail(QStringLiteral("--drop wants a comma-separated list of slots"));

    QString error;
    // The recipe is complete only at this point; every earlier failure returns before makeAvi is
    // called, so a bad option writes no file.
    if (!testavi::makeAvi(parser.positionalArguments().constFirst(), recipe, &error))
        return fail(error);
    return 0;
}
