// Hostile and odd workbooks through zuvo-apply (started through zuvo-shell):
// links of each kind pointed at a listener on loopback reach nothing, a
// stopped office ends the run with status 2, and far stray cells, damaged
// archives, error values, control characters, UTF-16 text and many rows
// without a code id are refused or told plainly. Outcomes are checked on the
// server and the file system. Code group TZHW_A.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include "platform/process_info.h"
#include "sheet/uno/lo_session.h"
#include "testdb.h"
#include "zip_writer.h"

using namespace zuvo::uno;
using namespace css::uno;

namespace {

// Drives zuvo-apply, through zuvo-shell, over workbooks built on the fly. Each run is judged by
// its exit status, its standard output and error, the connections a loopback listener received,
// and a snapshot of the TZHW_ code values. Builders nest: cells into rows, rows into a sheet body,
// and the body into a flat OpenDocument file or zip entries for testzip; .xls comes from a flat
// file through the office's own export. initTestCase adds the TZHW_A group and cleanupTestCase
// removes it. Before each test, init resets the values to the single row 01 and drains the
// listener, so rows added by runs without --dry-run do not carry over.
QStringList lines(const QString& s) { return s.split('\n', Qt::SkipEmptyParts); }

// Escaping keeps quotes, angle brackets and ampersands in cell text and formulas as character data
// in the generated XML.
QString esc(const QString& s) { return s.toHtmlEscaped(); }

// --- OpenDocument: flat (.fods) or zipped (.ods) -----------------------------

const char kOdfNs[] =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.2\"";

// A null string gives an empty cell. An empty but non-null one, such as "" in a list literal,
// still gives a string cell with an empty paragraph, so odfRow({QString()}) and odfRow({""})
// differ.
QString odfCell(const QString& text) {
    return text.isNull() ? QStringLiteral("<table:table-cell/>")
                         : QStringLiteral("<table:table-cell office:value-type=\"string\"><text:p>%1</text:p></table:table-cell>")
                               .arg(esc(text));
}

// The extra XML follows the given cells; after kRow's five values it becomes the sixth cell,
// column F, which the tests use for memo formulas and links.
QString odfRow(const QStringList& cells, const QString& extra = {}) {
    QString r = QStringLiteral("<table:table-row>");
    for (const QString& c : cells) r += odfCell(c);
    return r + extra + QStringLiteral("</table:table-row>");
}

// Six headings against five values: the sixth column is filled per case or left out.
const QStringList kHeads = {"코드ID", "코드값", "코드값명", "정렬순서", "사용여부", "메모"};
const QStringList kRow = {"TZHW_A", "03", "셋", "3", "Y"};  // the memo follows per case

// The body of the first sheet: shapes, then rows; more tables after it.
QString odfBody(const QString& shapes, const QString& rows, const QString& moreTables = {}) {
    // Shapes are wrapped in table:shapes only when given, ahead of the rows; moreTables lands
    // after the first table as further sheets, so the heading sheet stays first.
    return QStringLiteral("<office:body><office:spreadsheet><table:table table:name=\"Sheet1\">%1%2</table:table>%3"
                          "</office:spreadsheet></office:body>")
        .arg(shapes.isEmpty() ? QString() : QStringLiteral("<table:shapes>%1</table:shapes>").arg(shapes), rows,
             moreTables);
}

QByteArray fods(const QString& body) {
    // One self-contained XML document: the namespaces from kOdfNs and office:mimetype mark it as a
    // flat spreadsheet, encoded as UTF-8.
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document %1 "
                           "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">%2</office:document>")
                .arg(QLatin1String(kOdfNs), body))
        .toUtf8();
}

// Entries come in a fixed order: mimetype first, then the manifest, then content.xml, which tests
// reach as index 2 when they damage or grow it.
QList<testzip::Entry> odsEntries(const QString& body) {
    const QByteArray content = (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content %1>%2"
                                               "</office:document-content>")
                                    .arg(QLatin1String(kOdfNs), body))
                                   .toUtf8();
    const QByteArray manifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
        "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">"
        "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
        "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
        "</manifest:manifest>";
    return {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
            {"META-INF/manifest.xml", manifest},
            {"content.xml", content}};
}

// --- Office Open XML (.xlsx) ---------------------------------------------------

const char kRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

