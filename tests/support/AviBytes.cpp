/*
 * Reads, writes and patches whole files as byte arrays, and finds an AVI's chunks by following the
 * sizes in their headers. aviChunks() lists the chunks at every depth, firstChunk() searches that
 * list, and moviChunks() uses the result to walk one list's top level. Nothing is cached, so
 * positions must be looked up again after bytes are inserted or removed.
 */
#include "AviBytes.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>

namespace testavi {

namespace {

// The chunks between `from` and `to`; with `deep`, those inside each list as well.
void walk(const QByteArray& bytes, qsizetype from, qsizetype to, bool deep, std::vector<AviChunk>* out)
{
    // Each step moves on by at least the eight header bytes, so the walk ends even where sizes are
    // zero. Five data bytes at 100 lead to 114, padding included.
    for (qsizetype at = from; at + 8 <= to;) {
        AviChunk chunk;
        chunk.at = at;
        chunk.size = le32(bytes, at + 4);
        const QByteArray tag = bytes.mid(at, 4);
        chunk.list = (tag == "RIFF" || tag == "LIST") && at + 12 <= to;
        chunk.id = chunk.list ? bytes.mid(at + 8, 4) : tag;
        out->push_back(chunk);
        if (deep && chunk.list)
            walk(bytes, at + 12, std::min(chunk.end(), to), deep, out);
        at = chunk.end();
    }
}

}  // namespace

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

quint32 le32(const QByteArray& bytes, qsizetype at)
{
    Q_ASSERT(at >= 0 && at + 4 <= bytes.size());
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

void putLe32(QByteArray& bytes, qsizetype at, quint32 value)
{
    Q_ASSERT(at >= 0 && at + 4 <= bytes.size());
    qToLittleEndian<quint32>(value, bytes.data() + at);
}

QByteArray chunkHeader(const char* id, quint32 size)
{
    QByteArray header = QByteArray(id, 4) + QByteArray(4, '\0');
    putLe32(header, 4, size);
    return header;
}

std::vector<AviChunk> aviChunks(const QByteArray& bytes)
{
    std::vector<AviChunk> chunks;
    walk(bytes, 0, bytes.size(), true, &chunks);
    return chunks;
}

AviChunk firstChunk(const QByteArray& bytes, const char* id)
{
    for (const AviChunk& chunk : aviChunks(bytes)) {
        if (chunk.id == id)
            return chunk;
    }
    AviChunk none;
    none.at = -1;
    return none;
}

std::vector<AviChunk> moviChunks(const QByteArray& bytes)
{
    std::vector<AviChunk> chunks;
    const AviChunk movi = firstChunk(bytes, "movi");
    // When there is no such list, firstChunk() returns a chunk whose list flag is false, and the
    // result stays empty.
    if (movi.list)
        walk(bytes, movi.at + 12, std::min(movi.end(), bytes.size()), false, &chunks);
    return chunks;
}

}  // namespace testavi
