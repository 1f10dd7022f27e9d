/*
 * Checks a zipped workbook before the office opens it and gathers facts about its sheets while
 * doing so. zipDamage finds the end record, reads the central directory, refuses zip64 archives
 * and limits the declared sizes before it unpacks anything. Each entry is then unpacked in pieces,
 * and its checksum, its size and, for XML parts, its well-formedness are checked, all under one
 * shared deadline. The XML tokens go to a scanner that notes each sheet's first formula cell with
 * no stored result: OdfFormulaScan reads content.xml and XlsxFormulaScan reads the workbook, its
 * relations and the worksheets. flatWorkbookFacts feeds an unzipped OpenDocument file to the same
 * ODF scanner.
 */
#include "sheet/uno/package_check.h"

#include <QFile>
#include <QXmlStreamReader>
#include <chrono>
#include <functional>
#include <map>
#include <vector>
#include <zlib.h>

namespace zuvo::uno {

namespace {

// Reads little-endian numbers from unaligned bytes. For example, the bytes 0x34 0x12 give 0x1234,
// and le32 joins two such halves with the second one on top.
quint32 le16(const uchar* p) { return quint32(p[0]) | quint32(p[1]) << 8; }
quint32 le32(const uchar* p) { return le16(p) | le16(p + 2) << 16; }

// One central-directory record. packed is the compressed byte count, size is the unpacked byte
// count, and localOffset is where the entry's local header starts.
struct Entry {
    QString name;
    quint32 method = 0, flags = 0, crc = 0, packed = 0, size = 0, localOffset = 0;
};

// Every error text names the part or area that failed, so the caller can show a reason without
// knowing the format.
QString damaged(const QString& part) { return QStringLiteral("손상된 파일입니다(%1)").arg(part); }

// Bounds of what a workbook may unpack to, checked before the office reads it.
constexpr quint64 kMaxPartBytes = quint64(64) * 1024 * 1024;
// Both bounds are checked against the sizes the directory declares, and checkEntry also stops
// inflating once the declared size is passed. So the real unpacked bytes never exceed these
// bounds.
constexpr quint64 kMaxPackageBytes = quint64(256) * 1024 * 1024;
// Bytes of XML a single token (a tag, a text, a comment) may span.
constexpr qint64 kMaxXmlTokenBytes = qint64(4) * 1024 * 1024;
// Seconds the whole check may take.
constexpr int kCheckSeconds = 30;

// The shifts turn the byte bounds into MiB, so the text shows 64 and 256.
QString tooLarge(const QString& part) {
    return QStringLiteral("압축을 풀면 너무 큰 파일입니다(%1, 부분 %2 MiB, 전체 %3 MiB까지)")
        .arg(part)
        .arg(kMaxPartBytes >> 20)
        .arg(kMaxPackageBytes >> 20);
}
QString zip64(const QString& part) {
    return QStringLiteral("지원하지 않는 압축 형식입니다(zip64, %1)").arg(part);
}
QString tooSlow() { return QStringLiteral("%1초 안에 확인할 수 없는 파일입니다").arg(kCheckSeconds); }

using Clock = std::chrono::steady_clock;

// Whether an extra field holds a zip64 record (header id 1).
bool hasZip64Extra(const uchar* p, quint32 len) {
    // Walks the header-id/size pairs of the extra field. A trailing record with fewer than 4 bytes
    // left ends the walk without being read.
    for (quint32 at = 0; at + 4 <= len;) {
        const quint32 id = quint32(p[at]) | quint32(p[at + 1]) << 8;
        const quint32 size = quint32(p[at + 2]) | quint32(p[at + 3]) << 8;
        if (id == 1) return true;
        at += 4 + size;
    }
    return false;
}

// Only parts ending in .xml or .rels get the XML checks and token scanning; every other part is
// checked only for its size and checksum.
bool isXmlPart(const QString& name) {
    return name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".rels"), Qt::CaseInsensitive);
}

using XmlTokens = std::function<void(const QXmlStreamReader&)>;