QString xlsxCell(const QString& ref, const QString& text) {
    // Inline strings need no shared-strings part; xml:space="preserve" keeps leading and trailing
    // spaces and tabs as written.
    return QStringLiteral("<c r=\"%1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">%2</t></is></c>").arg(ref, esc(text));
}

// Column letters are 'A' plus the index, so rows stay within 26 cells; with r = 2 the third cell
// becomes C2.
QString xlsxRow(int r, const QStringList& cells, const QString& extra = {}) {
    QString out = QStringLiteral("<row r=\"%1\">").arg(r);
    for (int c = 0; c < cells.size(); ++c)
        out += xlsxCell(QStringLiteral("%1%2").arg(QChar(u'A' + c)).arg(r), cells[c]);
    return out + extra + QStringLiteral("</row>");
}

// Empty URLs leave out the drawing or external-link parts, giving a plain one-sheet workbook.
struct XlsxParts {
    QString rows;               // <row> elements of the sheet
    QString pictureUrl;         // a picture linked to this address
    QString externalBookUrl;    // an external workbook the formulas refer to
};

// The five base parts always come first and in this order, so index 4 is sheet1.xml; optional
// parts are appended after them. Relationship ids are scoped per part: in the workbook rId1 is the
// sheet and rId2 the external link, while in the sheet and drawing rels, rId1 is the drawing and
// the image.
QList<testzip::Entry> xlsxEntries(const XlsxParts& p) {
    QString types = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>");
    QString workbookRels = QStringLiteral("<Relationship Id=\"rId1\" Type=\"%1/worksheet\" Target=\"worksheets/sheet1.xml\"/>")
                               .arg(QLatin1String(kRelNs));
    QString externalRefs, drawing;
    QList<testzip::Entry> extra;
    // The workbook lists rId2 as its external reference. The link part's own rId1 resolves, in its
    // rels, to the listener's address with TargetMode External, and the part holds a cached A1
    // value of its own.
    if (!p.externalBookUrl.isEmpty()) {
        types += "<Override PartName=\"/xl/externalLinks/externalLink1.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml\"/>";
        workbookRels += QStringLiteral("<Relationship Id=\"rId2\" Type=\"%1/externalLink\" Target=\"externalLinks/externalLink1.xml\"/>")
                            .arg(QLatin1String(kRelNs));
        externalRefs = "<externalReferences><externalReference r:id=\"rId2\"/></externalReferences>";
        extra << testzip::Entry{"xl/externalLinks/externalLink1.xml",
                                QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><externalLink "
                                               "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"%1\">"
                                               "<externalBook r:id=\"rId1\"><sheetNames><sheetName val=\"Sheet1\"/></sheetNames>"
                                               "<sheetDataSet><sheetData sheetId=\"0\"><row r=\"1\"><cell r=\"A1\" t=\"str\"><v>cached</v>"
                                               "</cell></row></sheetData></sheetDataSet></externalBook></externalLink>")
                                    .arg(QLatin1String(kRelNs))
                                    .toUtf8()}
              << testzip::Entry{"xl/externalLinks/_rels/externalLink1.xml.rels",
                                QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                                               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                               "<Relationship Id=\"rId1\" Type=\"%1/externalLinkPath\" Target=\"%2\" "
                                               "TargetMode=\"External\"/></Relationships>")
                                    .arg(QLatin1String(kRelNs), p.externalBookUrl)
                                    .toUtf8()};
    }
    // The picture is linked, not embedded: the blip carries r:link, whose target is the external
    // URL, and the anchor spans columns 1 to 3 and rows 3 to 8.
    if (!p.pictureUrl.isEmpty()) {
        types += "<Override PartName=\"/xl/drawings/drawing1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\"/>";
        drawing = "<drawing r:id=\"rId1\"/>";
        extra << testzip::Entry{"xl/worksheets/_rels/sheet1.xml.rels",
                                QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                                               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                               "<Relationship Id=\"rId1\" Type=\"%1/drawing\" Target=\"../drawings/drawing1.xml\"/>"
                                               "</Relationships>")
                                    .arg(QLatin1String(kRelNs))
                                    .toUtf8()}
              << testzip::Entry{"xl/drawings/drawing1.xml",
                                QStringLiteral(
                                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xdr:wsDr "
                                    "xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
                                    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"%1\">"
                                    "<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>3</xdr:row>"
                                    "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff>"
                                    "<xdr:row>8</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:pic><xdr:nvPicPr>"
                                    "<xdr:cNvPr id=\"2\" name=\"Picture 1\"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill>"
                                    "<a:blip r:link=\"rId1\"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr>"
                                    "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/>"
                                    "</xdr:twoCellAnchor></xdr:wsDr>")
                                    .arg(QLatin1String(kRelNs))
                                    .toUtf8()}
              << testzip::Entry{"xl/drawings/_rels/drawing1.xml.rels",
                                QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                                               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                               "<Relationship Id=\"rId1\" Type=\"%1/image\" Target=\"%2\" TargetMode=\"External\"/>"
                                               "</Relationships>")
                                    .arg(QLatin1String(kRelNs), p.pictureUrl)
                                    .toUtf8()};
    }
    types += "</Types>";
    QList<testzip::Entry> all = {
        {"[Content_Types].xml", types.toUtf8()},
        {"_rels/.rels", QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                                       "Id=\"rId1\" Type=\"%1/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>")
                            .arg(QLatin1String(kRelNs))
                            .toUtf8()},
        {"xl/workbook.xml", QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
                                           "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"%1\">"
                                           "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>%2</workbook>")
                                .arg(QLatin1String(kRelNs), externalRefs)
                                .toUtf8()},
        {"xl/_rels/workbook.xml.rels", QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                                                      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">%1"
                                                      "</Relationships>")
                                           .arg(workbookRels)
                                           .toUtf8()},
        {"xl/worksheets/sheet1.xml", QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
                                                    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                                    "xmlns:r=\"%1\"><sheetData>%2</sheetData>%3</worksheet>")
                                         .arg(QLatin1String(kRelNs), p.rows, drawing)
                                         .toUtf8()},
    };
    // Base parts precede the extras, keeping the indices other tests rely on.
    return all + extra;
}

// QVERIFY and QCOMPARE here return from this helper only: a failure marks the test failed, but the
// caller goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A TCP listener on loopback that only counts who came: nothing is answered,
// so an office that fetched a link would also wait on it.
class Listener {
public:
    // Port 0, left by the zeroed address, has the kernel choose a free port, read back with
    // getsockname. The socket is non-blocking so drain stops once the backlog is empty, and
    // close-on-exec keeps it out of the processes the tests start.
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::listen(fd_, 128);
        socklen_t len = sizeof(a);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Listener() {
        // Pending connections are accepted and closed before the socket itself.
        drain();
        ::close(fd_);
    }
    // The address of `path` on this listener, for links in the workbooks.
    QString url(const QString& path) const {
        // QUrl encodes the path; the host is the loopback address the socket is bound to.
        QUrl u;
        u.setScheme(QStringLiteral("http"));
        u.setHost(QStringLiteral("127.0.0.1"));
        u.setPort(port_);
        u.setPath('/' + path);
        return u.toString();
    }
    // Connections made since the last call.
    int drain() {
        // Connections the kernel completed wait in the backlog whether or not anyone accepts, so
        // accepting until accept4 fails counts every connect since the last drain, up to the
        // backlog of 128; each is closed at once, unanswered.
        int n = 0;
        for (;;) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) break;
            ::close(c);
            ++n;
        }
        return n;
    }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

}  // namespace

// Each slot runs against the shared temporary folder, listener and database connection below; the
// _data slots feed their namesakes row by row.
class TestHostileWorkbooks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void linksReachNothing_data();
    void linksReachNothing();
    void refusedOrToldPlainly_data();
    void refusedOrToldPlainly();
    void decomposedHangulIsOneValue();
    void stoppedOfficeEndsTheRun();
    void fifoLinkedPictureEndsInTime();
    void withoutSandboxUploadRefused();
    void latin1FileNameOpens();
    void hiddenActiveSheetGivesTheShownOne_data();
    void hiddenActiveSheetGivesTheShownOne();
    void linkedNonWorkbookNeverQuoted_data();
    void linkedNonWorkbookNeverQuoted();
    void datesInTextColumnsRefused_data();
    void datesInTextColumnsRefused();

private:
    // timeoutSec becomes the office's deadline; the whole run is bounded separately at 180000 ms.
    testdb::RunResult apply(const QStringList& args, int timeoutSec = 30, const QProcessEnvironment& more = {});
    QString snapshot();
    QString xlsFrom(const QString& fodsPath);
    // Created in initTestCase, before any query.
    std::unique_ptr<testdb::Admin> admin_;
    // Every built file goes here and is removed with the test object.
    QTemporaryDir dir_;
    // One listener for the whole test object, so every link in every workbook points at the same
    // port.
    Listener listener_;
};

void TestHostileWorkbooks::initTestCase() {
    QVERIFY(dir_.isValid());
    admin_ = std::make_unique<testdb::Admin>();
    // Rows a previous run may have left are removed first, so the insert of TZHW_A starts from
    // none.
    cleanupTestCase();
    admin_->exec("INSERT INTO zuvohr.hr_common_code (hr_code_id, hr_code_id_name, hr_code_value_length, "
                 "hr_code_value_ab, hr_admin_yn, hr_use_yn, hr_memo) VALUES "
                 "('TZHW_A', '거친 통합문서', 2, 'A', 'N', 'Y', '')");
}

void TestHostileWorkbooks::cleanupTestCase() {
    // The doubled backslash reaches SQL as a backslash before the underscore, so the underscore
    // matches itself rather than any one character.
    admin_->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id LIKE 'TZHW\\_%'");
    admin_->exec("DELETE FROM zuvohr.hr_common_code WHERE hr_code_id LIKE 'TZHW\\_%'");
}

