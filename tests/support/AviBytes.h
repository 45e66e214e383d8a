// An AVI file as bytes, for tests that damage or reshape a generated file before the engine
// reads it: the whole file read and written at once, its little-endian fields read and
// overwritten in place, and its chunks found by walking the RIFF and LIST headers rather than
// by searching for their names, which picture data or the index may happen to contain.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace testavi {

// The file's bytes; empty when it cannot be read.
QByteArray readFile(const QString& path);

// Replaces the file's contents with `bytes`; false when it could not be written in full.
bool writeFile(const QString& path, const QByteArray& bytes);

quint32 le32(const QByteArray& bytes, qsizetype at);

// Overwrites the four bytes at `at`; the array does not grow.
void putLe32(QByteArray& bytes, qsizetype at, quint32 value);

// The eight bytes that open a chunk of `size` data bytes, to append or insert.
QByteArray chunkHeader(const char* id, quint32 size);

struct AviChunk {
    qsizetype at = 0;   // where its header starts
    QByteArray id;      // "strh", "00dc", "idx1" ...; of a RIFF or LIST, the form ("AVI ", "movi")
    quint32 size = 0;   // the data size its header gives (of a list: the form and its chunks)
    bool list = false;  // a RIFF or LIST: its chunks follow the form

    qsizetype data() const { return at + 8; }
    // Where the next chunk starts: data is padded to an even length.
    qsizetype end() const { return at + 8 + size + (size & 1); }
    // A video stream's picture ("00dc", "01db" ...), empty for a dropped frame.
    bool picture() const { return !list && (id.endsWith("dc") || id.endsWith("db")); }
};

// Every chunk of the file in file order, each list before what it holds. The walk stops at a
// header that does not fit in what is left.
std::vector<AviChunk> aviChunks(const QByteArray& bytes);

// The first chunk or list of that id, in file order; its `at` is -1 when there is none.
AviChunk firstChunk(const QByteArray& bytes, const char* id);

// The chunks the movi list holds directly: the streams' data in the order it was written.
std::vector<AviChunk> moviChunks(const QByteArray& bytes);

}  // namespace testavi