// Elements and attributes are matched by namespace URI rather than by prefix, so documents with
// any prefix are followed.
const QString kTableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kOfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");

// An attribute's whole-number value, `fallback` when it has none.
int intAttribute(const QXmlStreamAttributes& a, const QString& ns, const char* name, int fallback) {
    // A missing, unparsable, zero or negative value gives the fallback. So a repeat count of 0
    // counts as 1.
    bool ok = false;
    const int v = a.value(ns, QLatin1String(name)).toInt(&ok);
    return ok && v > 0 ? v : fallback;
}

// Follows the tables of an OpenDocument spreadsheet as its XML is read and
// notes each table's first formula cell that carries no value type (no
// stored result). Rows and cells are counted with their repeats.
class OdfFormulaScan {
public:
    // Must see the tokens in document order, because row_ and column_ are positions built up from
    // the elements already seen.
    void token(const QXmlStreamReader& r) {
        if (r.isStartElement()) {
            if (r.namespaceUri() != kTableNs) return;
            const auto name = r.name();
            if (name == QLatin1String("table")) {
                // A table inside a cell (an old form) is not a sheet.
                if (++depth_ == 1) {
                    ++sheets;
                    sheet_ = r.attributes().value(kTableNs, QLatin1String("name")).toString();
                    row_ = 0;
                    found_ = false;
                }
                return;
            }
            // Rows and cells of nested tables are ignored, so they neither move the position nor
            // get reported.
            if (depth_ != 1) return;
            if (name == QLatin1String("table-row")) {
                column_ = 0;
                rowRepeat_ = intAttribute(r.attributes(), kTableNs, "number-rows-repeated", 1);
            } else if (name == QLatin1String("table-cell") || name == QLatin1String("covered-table-cell")) {
                const QXmlStreamAttributes a = r.attributes();
                // Only the first unstored formula of each sheet is reported, because found_ stays
                // set until the next top-level table.
                if (!found_ && !a.value(kTableNs, QLatin1String("formula")).isEmpty() &&
                    !a.hasAttribute(kOfficeNs, QLatin1String("value-type"))) {
                    found_ = true;
                    out.append({sheet_, row_, column_});
                }
                // Covered cells advance the column too. For example, a cell with
                // number-columns-repeated="4" at column 0 puts the next cell at column 4.
                column_ += intAttribute(a, kTableNs, "number-columns-repeated", 1);
            }
        } else if (r.isEndElement() && r.namespaceUri() == kTableNs) {
            // A row is counted when it ends. For example, a row with number-rows-repeated="3" that
            // starts at row 2 makes the next row 5.
            if (r.name() == QLatin1String("table")) --depth_;
            else if (depth_ == 1 && r.name() == QLatin1String("table-row")) row_ += rowRepeat_;
        }
    }
    // out holds (sheet name, 0-based row, 0-based column) per sheet, and sheets counts top-level
    // tables only.
    QList<UnstoredFormula> out;
    int sheets = 0;

private:
    int depth_ = 0, row_ = 0, column_ = 0, rowRepeat_ = 1;
    bool found_ = false;
    QString sheet_;
};

// "B12" as a 0-based column and row; false when it is no cell address.
bool parseCellRef(QStringView ref, int& column, int& row) {
    // The letters are read as base 26 with A as 1, then the rest as the row. For example, "AB12"
    // gives c = 1*26 + 2 = 28, so column 27 and row 11. Refs with no letters, no number or row 0
    // are refused.
    int c = 0, i = 0;
    while (i < ref.size() && ref[i].isUpper()) c = c * 26 + (ref[i++].unicode() - u'A' + 1);
    bool ok = false;
    const int r = ref.mid(i).toInt(&ok);
    if (i == 0 || !ok || r < 1) return false;
    column = c - 1;
    row = r - 1;
    return true;
}