void TestHostileWorkbooks::init() {
    admin_->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id LIKE 'TZHW\\_%'");
    // Each test starts from one value, 01 with history h1, which decomposedHangulIsOneValue checks
    // is left alone.
    admin_->exec("INSERT INTO zuvohr.hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, "
                 "hr_sort_seq, hr_use_yn, hr_memo, history) VALUES ('TZHW_A', '01', '하나', 1, 'Y', '', 'h1')");
    // Connections left from an earlier test are dropped so they are not counted against this one.
    listener_.drain();
}

testdb::RunResult TestHostileWorkbooks::apply(const QStringList& args, int timeoutSec, const QProcessEnvironment& more) {
    // The given variables are extended with the seeded office profile and the office deadline in
    // seconds.
    QProcessEnvironment env = more;
    env.insert("ZUVO_LO_SEED", testdb::bin("lo-profile-seed.xcu"));
    env.insert("ZUVO_OFFICE_TIMEOUT", QString::number(timeoutSec));
    // zuvo-shell starts zuvo-apply, named after "--", with the test's arguments.
    return testdb::run("zuvo-shell", QStringList{"--", testdb::bin("zuvo-apply")} + args, env, 180000);
}

// One line per TZHW_ value row, fields joined by '|', ordered so two snapshots compare as strings.
// The hex of the name column tells apart names that print alike but differ in bytes, such as
// composed and decomposed Hangul.
QString TestHostileWorkbooks::snapshot() {
    QStringList out;
    for (const QStringList& r : admin_->rows("SELECT hr_code_id, hr_code_value, hr_code_value_name, HEX(hr_code_value_name), "
                                             "hr_sort_seq, hr_use_yn, hr_memo, history FROM zuvohr.hr_common_code_value "
                                             "WHERE hr_code_id LIKE 'TZHW\\_%' ORDER BY hr_code_id, hr_code_value"))
        out << r.join('|');
    return out.join('\n');
}

// The office's own export of a flat workbook as BIFF8, read without updating
// its links; what the format keeps of them stays in the file.
QString TestHostileWorkbooks::xlsFrom(const QString& fodsPath) {
    // A session of its own is started for the export and terminated after it.
    LoSession lo;
    lo.start();
    Sequence<css::beans::PropertyValue> load(2);
    load.getArray()[0].Name = "Hidden";
    load.getArray()[0].Value <<= true;
    load.getArray()[1].Name = "UpdateDocMode";
    // NO_UPDATE keeps the load from refreshing the file's links, and Hidden keeps it out of view.
    load.getArray()[1].Value <<= css::document::UpdateDocMode::NO_UPDATE;
    Reference<css::frame::XComponentLoader> loader(lo.desktop(), UNO_QUERY_THROW);
    Reference<css::lang::XComponent> doc = loader->loadComponentFromURL(fileUrl(fodsPath), "_blank", 0, load);
    // The copy goes beside the input with its extension replaced: dir/external-xls.fods gives
    // dir/external-xls.xls.
    const QString xls = fodsPath.left(fodsPath.lastIndexOf('.')) + QStringLiteral(".xls");
    Sequence<css::beans::PropertyValue> store(1);
    store.getArray()[0].Name = "FilterName";
    store.getArray()[0].Value <<= OUString("MS Excel 97");
    Reference<css::frame::XStorable>(doc, UNO_QUERY_THROW)->storeToURL(fileUrl(xls), store);
    Reference<css::util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
    lo.terminate();
    return xls;
}

// Pictures and external references are tried in all four formats; linked objects, linked sheets
// and ranges, and WEBSERVICE only in the two OpenDocument ones, 14 rows in all.
void TestHostileWorkbooks::linksReachNothing_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("format");
    for (const char* f : {"fods", "ods", "xlsx", "xls"}) {
        QTest::newRow(qPrintable(QStringLiteral("linked picture, %1").arg(f))) << "picture" << f;
        QTest::newRow(qPrintable(QStringLiteral("external reference, %1").arg(f))) << "external" << f;
    }
    for (const char* f : {"fods", "ods"}) {
        QTest::newRow(qPrintable(QStringLiteral("linked object, %1").arg(f))) << "object" << f;
        QTest::newRow(qPrintable(QStringLiteral("linked sheet and cell range, %1").arg(f))) << "sheet" << f;
        QTest::newRow(qPrintable(QStringLiteral("web service formula, %1").arg(f))) << "webservice" << f;
    }
}

