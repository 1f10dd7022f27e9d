#pragma once
// A zip archive of stored (uncompressed) or deflated entries, written byte by
// byte, for tests that need a workbook whose parts they choose: a part with a
// link, a part whose bytes are damaged, an entry whose checksum does not
// match, sizes recorded otherwise than they are, zip64 records.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <utility>

namespace testzip {

inline quint32 crc32(const QByteArray& data) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : data) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

struct Entry {
    QString name;
    QByteArray data;
    bool wrongCrc = false;  // the header's checksum does not match the data
    bool deflate = false;   // stored deflated instead of as it is
    qint64 recordedSize = -1;  // the unpacked size the headers give; -1: the data's
    bool zip64Extra = false;   // the central record carries a zip64 extra field
};

// Raw deflate of the data (qCompress's zlib stream without its frame).
inline QByteArray rawDeflate(const QByteArray& data) {
    const QByteArray z = qCompress(data, 9);  // 4-byte size, 2-byte header, ..., 4-byte check
    return z.mid(6, z.size() - 10);
}

inline void put16(QByteArray& b, quint32 v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); }
inline void put32(QByteArray& b, quint32 v) { put16(b, v & 0xFFFF); put16(b, v >> 16); }

inline QByteArray archive(const QList<Entry>& entries) {
    QByteArray out, central;
    for (const Entry& e : entries) {
        const QByteArray name = e.name.toUtf8();
        const quint32 crc = crc32(e.data) ^ (e.wrongCrc ? 0x5A5A5A5Au : 0u);
        const quint32 offset = quint32(out.size());
        const QByteArray packed = e.deflate ? rawDeflate(e.data) : e.data;
        const quint32 size = e.recordedSize >= 0 ? quint32(e.recordedSize) : quint32(e.data.size());
        const quint32 method = e.deflate ? 8 : 0;
        QByteArray extra;
        if (e.zip64Extra) {
            put16(extra, 1); put16(extra, 8);
            put32(extra, size); put32(extra, 0);
        }
        put32(out, 0x04034b50); put16(out, 20); put16(out, 0); put16(out, method);
        put16(out, 0); put16(out, 0x21);                                       // time, date
        put32(out, crc); put32(out, quint32(packed.size())); put32(out, size);
        put16(out, quint32(name.size())); put16(out, 0);
        out += name;
        out += packed;
        put32(central, 0x02014b50); put16(central, 20); put16(central, 20); put16(central, 0); put16(central, method);
        put16(central, 0); put16(central, 0x21);
        put32(central, crc); put32(central, quint32(packed.size())); put32(central, size);
        put16(central, quint32(name.size())); put16(central, quint32(extra.size())); put16(central, 0); put16(central, 0);
        put16(central, 0); put32(central, 0); put32(central, offset);
        central += name;
        central += extra;
    }
    const quint32 at = quint32(out.size());
    out += central;
    put32(out, 0x06054b50); put16(out, 0); put16(out, 0);
    put16(out, quint32(entries.size())); put16(out, quint32(entries.size()));
    put32(out, quint32(central.size())); put32(out, at); put16(out, 0);
    return out;
}

inline bool write(const QString& path, const QList<Entry>& entries) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(archive(entries)) >= 0;
}

}  // namespace testzip