// The same for the sheets of an Office Open XML workbook: each worksheet
// part's first cell with a formula and no value, the parts named after their
// sheets from the workbook and its relations.
class XlsxFormulaScan {
public:
    // Returns the token handler for one part by its name; an empty function means the part is not
    // followed. The handlers fill separate maps, so parts may come in any archive order.
    XmlTokens forPart(const QString& part) {
        if (part == QLatin1String("xl/workbook.xml"))
            return [this](const QXmlStreamReader& r) {
                if (!r.isStartElement() || r.name() != QLatin1String("sheet")) return;
                QString id;
                for (const auto& a : r.attributes())
                    if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty()) id = a.value().toString();
                sheets_.emplace_back(r.attributes().value(QLatin1String("name")).toString(), id);
            };
        if (part == QLatin1String("xl/_rels/workbook.xml.rels"))
            return [this](const QXmlStreamReader& r) {
                if (!r.isStartElement() || r.name() != QLatin1String("Relationship")) return;
                QString target = r.attributes().value(QLatin1String("Target")).toString();
                // A target is made into a part name as it appears in the archive. For example,
                // "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", and
                // "/xl/worksheets/sheet1.xml" loses its leading slash.
                target = target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
                targets_[r.attributes().value(QLatin1String("Id")).toString()] = target;
            };
        if (part.startsWith(QLatin1String("xl/worksheets/")) && part.endsWith(QLatin1String(".xml")))
            return [this, part](const QXmlStreamReader& r) { sheetToken(part, r); };
        return {};
    }
    // Joins sheet name to relation id, then to part, then to found cell. It must run after all
    // parts are scanned, and sheets missing any link, or with no unstored formula, are left out.
    QList<UnstoredFormula> result() const {
        QList<UnstoredFormula> out;
        for (const auto& [name, id] : sheets_) {
            const auto target = targets_.find(id);
            if (target == targets_.end()) continue;
            const auto cell = found_.find(target->second);
            if (cell == found_.end()) continue;
            out.append({name, cell->second.first, cell->second.second});
        }
        return out;
    }
    int sheetCount() const { return int(sheets_.size()); }

private:
    void sheetToken(const QString& part, const QXmlStreamReader& r) {
        // Once a part has its first hit, the rest of its tokens are skipped.
        if (found_.count(part)) return;
        const auto name = r.name();
        if (r.isStartElement()) {
            if (name == QLatin1String("row")) {
                bool ok = false;
                const int n = r.attributes().value(QLatin1String("r")).toInt(&ok);
                // A row without a usable r attribute follows the previous one. Since row_ starts
                // at -1, the first such row is 0.
                row_ = ok && n > 0 ? n - 1 : row_ + 1;
                // Setting the column to -1 makes a following cell with no valid r land in column
                // 0.
                column_ = -1;
            } else if (name == QLatin1String("c")) {
                int c = 0, rr = 0;
                if (parseCellRef(r.attributes().value(QLatin1String("r")), c, rr)) {
                    column_ = c;
                    row_ = rr;
                } else {
                    ++column_;
                }
                inCell_ = true;
                formula_ = value_ = false;
            } else if (inCell_ && name == QLatin1String("f")) {
                formula_ = true;
            } else if (inCell_ && name == QLatin1String("v")) {
                value_ = true;
            }
        } else if (r.isEndElement() && name == QLatin1String("c")) {
            inCell_ = false;
            // A cell counts when it had an f child but no v child, that is, a formula with no
            // cached value.
            if (formula_ && !value_) found_[part] = {row_, column_};
        }
    }

    std::vector<std::pair<QString, QString>> sheets_;  // name, relation id, in the workbook's order
    std::map<QString, QString> targets_;               // relation id -> part
    std::map<QString, std::pair<int, int>> found_;     // part -> (row, column)
    int row_ = -1, column_ = -1;
    bool inCell_ = false, formula_ = false, value_ = false;
};