// Each row builds one linking workbook, runs a dry run on it, and expects no connection to the
// listener, the outcome its kind calls for, and the database unchanged.
void TestHostileWorkbooks::linksReachNothing() {
    QFETCH(QString, kind);
    QFETCH(QString, format);
    const QString base = dir_.filePath(kind + "-" + format);
    QString path;
    if (format == "xlsx") {
        XlsxParts p;
        QString memo;
        if (kind == "picture") p.pictureUrl = listener_.url("pic.png");
        if (kind == "external") {
            p.externalBookUrl = listener_.url("ext.xlsx");
            // [1] names the first external reference, the workbook's rId2; the cached value sits
            // in v, in column F of row 2.
            memo = "<c r=\"F2\" t=\"str\"><f>[1]Sheet1!A1</f><v>cached</v></c>";
        }
        p.rows = xlsxRow(1, kHeads) + xlsxRow(2, kRow, memo);
        path = base + ".xlsx";
        QVERIFY(testzip::write(path, xlsxEntries(p)));
    } else {
        QString shapes, memo, more;
        // A 2 cm frame holding either a linked image or a linked object, both set to load on open.
        const QString frame = QStringLiteral(
            "<draw:frame draw:name=\"f\" svg:x=\"1cm\" svg:y=\"3cm\" svg:width=\"2cm\" svg:height=\"2cm\">%1</draw:frame>");
        if (kind == "picture")
            shapes = frame.arg(QStringLiteral("<draw:image xlink:href=\"%1\" xlink:type=\"simple\" xlink:show=\"embed\" "
                                              "xlink:actuate=\"onLoad\"/>")
                                   .arg(listener_.url("pic.png")));
        if (kind == "object")
            shapes = frame.arg(QStringLiteral("<draw:object xlink:href=\"%1\" xlink:type=\"simple\" xlink:show=\"embed\" "
                                              "xlink:actuate=\"onLoad\"/>")
                                   .arg(listener_.url("obj.ods")));
        if (kind == "external")
            memo = QStringLiteral("<table:table-cell table:formula=\"of:=['%1'#$Sheet1.A1]\" office:value-type=\"string\" "
                                  "office:string-value=\"cached\"><text:p>cached</text:p></table:table-cell>")
                       .arg(listener_.url("ext.ods"));
        if (kind == "webservice")
            memo = QStringLiteral("<table:table-cell table:formula=\"of:=WEBSERVICE(&quot;%1&quot;)\" "
                                  "office:value-type=\"string\" office:string-value=\"cached\"><text:p>cached</text:p>"
                                  "</table:table-cell>")
                       .arg(listener_.url("ws"));
        if (kind == "sheet") {
            // Two links at once: a second sheet filled from a remote document every second, and a
            // cell range source in the memo cell.
            more = QStringLiteral("<table:table table:name=\"Linked\" table:print=\"false\"><table:table-source "
                                  "xlink:type=\"simple\" xlink:href=\"%1\" table:mode=\"copy-results-only\" "
                                  "table:table-name=\"Sheet1\" table:refresh-delay=\"PT1S\"/>%2</table:table>")
                       .arg(listener_.url("sheet.ods"), odfRow({"x"}));
            memo = QStringLiteral("<table:table-cell office:value-type=\"string\"><table:cell-range-source "
                                  "table:name=\"r\" xlink:type=\"simple\" xlink:href=\"%1\" table:filter-name=\"calc8\" "
                                  "table:last-column-spanned=\"1\" table:last-row-spanned=\"1\"/><text:p>cached</text:p>"
                                  "</table:table-cell>")
                       .arg(listener_.url("range.ods"));
        }
        // The heading row, then row 2 with kRow and the memo cell in column F.
        const QString body = odfBody(shapes, odfRow(kHeads) + odfRow(kRow, memo), more);
        if (format == "ods") {
            path = base + ".ods";
            QVERIFY(testzip::write(path, odsEntries(body)));
        } else {
            path = base + ".fods";
            writeFile(path, fods(body));
            if (format == "xls") {
                path = xlsFrom(path);
                listener_.drain();  // what the test's own export did is not the run's
            }
        }
    }
    const QString before = snapshot();
    // --dry-run, so the database stays as it was whatever the file holds.
    const auto r = apply({"--dry-run", path});
    // Zero means no part of the run fetched any link, however the run ended.
    QCOMPARE(listener_.drain(), 0);
    if (kind == "external" && format == "xls") {
        // The export keeps the reference to a web address as an unknown name:
        // the cell shows an error value and is refused as one.
        QVERIFY2(r.exitCode == 2 && r.err.contains("2행 F열 - 오류 값(#NAME?)이 있습니다."), qPrintable(r.out + r.err));
    } else if (kind == "external" || kind == "webservice") {
        // A formula that reads another document or the outside is refused, its cell named.
        QVERIFY2(r.exitCode == 2, qPrintable(r.out + r.err));
        QVERIFY2(r.err.contains(kind == "external" ? "2행 F열 - 다른 문서를 가리키는 수식입니다."
                                                   : "2행 F열 - 다른 문서나 바깥을 읽는 수식입니다(WEBSERVICE)."),
                 qPrintable(r.err));
    } else {
        // Links that are not formulas are passed over: row 03 is reported new and nothing is
        // refused.
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QCOMPARE(lines(r.out).value(0), QStringLiteral("new 1, changed 0, unchanged 0, refused 0"));
    }
    QCOMPARE(snapshot(), before);
}

// Each row gives a file name, whose extension also picks the sparse size when the bytes are empty,
// then its bytes, the exit status, and a piece of standard error the run must show.
void TestHostileWorkbooks::refusedOrToldPlainly_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");  // part of standard error

    const QString head = odfRow(kHeads);
    // A value far out in the sheet: row 20001, the last column.
    const QString far = QStringLiteral("<table:table-row table:number-rows-repeated=\"19998\"><table:table-cell/>"
                                       "</table:table-row><table:table-row><table:table-cell "
                                       "table:number-columns-repeated=\"16383\"/>%1</table:table-row>")
                            .arg(odfCell("far"));
    // Heading and kRow are rows 1 and 2, and the 19998 repeated rows fill 3 to 20000, so "far" is
    // in row 20001; 16383 empty cells before it put it in column 16384, XFD.
    QTest::newRow("stray far cell") << "far.fods" << fods(odfBody({}, head + odfRow(kRow) + far)) << 2
                                    << "20001행 XFD열 - 업로드 양식은 8열까지입니다.";
    // Nine cells in row 3: the ninth is column I, one past the form's eight.
    QTest::newRow("value in column I") << "column-i.fods"
                                       << fods(odfBody({}, head + odfRow(kRow) + odfRow({"TZHW_A", "04", "", "", "", "", "", "", "i"})))
                                       << 2 << "3행 I열 - 업로드 양식은 8열까지입니다.";

    // Damaged archives: a checksum that does not match, a sheet whose XML is
    // broken inside a whole archive, an archive cut short.
    QList<testzip::Entry> ods = odsEntries(odfBody({}, head + odfRow(kRow)));
    // Index 2 is content.xml in odsEntries' order; its stored checksum is made not to match.
    ods[2].wrongCrc = true;
    QTest::newRow("ods, checksum of the sheet wrong") << "crc.ods" << testzip::archive(ods) << 2 << "손상된 파일입니다(content.xml)";
    XlsxParts plain;
    plain.rows = xlsxRow(1, kHeads) + xlsxRow(2, kRow);
    QList<testzip::Entry> xlsx = xlsxEntries(plain);
    // xlsx[4] is sheet1.xml, taken by reference so the replace edits the entry; a 0x01 byte inside
    // the first row's tag name makes the XML ill-formed while the archive stays whole.
    QByteArray& sheet = xlsx[4].data;
    sheet.replace("<sheetData><row", "<sheetData><r\x01w");
    QTest::newRow("xlsx, sheet XML broken") << "broken.xlsx" << testzip::archive(xlsx) << 2
                                            << "손상된 파일입니다(xl/worksheets/sheet1.xml)";
    // The last 40 bytes are cut from a valid archive, so its end is missing; only the file name is
    // required in the message.
    const QByteArray whole = testzip::archive(xlsxEntries(plain));
    QTest::newRow("xlsx, cut short") << "short.xlsx" << whole.left(whole.size() - 40) << 2 << "short.xlsx";

    // Cells that are not text.
    QTest::newRow("error value of a formula, fods")
        << "div0.fods"
        << fods(odfBody({}, head + odfRow({"TZHW_A", "03"}, "<table:table-cell table:formula=\"of:=1/0\" "
                                                            "office:value-type=\"float\" office:value=\"0\"><text:p>#DIV/0!"
                                                            "</text:p></table:table-cell>")))
        << 2 << "2행 C열 - 오류 값(#DIV/0!)이 있습니다.";
    // t="e" marks an error cell; C2 follows the A2 and B2 cells xlsxRow writes.
    XlsxParts errors;
    errors.rows = xlsxRow(1, kHeads) + xlsxRow(2, {"TZHW_A", "03"}, "<c r=\"C2\" t=\"e\"><v>#N/A</v></c>");
    QTest::newRow("error value, xlsx") << "na.xlsx" << testzip::archive(xlsxEntries(errors)) << 2
                                       << "2행 C열 - 오류 값(#N/A)이 있습니다.";
    // _x0007_ is the spreadsheet format's escape for U+0007 inside string text, so the name holds
    // that control character once read.
    XlsxParts bell;
    bell.rows = xlsxRow(1, kHeads) + xlsxRow(2, {"TZHW_A", "03", "벨_x0007_소리"});
    QTest::newRow("control character, xlsx") << "bell.xlsx" << testzip::archive(xlsxEntries(bell)) << 2
                                             << "2행 C열(hr_code_value_name) - 제어 문자(U+0007)가 있습니다.";
    // A literal tab, kept by xml:space="preserve", is refused like any other control character, as
    // U+0009.
    XlsxParts tab;
    tab.rows = xlsxRow(1, kHeads) + xlsxRow(2, {"TZHW_A", "03", "가\t나"});
    QTest::newRow("tab inside a cell, xlsx") << "tab.xlsx" << testzip::archive(xlsxEntries(tab)) << 2
                                             << "2행 C열(hr_code_value_name) - 제어 문자(U+0009)가 있습니다.";

    // Text files in UTF-16 without a byte-order mark are named as such (with
    // one, they are read: see the window's upload).
    const QString csv = QStringLiteral("코드ID,코드값\r\nTZHW_A,03\r\n");
    // The raw QString code units, two bytes each, in the machine's byte order, with no mark.
    const QByteArray utf16(reinterpret_cast<const char*>(csv.utf16()), csv.size() * 2);
    QTest::newRow("UTF-16 text without a byte-order mark") << "utf16.csv" << utf16 << 2 << "UTF-16";

    // Formulas are read by their stored results; those reading outside the
    // workbook or changing by themselves are refused, their cell named.
    const auto formulaRow = [&](const QString& formula) {
        return fods(odfBody({}, head + odfRow(kRow, QStringLiteral("<table:table-cell table:formula=\"of:=%1\" "
                                                                  "office:value-type=\"string\" office:string-value=\"x\">"
                                                                  "<text:p>x</text:p></table:table-cell>")
                                                           .arg(esc(formula)))));
    };
    // A local file path inside INDIRECT is refused by name even though a stored result is there.
    QTest::newRow("INDIRECT to another document") << "indirect.fods"
                                                  << formulaRow("INDIRECT(\"'file:///etc/passwd'#$Sheet1.A1\")") << 2
                                                  << "2행 F열 - 다른 문서나 바깥을 읽는 수식입니다(INDIRECT).";
    QTest::newRow("NOW") << "now.fods" << formulaRow("NOW()") << 2 << "2행 F열 - 읽을 때마다 값이 바뀌는 수식입니다(NOW).";
    QTest::newRow("RAND") << "rand.fods" << formulaRow("1+RAND()") << 2
                          << "2행 F열 - 읽을 때마다 값이 바뀌는 수식입니다(RAND).";
    // A formula whose file holds no stored result would be calculated by the
    // office: refused, its cell named, in each format that can hold one.
    const QString unstoredCell = QStringLiteral("<table:table-cell table:formula=\"of:=1+1\"><text:p>2</text:p></table:table-cell>");
    const QString noResult = QStringLiteral("2행 F열 - 저장된 결과 값이 없는 수식입니다.");
    QTest::newRow("formula without a stored result, fods") << "unstored.fods" << fods(odfBody({}, head + odfRow(kRow, unstoredCell)))
                                                           << 2 << noResult;
    QTest::newRow("formula without a stored result, ods")
        << "unstored.ods" << testzip::archive(odsEntries(odfBody({}, head + odfRow(kRow, unstoredCell)))) << 2 << noResult;
    XlsxParts unstoredXlsx;
    // An f element without a v element: a formula with no cached value.
    unstoredXlsx.rows = xlsxRow(1, kHeads) + xlsxRow(2, kRow, "<c r=\"F2\"><f>1+1</f></c>");
    QTest::newRow("formula without a stored result, xlsx") << "unstored.xlsx" << testzip::archive(xlsxEntries(unstoredXlsx))
                                                           << 2 << noResult;
    // On a sheet not read, such a formula is no matter.
    QTest::newRow("formula without a stored result on another sheet")
        << "unstored-elsewhere.fods"
        << fods(odfBody({}, head + odfRow(kRow),
                        QStringLiteral("<table:table table:name=\"Other\">%1</table:table>").arg(odfRow({}, unstoredCell))))
        << 0 << "";

    // Bounds before the office: zip64 records, recorded sizes past the
    // bounds, data that unpacks past its recorded size, an endless XML token.
    QList<testzip::Entry> z64 = odsEntries(odfBody({}, head + odfRow(kRow)));
    // content.xml gets a zip64 extra field and is refused with its entry named.
    z64[2].zip64Extra = true;
    QTest::newRow("zip64 entry") << "zip64.ods" << testzip::archive(z64) << 2 << "zip64, content.xml";
    QList<testzip::Entry> bigPart = odsEntries(odfBody({}, head + odfRow(kRow)));
    // 65 MiB recorded for content.xml; the message is matched without its closing text.
    bigPart[2].recordedSize = qint64(65) * 1024 * 1024;
    QTest::newRow("part past its bound") << "bigpart.ods" << testzip::archive(bigPart) << 2
                                         << "압축을 풀면 너무 큰 파일입니다(content.xml";
    QList<testzip::Entry> bigWhole = odsEntries(odfBody({}, head + odfRow(kRow)));
    // Five one-byte pictures, each recorded at 60 MiB: the message expects the fifth, p4, where
    // the recorded total reaches 300 MiB, so no single part trips the per-part check first.
    for (int i = 0; i < 5; ++i)
        bigWhole << testzip::Entry{QStringLiteral("Pictures/p%1.png").arg(i), "x", false, false, qint64(60) * 1024 * 1024};
    QTest::newRow("whole past its bound") << "bigwhole.ods" << testzip::archive(bigWhole) << 2
                                          << "압축을 풀면 너무 큰 파일입니다(Pictures/p4.png";
    QList<testzip::Entry> bomb = odsEntries(odfBody({}, head + odfRow(kRow)));
    // 16 MiB of zeros, compressed, recorded as 1024 bytes: unpacking runs past the recorded size,
    // and the entry is called damaged.
    bomb << testzip::Entry{"Pictures/bomb.png", QByteArray(16 * 1024 * 1024, '\0'), false, true, 1024};
    QTest::newRow("zip bomb") << "bomb.ods" << testzip::archive(bomb) << 2 << "손상된 파일입니다(Pictures/bomb.png)";
    QList<testzip::Entry> comment = odsEntries(odfBody({}, head + odfRow(kRow)));
    // A 5 MiB comment right after the XML declaration's "?>", deflated so the archive itself stays
    // small; one XML token that long is refused.
    comment[2].data.insert(comment[2].data.indexOf("?>") + 2, "<!--" + QByteArray(5 * 1024 * 1024, 'c') + "-->");
    comment[2].deflate = true;
    QTest::newRow("endless XML comment") << "comment.ods" << testzip::archive(comment) << 2
                                         << "XML 항목이 너무 긴 파일입니다(content.xml)";
    // Sparse files far past the size bounds (empty bytes: made by truncation).
    QTest::newRow("2.5 GB text") << "huge.csv" << QByteArray() << 2 << "파일이 너무 큽니다(64 MiB까지)";
    QTest::newRow("1 GB workbook") << "huge.xlsx" << QByteArray() << 2 << "파일이 너무 큽니다(256 MiB까지)";

    // Headings are checked on every sheet: of headings alone, and an empty one.
    QTest::newRow("headings alone, wrong") << "heads-wrong.fods"
                                           << fods(odfBody({}, odfRow({"코드", "값", "이름", "순서", "사용", "메모"}))) << 2
                                           << "1행의 제목이 업로드 양식과 다릅니다.";
    // A single null cell writes an empty cell, so the heading row is blank and fails like wrong
    // headings.
    QTest::newRow("empty sheet") << "empty.fods" << fods(odfBody({}, odfRow({QString()}))) << 2
                                 << "1행의 제목이 업로드 양식과 다릅니다.";
    // Correct headings and no data: success, with the run saying it staged nothing.
    QTest::newRow("headings alone") << "heads.fods" << fods(odfBody({}, head)) << 0 << "no staged rows";

    // Rows the sheet hides or filters out are staged, and counted as such.
    const auto rowWith = [](const QString& value, const char* visibility) {
        // A full row with the given code value whose visibility is collapse, for a hidden row, or
        // filter, for a filtered one.
        return QStringLiteral("<table:table-row table:visibility=\"%1\">%2</table:table-row>")
            .arg(QLatin1String(visibility))
            .arg(odfCell("TZHW_A") + odfCell(value) + odfCell("숨은 값") + odfCell("5") + odfCell("Y"));
    };
    // Rows 3 and 4 are staged: the run succeeds and counts one hidden and one filtered row with
    // their row numbers.
    QTest::newRow("hidden and filtered rows")
        << "unseen.fods" << fods(odfBody({}, head + odfRow(kRow) + rowWith("04", "collapse") + rowWith("05", "filter")))
        << 0 << "숨긴 행 1건 (3행), 필터로 가린 행 1건 (4행)";

    // Many rows without a code id: a bounded number of lines and the count.
    QString many = head + odfRow(kRow);
    // Forty rows with an empty code id follow the valid row; the message gives the count and says
    // only the first ten are shown.
    for (int i = 0; i < 40; ++i) many += odfRow({"", "x"});
    QTest::newRow("forty rows without a code id") << "many.fods" << fods(odfBody({}, many)) << 0
                                                  << "코드ID나 코드값이 없는 행 40건을 건너뛰었습니다(처음 10건만 표시).";
}