// Unpacks one entry in pieces, checking its size, checksum and, for an XML
// part, that the XML is well-formed (each token handed to `tokens` when
// given). Empty when whole.
QString checkEntry(QFile& f, const Entry& e, Clock::time_point deadline, QByteArray* keep = nullptr,
                   const XmlTokens& tokens = {}) {
    uchar local[30];
    // The local header is found through the directory's offset and must carry the local-header
    // signature. Its name and extra lengths may differ from the directory's, so they are read
    // here.
    if (!f.seek(e.localOffset) || f.read(reinterpret_cast<char*>(local), 30) != 30 || le32(local) != 0x04034b50)
        return damaged(e.name);
    // The local header may carry zip64 sizes of its own.
    const quint32 localNameLen = le16(local + 26), localExtraLen = le16(local + 28);
    if (le32(local + 18) == 0xFFFFFFFFu || le32(local + 22) == 0xFFFFFFFFu) return zip64(e.name);
    // Skips the local name to reach the local extra field.
    if (!f.seek(qint64(e.localOffset) + 30 + localNameLen)) return damaged(e.name);
    const QByteArray localExtra = f.read(localExtraLen);
    if (quint32(localExtra.size()) != localExtraLen) return damaged(e.name);
    if (hasZip64Extra(reinterpret_cast<const uchar*>(localExtra.constData()), localExtraLen)) return zip64(e.name);
    // Entries encrypted by the archive itself are not read here.
    if (e.flags & 1) return {};
    // Only stored (method 0) and deflated entries are accepted.
    if (e.method != 0 && e.method != Z_DEFLATED) return damaged(e.name);

    const bool xml = isXmlPart(e.name);
    QXmlStreamReader reader;
    // Bytes fed since the last whole token: a token longer than the bound
    // (a huge comment or text) is refused instead of gathered.
    qint64 sinceToken = 0;
    bool tokenTooLong = false;
    // Returns false on malformed XML or an over-long token. On the last piece, it also requires
    // that the document ended completely.
    auto feedXml = [&](const char* data, qint64 n, bool last) {
        if (!xml) return true;
        // addData copies: the buffer is reused for the next piece.
        reader.addData(QByteArray(data, qsizetype(n)));
        sinceToken += n;
        while (!reader.atEnd()) {
            reader.readNext();
            // A premature end only means the piece ended mid-token, so reading waits for the next
            // piece. On the last piece the same error counts as a failure.
            if (reader.error() == QXmlStreamReader::PrematureEndOfDocumentError && !last) break;
            if (reader.hasError()) return false;
            if (tokens) tokens(reader);
            sinceToken = 0;
        }
        if (sinceToken > kMaxXmlTokenBytes) {
            tokenTooLong = true;
            return false;
        }
        return !last || (!reader.hasError() && reader.atEnd());
    };
    auto failed = [&] {
        return tokenTooLong ? QStringLiteral("XML 항목이 너무 긴 파일입니다(%1)").arg(e.name) : damaged(e.name);
    };

    quint32 crc = crc32(0L, Z_NULL, 0);
    quint64 produced = 0;
    qint64 left = e.packed;
    std::vector<char> in(64 * 1024), out(256 * 1024);
    // Stored entries are copied straight from the file; packed equals the unpacked size here, and
    // the final check compares both with the CRC.
    if (e.method == 0) {
        while (left > 0) {
            const qint64 n = f.read(in.data(), std::min<qint64>(left, qint64(in.size())));
            if (n <= 0) return damaged(e.name);
            left -= n;
            crc = crc32(crc, reinterpret_cast<const Bytef*>(in.data()), uInt(n));
            produced += quint64(n);
            if (keep) keep->append(in.data(), qsizetype(n));
            if (!feedXml(in.data(), n, left == 0)) return failed();
            if (Clock::now() > deadline) return tooSlow();
        }
        // A zero-byte stored entry never enters the loop, so it is still handed to the XML check
        // once as its last piece.
        if (e.packed == 0 && !feedXml("", 0, true)) return failed();
    } else {
        z_stream zs = {};
        // Negative window bits select raw deflate without a zlib header, as ZIP entries store it.
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return damaged(e.name);
        // The guard frees the inflate state on every return path from the loop.
        struct End {
            z_stream* z;
            ~End() { inflateEnd(z); }
        } end{&zs};
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            if (zs.avail_in == 0) {
                // Running out of the entry's packed bytes before the stream ends means the data is
                // cut short.
                if (left <= 0) return damaged(e.name);
                const qint64 n = f.read(in.data(), std::min<qint64>(left, qint64(in.size())));
                if (n <= 0) return damaged(e.name);
                left -= n;
                zs.next_in = reinterpret_cast<Bytef*>(in.data());
                zs.avail_in = uInt(n);
            }
            zs.next_out = reinterpret_cast<Bytef*>(out.data());
            zs.avail_out = uInt(out.size());
            rc = inflate(&zs, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) return damaged(e.name);
            const qint64 n = qint64(out.size()) - zs.avail_out;
            crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data()), uInt(n));
            produced += quint64(n);
            // More than the recorded size is never unpacked.
            if (produced > e.size) return damaged(e.name);
            if (keep) keep->append(out.data(), qsizetype(n));
            if (!feedXml(out.data(), n, rc == Z_STREAM_END)) return failed();
            if (Clock::now() > deadline) return tooSlow();
        }
    }
    // Also catches streams that end early, where fewer bytes were produced than recorded.
    if (crc != e.crc || produced != e.size) return damaged(e.name);
    return {};
}

}  // namespace