// The bytes go to a file in the temporary folder. The run's status, its error text, the bound on
// repeated lines and, for refusals, the database are checked; the elapsed time is logged.
void TestHostileWorkbooks::refusedOrToldPlainly() {
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const QString path = dir_.filePath(file);
    writeFile(path, bytes);
    if (bytes.isEmpty())
        QCOMPARE(::truncate(QFile::encodeName(path).constData(), file.endsWith(".csv") ? 2500000000LL : 1LL << 30), 0);
    const QString before = snapshot();
    QElapsedTimer clock;
    clock.start();
    // Not a dry run: accepted files can write rows, which init removes before the next test.
    const auto r = apply({"--", path});
    qInfo("%s: status %d after %lld ms", qPrintable(file), r.exitCode, clock.elapsed());
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.out + r.err));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // No line of standard error repeats beyond the bound.
    QVERIFY2(r.err.count(QStringLiteral("코드ID가 유효하지 않습니다")) <= 10, qPrintable(r.err));
    // A refusal must leave every TZHW_ row as it was.
    if (exitCode == 2) QCOMPARE(snapshot(), before);
}

void TestHostileWorkbooks::decomposedHangulIsOneValue() {
    // 01 is stored composed; the workbook has it decomposed (unchanged), and
    // a new 03 decomposed (stored composed).
    const QString hanaNfd = QStringLiteral("하나").normalized(QString::NormalizationForm_D);
    const QString setNfd = QStringLiteral("셋").normalized(QString::NormalizationForm_D);
    QVERIFY(hanaNfd != QStringLiteral("하나"));
    const QString path = dir_.filePath("nfd.fods");
    writeFile(path, fods(odfBody({}, odfRow(kHeads) + odfRow({"TZHW_A", "01", hanaNfd, "1", "Y"}) +
                                         odfRow({"TZHW_A", "03", setNfd, "3", "Y"}))));
    // Not a dry run, so 03 is stored.
    const auto r = apply({path});
    // 01 compares equal to its stored composed name, so it counts as unchanged; 03 is new.
    QCOMPARE(lines(r.out).value(0), QStringLiteral("new 1, changed 0, unchanged 1, refused 0"));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(admin_->scalar("SELECT HEX(hr_code_value_name) FROM zuvohr.hr_common_code_value WHERE hr_code_id = 'TZHW_A' "
                            "AND hr_code_value = '03'"),
             QStringLiteral("EC858B"));  // 셋, composed
    // history is still h1: the unchanged row was not rewritten.
    QCOMPARE(admin_->scalar("SELECT history FROM zuvohr.hr_common_code_value WHERE hr_code_id = 'TZHW_A' "
                            "AND hr_code_value = '01'"),
             QStringLiteral("h1"));
}

void TestHostileWorkbooks::stoppedOfficeEndsTheRun() {
    // The office is stopped once it accepts on its pipe; the run's next call
    // to it passes its deadline, the office is ended and the run says why.
    const QString path = dir_.filePath("plain.fods");
    writeFile(path, fods(odfBody({}, odfRow(kHeads) + odfRow(kRow))));
    const QString pipes = pipeFolder();
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZUVO_LO_SEED", testdb::bin("lo-profile-seed.xcu"));
    // A 4-second office deadline, which the expected message repeats.
    env.insert("ZUVO_OFFICE_TIMEOUT", "4");
    run.setProcessEnvironment(env);
    run.start(testdb::bin("zuvo-shell"), {"--", testdb::bin("zuvo-apply"), "--dry-run", path});
    QVERIFY(run.waitForStarted());
    // The office whose pipe is new: found by its --accept argument.
    pid_t office = 0;
    QString profile;
    QElapsedTimer clock;
    clock.start();
    // Polled every 50 ms for up to 90 s, and only while the run is alive.
    while (office == 0 && clock.elapsed() < 90000 && run.state() == QProcess::Running) {
        QTest::qWait(50);
        // The run's own pipe: named after zuvo-apply, the shell's child.
        QStringList mine;
        // The shell's children are zuvo-apply, and pipe sockets named zuvo_lo_<pid>_* belong to
        // them, so offices of other runs are not matched.
        for (const auto& child : zuvo::childProcesses(run.processId()))
            mine += QDir(pipes).entryList({QStringLiteral("zuvo_lo_%1_*").arg(child.pid)}, QDir::System);
        for (const QString& sock : mine) {
            const QString name = pipeNameIn(sock);
            // Each process's NUL-separated cmdline is read; the office is the process whose accept
            // argument names this pipe, ended by ';'.
            for (const QString& p : QDir("/proc").entryList(QDir::Dirs)) {
                QFile cmd("/proc/" + p + "/cmdline");
                if (!cmd.open(QIODevice::ReadOnly)) continue;
                const QByteArray args = cmd.readAll();
                if (args.contains("soffice.bin") && args.contains(("pipe,name=" + name + ";").toUtf8())) {
                    office = pid_t(p.toInt());
                    const int at = args.indexOf("UserInstallation=file://");
                    profile = QString::fromUtf8(args.mid(at + 24, args.indexOf('\0', at) - at - 24));
                }
            }
        }
    }
    QVERIFY2(office > 0, "the office of the run was not found");
    // SIGSTOP freezes the office without ending it, so only the run's deadline can end the wait.
    QCOMPARE(::kill(office, SIGSTOP), 0);
    QVERIFY(run.waitForFinished(60000));
    const QString err = QString::fromUtf8(run.readAllStandardError());
    // Status 2, with a message naming the 4-second deadline.
    QCOMPARE(run.exitCode(), 2);
    QVERIFY2(err.contains("스프레드시트 프로그램이 4초 안에 응답하지 않아 종료했습니다"), qPrintable(err));
    // Ended with its profile; its pipe went with it or goes at the next start.
    QTRY_VERIFY_WITH_TIMEOUT(::kill(office, 0) != 0, 10000);
    // The profile is a file URL; QUrl turns it back into a local path before checking that it is
    // gone.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QUrl(QStringLiteral("file://") + profile).toLocalFile()), 10000);
}

// A picture linked to a FIFO nobody writes to: the run does not wait on it
// beyond its deadline, and nothing opens the FIFO for good.
void TestHostileWorkbooks::fifoLinkedPictureEndsInTime() {
    const QString fifo = dir_.filePath("picture.png");
    // An owner-only FIFO that nobody writes to, named like a picture.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString path = dir_.filePath("fifo.fods");
    writeFile(path, fods(odfBody(QStringLiteral("<draw:frame draw:name=\"f\" svg:x=\"1cm\" svg:y=\"3cm\" svg:width=\"2cm\" "
                                                "svg:height=\"2cm\"><draw:image xlink:href=\"%1\" xlink:type=\"simple\" "
                                                "xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame>")
                                     .arg(QUrl::fromLocalFile(fifo).toString()),
                                 odfRow(kHeads) + odfRow(kRow))));
    QElapsedTimer clock;
    clock.start();
    // A 10-second office deadline.
    const auto r = apply({"--dry-run", path}, 10);
    qInfo("a picture linked to a FIFO: the run ended after %lld ms with status %d", clock.elapsed(), r.exitCode);
    // The picture is not needed for the data: the run succeeds and stages row 03.
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    QCOMPARE(lines(r.out).value(0), QStringLiteral("new 1, changed 0, unchanged 0, refused 0"));
    // Nobody holds the FIFO open for reading: a writer that will not wait finds none.
    const int w = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    QCOMPARE(w, -1);
    // errno is read right after open: ENXIO is what a non-blocking write-only open of a FIFO gives
    // when no reader holds it open.
    QCOMPARE(errno, ENXIO);
}

// Where the sandbox cannot start, the upload is refused with a plain reason,
// unless the site's settings let the office read unconfined.
void TestHostileWorkbooks::withoutSandboxUploadRefused() {
    const QString path = dir_.filePath("plain-nosandbox.fods");
    writeFile(path, fods(odfBody({}, odfRow(kHeads) + odfRow(kRow))));
    QProcessEnvironment env;
    // A path that does not exist in the temporary folder makes the sandbox fail to start.
    env.insert("ZUVO_BWRAP", dir_.filePath("no-such-sandbox"));
    const auto refused = apply({"--dry-run", path}, 30, env);
    QVERIFY2(refused.exitCode == 2, qPrintable(refused.out + refused.err));
    QVERIFY2(refused.err.contains("업로드할 수 없습니다: 엑셀 파일을 격리된 환경(bubblewrap)에서 읽을 수 없습니다."),
             qPrintable(refused.err));

    // The site's settings with the unconfined office allowed.
    QFile conf(qEnvironmentVariable("ZUVO_GATEWAY_CONF"));
    QVERIFY(conf.open(QIODevice::ReadOnly));
    const QString allowing = dir_.filePath("gateway-unconfined.ini");
    // The site's settings plus an office section that allows the unconfined read.
    writeFile(allowing, conf.readAll() + "\n[office]\nunconfined_upload=yes\n");
    // Readable and writable by the owner alone.
    QVERIFY(QFile::setPermissions(allowing, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    env.insert("ZUVO_GATEWAY_CONF", allowing);
    const auto allowed = apply({"--dry-run", path}, 30, env);
    QVERIFY2(allowed.exitCode == 0, qPrintable(allowed.out + allowed.err));
    QCOMPARE(lines(allowed.out).value(0), QStringLiteral("new 1, changed 0, unchanged 0, refused 0"));
    // The allowed run says on standard error that it read unconfined.
    QVERIFY2(allowed.err.contains("unconfined"), qPrintable(allowed.err));
}

// A workbook whose active sheet is hidden: the office opens it on the first
// sheet it shows, and that sheet is what is read (the hidden one is not).
void TestHostileWorkbooks::hiddenActiveSheetGivesTheShownOne_data() {
    QTest::addColumn<QString>("format");
    QTest::newRow("fods") << "fods";
    QTest::newRow("ods") << "ods";
}

void TestHostileWorkbooks::hiddenActiveSheetGivesTheShownOne() {
    QFETCH(QString, format);
    // The first sheet is shown; the second, named active in the view
    // settings, is hidden by its table style.
    const QString ns = QStringLiteral(
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\" office:version=\"1.2\"");
    // The view settings name the hidden sheet as the active table.
    const QString settings = QStringLiteral(
        "<office:settings><config:config-item-set config:name=\"ooo:view-settings\"><config:config-item-map-indexed "
        "config:name=\"Views\"><config:config-item-map-entry><config:config-item config:name=\"ViewId\" "
        "config:type=\"string\">view1</config:config-item><config:config-item config:name=\"ActiveTable\" "
        "config:type=\"string\">숨은 시트</config:config-item></config:config-item-map-entry>"
        "</config:config-item-map-indexed></config:config-item-set></office:settings>");
    // ta1 shows a table and ta2 hides it.
    const QString styles = QStringLiteral(
        "<office:automatic-styles><style:style style:name=\"ta1\" style:family=\"table\"><style:table-properties "
        "table:display=\"true\"/></style:style><style:style style:name=\"ta2\" style:family=\"table\">"
        "<style:table-properties table:display=\"false\"/></style:style></office:automatic-styles>");
    const QString body = QStringLiteral(
        "<office:body><office:spreadsheet><table:table table:name=\"보이는 시트\" table:style-name=\"ta1\">%1</table:table>"
        "<table:table table:name=\"숨은 시트\" table:style-name=\"ta2\">%2</table:table></office:spreadsheet></office:body>")
                             .arg(odfRow(kHeads) + odfRow(kRow), odfRow(kHeads) + odfRow({"TZHW_A", "09", "숨은 시트 값", "9", "Y"}));
    const QString path = dir_.filePath("hidden-active." + format);
    // Flat: settings, styles and body in one document. Zipped: settings in settings.xml, listed in
    // the manifest, with styles and body in content.xml.
    if (format == "fods") {
        writeFile(path, (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document %1 "
                                        "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">%2%3%4</office:document>")
                             .arg(ns, settings, styles, body))
                            .toUtf8());
    } else {
        const QByteArray manifest =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
            "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">"
            "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
            "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
            "<manifest:file-entry manifest:full-path=\"settings.xml\" manifest:media-type=\"text/xml\"/>"
            "</manifest:manifest>";
        QVERIFY(testzip::write(
            path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                   {"META-INF/manifest.xml", manifest},
                   {"content.xml", QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content %1>%2%3"
                                                  "</office:document-content>")
                                       .arg(ns, styles, body)
                                       .toUtf8()},
                   {"settings.xml", QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-settings %1>%2"
                                                   "</office:document-settings>")
                                        .arg(ns, settings)
                                        .toUtf8()}}));
    }
    // Not a dry run: only 03 from the shown sheet is stored, so the values become 01 and 03, and
    // 09 from the hidden sheet is absent.
    const auto r = apply({path});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    QCOMPARE(lines(r.out).value(0), QStringLiteral("new 1, changed 0, unchanged 0, refused 0"));
    QCOMPARE(admin_->scalar("SELECT GROUP_CONCAT(hr_code_value ORDER BY hr_code_value) FROM zuvohr.hr_common_code_value "
                            "WHERE hr_code_id = 'TZHW_A'"),
             QStringLiteral("01,03"));
}