// True only when the file opens and begins with the four-byte local-header signature. A shorter
// file or one that cannot be read gives false.
bool looksZipped(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray("PK\x03\x04", 4);
}

// Returns an empty string when the package passes all checks; otherwise it returns the first
// problem's text. facts is filled only on full success.
QString zipDamage(const QString& path, WorkbookFacts* facts) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return damaged(QStringLiteral("읽을 수 없음"));
    const qint64 size = f.size();
    // The end record lies within the last 64 KiB and 22 bytes.
    const qint64 tailAt = std::max<qint64>(0, size - (65535 + 22));
    if (!f.seek(tailAt)) return damaged(QStringLiteral("끝 레코드"));
    const QByteArray tail = f.readAll();
    qsizetype at = -1;
    // The search goes backwards from the last place a 22-byte record fits, so the signature
    // nearest the end wins.
    for (qsizetype i = tail.size() - 22; i >= 0; --i) {
        if (le32(reinterpret_cast<const uchar*>(tail.constData()) + i) == 0x06054b50) {
            at = i;
            break;
        }
    }
    if (at < 0) return damaged(QStringLiteral("끝 레코드"));
    const uchar* eocd = reinterpret_cast<const uchar*>(tail.constData()) + at;
    const quint32 count = le16(eocd + 10), dirSize = le32(eocd + 12), dirAt = le32(eocd + 16);
    // A 64-bit archive (zip64) is never a workbook of ours: refused, as its
    // sizes could not be bounded here.
    if (count == 0xFFFF || dirSize == 0xFFFFFFFFu || dirAt == 0xFFFFFFFFu) return zip64(QStringLiteral("목록"));
    // A zip64 locator sits just before the end record, so its signature 20 bytes back also marks a
    // zip64 archive.
    if (at >= 20 && le32(eocd - 20) == 0x07064b50) return zip64(QStringLiteral("목록"));
    // One deadline covers the manifest and every entry, so the whole check, not each part, is
    // bounded.
    const auto deadline = Clock::now() + std::chrono::seconds(kCheckSeconds);
    if (qint64(dirAt) + dirSize > size || !f.seek(dirAt)) return damaged(QStringLiteral("목록"));
    const QByteArray dir = f.read(dirSize);
    if (quint32(dir.size()) != dirSize) return damaged(QStringLiteral("목록"));
    std::vector<Entry> entries;
    quint64 total = 0;
    const uchar* p = reinterpret_cast<const uchar*>(dir.constData());
    qsizetype pos = 0;
    for (quint32 k = 0; k < count; ++k) {
        // Each record needs its 46 fixed bytes inside the directory, and every variable-length
        // field is bounds-checked before use.
        if (pos + 46 > dir.size() || le32(p + pos) != 0x02014b50) return damaged(QStringLiteral("목록"));
        Entry e;
        e.flags = le16(p + pos + 8);
        e.method = le16(p + pos + 10);
        e.crc = le32(p + pos + 16);
        e.packed = le32(p + pos + 20);
        e.size = le32(p + pos + 24);
        const quint32 nameLen = le16(p + pos + 28), extraLen = le16(p + pos + 30), commentLen = le16(p + pos + 32);
        e.localOffset = le32(p + pos + 42);
        if (pos + 46 + nameLen > dir.size()) return damaged(QStringLiteral("목록"));
        e.name = QString::fromUtf8(dir.constData() + pos + 46, nameLen);
        if (pos + 46 + nameLen + extraLen > dir.size()) return damaged(QStringLiteral("목록"));
        if (e.packed == 0xFFFFFFFFu || e.size == 0xFFFFFFFFu || e.localOffset == 0xFFFFFFFFu ||
            hasZip64Extra(p + pos + 46 + nameLen, extraLen))
            return zip64(e.name);
        pos += 46 + nameLen + extraLen + commentLen;
        if (e.size > kMaxPartBytes) return tooLarge(e.name);
        total += e.size;
        // For example, five 60 MiB parts each pass the part bound, but the fifth brings the total
        // to 300 MiB and is refused.
        if (total > kMaxPackageBytes) return tooLarge(e.name);
        entries.push_back(e);
    }
    // A password-protected OpenDocument keeps its parts encrypted: they are
    // not read here, and the office asks for the password (and is refused).
    for (const Entry& e : entries) {
        if (e.name != QLatin1String("META-INF/manifest.xml")) continue;
        QByteArray manifest;
        const QString problem = checkEntry(f, e, deadline, &manifest);
        if (!problem.isEmpty()) return problem;
        // An encrypted package returns success before any other part is read, and facts stays
        // untouched.
        if (manifest.contains("encryption-data")) return {};
    }
    OdfFormulaScan odf;
    XlsxFormulaScan xlsx;
    for (const Entry& e : entries) {
        // Directory entries ending in '/' are folders with no data to check.
        if (e.name.endsWith(QLatin1Char('/'))) continue;  // a folder
        XmlTokens tokens;
        // content.xml goes to the ODF scanner, and every other part goes to the xlsx scanner,
        // which may return no handler.
        if (facts && e.name == QLatin1String("content.xml"))
            tokens = [&odf](const QXmlStreamReader& r) { odf.token(r); };
        else if (facts)
            tokens = xlsx.forPart(e.name);
        const QString problem = checkEntry(f, e, deadline, nullptr, tokens);
        if (!problem.isEmpty()) return problem;
    }
    if (facts) {
        // Both scanners' results are joined; a package usually fills only one of them.
        facts->unstored = odf.out + xlsx.result();
        facts->sheets = odf.sheets + xlsx.sheetCount();
    }
    return {};
}