// A date cell in a text column is refused with its address: the office
// writes a date in its own locale's form, not the one the clerk saw.
void TestHostileWorkbooks::datesInTextColumnsRefused_data() {
    QTest::addColumn<QString>("source");  // the date style's number:format-source
    QTest::addColumn<int>("column");      // 0-based: the name or the memo
    // Column 5 is F, the memo; column 2 below is C, the name.
    QTest::newRow("the locale's own form, memo") << "language" << 5;
    QTest::newRow("a form of the file's own, name") << "fixed" << 2;
}

void TestHostileWorkbooks::datesInTextColumnsRefused() {
    QFETCH(QString, source);
    QFETCH(int, column);
    const QString path = dir_.filePath("date-" + source + ".fods");
    // The date style declares its own namespaces, which kOdfNs lacks, and reads month-day;
    // format-source language follows the locale, while fixed keeps the file's form.
    const QString styles = QStringLiteral(
        "<office:automatic-styles xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\"><number:date-style style:name=\"N1\" "
        "number:format-source=\"%1\"><number:month/><number:text>-</number:text><number:day/></number:date-style>"
        "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:data-style-name=\"N1\"/>"
        "</office:automatic-styles>")
                               .arg(source);
    QString row = QStringLiteral("<table:table-row>");
    // Six cells: the date at the chosen column and the rest from kRow, whose missing sixth value
    // falls back to the memo text.
    for (int c = 0; c < 6; ++c)
        row += c == column ? QStringLiteral("<table:table-cell table:style-name=\"ce1\" office:value-type=\"date\" "
                                            "office:date-value=\"2026-01-02\"><text:p>1-2</text:p></table:table-cell>")
                           : odfCell(kRow.value(c, QStringLiteral("메모")));
    row += QStringLiteral("</table:table-row>");
    // The styles come before the body inside the flat document.
    writeFile(path, fods(styles + odfBody({}, odfRow(kHeads) + row)));
    const QString before = snapshot();
    const auto r = apply({path});
    QVERIFY2(r.exitCode == 2, qPrintable(r.out + r.err));
    // 'A' + column gives the letter: column 5 names F and column 2 names C.
    QVERIFY2(r.err.contains(QStringLiteral("2행 %1열 - 날짜나 시간 형식의 셀입니다.").arg(QChar(u'A' + column))), qPrintable(r.err));
    QCOMPARE(snapshot(), before);
}

// A symbolic link to a file that is no workbook: nothing of what the file
// holds appears in any message, under a text file's name or a workbook's.
void TestHostileWorkbooks::linkedNonWorkbookNeverQuoted_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("named .csv") << "linked.csv" << "링크로 연 파일이라 시트의 내용은 보이지 않습니다";
    QTest::newRow("named .xlsx") << "linked.xlsx" << "스프레드시트 문서가 아닙니다: linked.xlsx";
}

void TestHostileWorkbooks::linkedNonWorkbookNeverQuoted() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    const QString secret = dir_.filePath("secret-" + name + ".txt");
    // A recognizable first line, so any quoting of the file's content would show in the output.
    writeFile(secret, "SECRET-FIRST-LINE:x:0:0\nsecond:line\n");
    const QString link = dir_.filePath(name);
    // A link left by an earlier row would make QFile::link fail.
    QFile::remove(link);
    QVERIFY(QFile::link(secret, link));
    const auto r = apply({"--dry-run", link});
    QVERIFY2(r.exitCode == 2, qPrintable(r.out + r.err));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // Neither output nor error may carry the marker.
    QVERIFY2(!(r.out + r.err).contains("SECRET"), qPrintable(r.out + r.err));
}

// A file name in Latin-1 bytes (not UTF-8) is opened by its bytes.
void TestHostileWorkbooks::latin1FileNameOpens() {
    // 0xE9 alone is not valid UTF-8, so the name exists only as bytes.
    const QByteArray name = QFile::encodeName(dir_.path()) + "/caf\xE9.fods";
    const QByteArray bytes = fods(odfBody({}, odfRow(kHeads) + odfRow(kRow)));
    // Created with open() on the raw bytes, not through a QString path.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZUVO_LO_SEED", testdb::bin("lo-profile-seed.xcu"));
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(dir_.path());
    // The name's bytes reach the program as they are through the shell.
    run.start("/bin/sh", {"-c", "exec \"$0\" -- \"$1\" --dry-run \"$(printf 'caf\\351.fods')\"", testdb::bin("zuvo-shell"),
                          testdb::bin("zuvo-apply")});
    QVERIFY(run.waitForFinished(120000));
    const QString out = QString::fromUtf8(run.readAllStandardOutput()), err = QString::fromUtf8(run.readAllStandardError());
    ::unlink(name.constData());  // the temporary folder cannot name it
    QVERIFY2(run.exitCode() == 0, qPrintable(out + err));
    // Success, with row 03 counted as new.
    QCOMPARE(lines(out).value(0), QStringLiteral("new 1, changed 0, unchanged 0, refused 0"));
}

QTEST_GUILESS_MAIN(TestHostileWorkbooks)
#include "test_hostile_workbooks.moc"