// Reads an unzipped OpenDocument file in pieces for its unstored formulas and sheet count. An
// unreadable or malformed file gives empty facts.
WorkbookFacts flatWorkbookFacts(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const auto deadline = Clock::now() + std::chrono::seconds(kCheckSeconds);
    OdfFormulaScan odf;
    QXmlStreamReader reader;
    std::vector<char> buf(256 * 1024);
    qint64 sinceToken = 0;
    for (;;) {
        const qint64 n = f.read(buf.data(), qint64(buf.size()));
        if (n <= 0) break;
        reader.addData(QByteArray(buf.data(), qsizetype(n)));
        sinceToken += n;
        while (!reader.atEnd()) {
            reader.readNext();
            // Waits for more data. At end of file the loop simply stops, so an unfinished document
            // still returns what was found.
            if (reader.error() == QXmlStreamReader::PrematureEndOfDocumentError) break;
            if (reader.hasError()) return {};  // the office refuses it on its own
            odf.token(reader);
            sinceToken = 0;
        }
        // An over-long token or the deadline ends the read with the formulas found so far and a
        // sheet count of 0.
        if (sinceToken > kMaxXmlTokenBytes || Clock::now() > deadline) return {odf.out, 0};
    }
    return {odf.out, odf.sheets};
}

}  // namespace zuvo::uno
