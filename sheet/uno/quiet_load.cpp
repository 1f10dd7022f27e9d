/*
 * Loads a spreadsheet file into a running office session with no dialog, and turns every refusal
 * into a QuietLoadError that carries a LoadRefusal and a Korean message. loadSpreadsheetQuietly
 * first checks the path and the session, then checks a zipped file with zipDamage and asks the
 * office's type detection through detectedType. Next it confirms the type through
 * isSpreadsheetType, picks the import filter and, for a .csv, builds text-import options from
 * guessTextEncoding. Only then does it load the file. Detection and load each use a
 * DecliningHandler, and that handler's askedForPassword flag decides whether a failure is reported
 * as a password refusal. plainOfficeFailure turns the office exception being handled into plain
 * text.
 */
#include "sheet/uno/quiet_load.h"

#include "sheet/uno/package_check.h"
#include "sheet/uno/text_encoding.h"

#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/document/XTypeDetection.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/task/PasswordRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/implbase1.hxx>
#include <rtl/ref.hxx>

#include <QFile>
#include <QFileInfo>
#include <vector>

namespace zuvo::uno {

using namespace css::uno;
using css::beans::PropertyValue;

namespace {

// Answers every question of the office with "abort" (or, where a request
// offers no abort, with nothing: the office then takes its default refusal),
// and remembers whether a password was asked for.
class DecliningHandler : public cppu::WeakImplHelper1<css::task::XInteractionHandler> {
public:
    void SAL_CALL handle(const Reference<css::task::XInteractionRequest>& request) override {
        if (!request.is()) return;
        // The password flag is set before any answer is given, so the caller can report a password
        // even though the request itself is then aborted.
        if (request->getRequest().isExtractableTo(cppu::UnoType<css::task::PasswordRequest>::get()))
            askedForPassword = true;
        const Sequence<Reference<css::task::XInteractionContinuation>> options = request->getContinuations();
        // Selects the first abort found among the continuations and stops there; no approval or
        // other continuation is ever selected.
        for (const auto& c : options) {
            Reference<css::task::XInteractionAbort> abort(c, UNO_QUERY);
            if (abort.is()) {
                abort->select();
                return;
            }
        }
    }
    // The caller reads this after detection or load returns. It becomes true once any request to
    // this handler carried a PasswordRequest, and nothing resets it.
    bool askedForPassword = false;
};

PropertyValue prop(const char* name, const Any& value) {
    PropertyValue p;
    p.Name = OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

// Returns the named entry's string value. A missing name, or a value that is not a string, gives
// an empty text.
QString valueOf(const Sequence<PropertyValue>& props, const char* name) {
    for (const PropertyValue& p : props) {
        if (p.Name.equalsAscii(name)) {
            OUString s;
            p.Value >>= s;
            return toQ(s);
        }
    }
    return {};
}

// Creates the service by name through the context's service manager; callers then query the
// interface they need with UNO_QUERY_THROW.
Reference<XInterface> service(const Reference<XComponentContext>& ctx, const char* name) {
    return ctx->getServiceManager()->createInstanceWithContext(OUString::createFromAscii(name), ctx);
}

// Looks up the detected type in the type detection registry and returns its PreferredFilter entry.
// An empty or unknown type gives an empty text, and isSpreadsheetType reads that as not a
// spreadsheet.
QString preferredFilter(const Reference<XComponentContext>& ctx, const QString& type) {
    Reference<css::container::XNameAccess> types(service(ctx, "com.sun.star.document.TypeDetection"), UNO_QUERY_THROW);
    if (type.isEmpty() || !types->hasByName(toOU(type))) return {};
    Sequence<PropertyValue> props;
    types->getByName(toOU(type)) >>= props;
    return valueOf(props, "PreferredFilter");
}

// The office's comma-separated text filter. It is compared with a type's preferred filter to tell
// plain text from a workbook.
const QString kCsvFilter = QStringLiteral("Text - txt - csv (StarCalc)");

// The largest text file read.
constexpr qint64 kMaxTextFileBytes = qint64(64) * 1024 * 1024;

QString nameOf(const QString& path) { return QFileInfo(path).fileName(); }

}  // namespace

// Call only inside a catch handler. The bare throw rethrows the exception being handled so its
// type can be tested; with no exception active, it ends the program through std::terminate. A
// DisposedException (connection gone) gives the fixed "program ended" text, and any other
// exception gives fallback.
QString plainOfficeFailure(const QString& fallback) {
    try {
        throw;
    } catch (const css::lang::DisposedException&) {
        return QStringLiteral("스프레드시트 프로그램이 종료되었습니다");
    } catch (...) {
        return fallback;
    }
}

// Asks TypeDetection for the file's type name. A DecliningHandler goes in the descriptor so that
// any prompt raised during detection is aborted.
QString detectedType(const Reference<XComponentContext>& ctx, const QString& path, bool* askedForPassword) {
    Reference<css::document::XTypeDetection> detection(service(ctx, "com.sun.star.document.TypeDetection"),
                                                       UNO_QUERY_THROW);
    rtl::Reference<DecliningHandler> declining(new DecliningHandler);
    Reference<css::task::XInteractionHandler> handler(declining.get());
    // The guard writes the handler's password flag to the caller when the function leaves,
    // including when queryTypeByDescriptor throws. A caller that catches the exception still
    // learns that a password was asked for.
    struct Tell {
        rtl::Reference<DecliningHandler> h;
        bool* out;
        ~Tell() {
            if (out) *out = h->askedForPassword;
        }
    } tell{declining, askedForPassword};
    Sequence<PropertyValue> descriptor(2);
    descriptor.getArray()[0] = prop("URL", Any(fileUrl(path)));
    descriptor.getArray()[1] = prop("InteractionHandler", Any(handler));
    return toQ(detection->queryTypeByDescriptor(descriptor, true));
}

// Maps the type to its preferred filter, then reads that filter's DocumentService from the
// FilterFactory. Only a filter whose document service is SpreadsheetDocument passes; an empty or
// unknown filter gives false.
bool isSpreadsheetType(const Reference<XComponentContext>& ctx, const QString& type) {
    const QString filter = preferredFilter(ctx, type);
    if (filter.isEmpty()) return false;
    Reference<css::container::XNameAccess> filters(service(ctx, "com.sun.star.document.FilterFactory"),
                                                   UNO_QUERY_THROW);
    if (!filters->hasByName(toOU(filter))) return false;
    Sequence<PropertyValue> props;
    filters->getByName(toOU(filter)) >>= props;
    return valueOf(props, "DocumentService") == QLatin1String("com.sun.star.sheet.SpreadsheetDocument");
}

// Refuses in a fixed order before the office reads anything: a relative path, a missing file, a
// stopped session. Then, inside the try: a damaged zip, a password prompt, a non-spreadsheet type,
// text under a workbook's name, and text in a bad encoding.
Reference<css::lang::XComponent> loadSpreadsheetQuietly(LoSession& session, const QString& path,
                                                        const QuietLoadOptions& options) {
    const QString name = nameOf(path);
    // A relative path is refused as Missing before the existence check, so its message asks for a
    // full path instead of saying the file was not found.
    if (QFileInfo(path).isRelative())
        throw QuietLoadError(LoadRefusal::Missing, QStringLiteral("파일은 전체 경로로 지정해야 합니다: %1").arg(path));
    if (!QFileInfo(path).isFile())
        throw QuietLoadError(LoadRefusal::Missing, QStringLiteral("파일을 찾을 수 없습니다: %1").arg(path));
    if (!session.running())
        throw QuietLoadError(LoadRefusal::OfficeGone, QStringLiteral("스프레드시트 프로그램이 실행되고 있지 않습니다"));

    const Reference<XComponentContext> ctx = session.context();
    // The handler is kept referenced here so that refusal() can read its password flag after
    // loadComponentFromURL returns or throws.
    rtl::Reference<DecliningHandler> handler(new DecliningHandler);
    // Hidden must stay the first entry, because args[0] is overwritten below when the workbook is
    // known to hold one sheet.
    std::vector<PropertyValue> args = {
        prop("Hidden", Any(options.hidden)),
        prop("ReadOnly", Any(options.readOnly)),
        prop("MacroExecutionMode",
             Any(options.noMacros ? css::document::MacroExecMode::NEVER_EXECUTE
                                  : css::document::MacroExecMode::USE_CONFIG_REJECT_CONFIRMATION)),
        // Links (pictures, objects, other workbooks) are neither updated nor
        // fetched; the profile blocks linked pictures besides.
        prop("UpdateDocMode", Any(css::document::UpdateDocMode::NO_UPDATE)),
        prop("InteractionHandler", Any(Reference<css::task::XInteractionHandler>(handler.get()))),
        prop("RepairPackage", Any(false)),
    };
    try {
        bool password = false;
        // A .csv is comma-separated text for Calc whatever its content looks
        // like to the detection (which may take plain text for a text document).
        const bool csv = path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
        // A zipped file is checked whole and within its bounds before the
        // office reads any of it (its type detection too): a damaged part
        // would be repaired or skipped by the office, and the sheet read
        // empty or in part.
        const bool zipped = !csv && looksZipped(path);
        // Facts are cleared first so a caller reusing the struct never sees a previous file's
        // facts. They are then filled only by zipDamage for a zipped file, or by flatWorkbookFacts
        // for a flat XML one.
        if (options.facts) *options.facts = {};
        if (zipped) {
            const QString damage = zipDamage(path, options.facts);
            if (!damage.isEmpty())
                throw QuietLoadError(LoadRefusal::Unreadable, QStringLiteral("파일을 열 수 없습니다: %1 - %2").arg(name, damage));
        }
        // A .csv skips type detection entirely: its type stays empty and the CSV filter is used
        // directly.
        const QString type = csv ? QString() : detectedType(ctx, path, &password);
        if (password)
            throw QuietLoadError(LoadRefusal::Password,
                                 QStringLiteral("파일을 열 수 없습니다: %1 - 암호로 보호된 파일입니다(password-protected).").arg(name));
        if (!csv && !isSpreadsheetType(ctx, type))
            throw QuietLoadError(LoadRefusal::NotSpreadsheet, QStringLiteral("스프레드시트 문서가 아닙니다: %1").arg(name));
        // A flat OpenDocument file is XML as it stands.
        if (options.facts && !csv && !zipped && type.contains(QLatin1String("FlatXML")))
            *options.facts = flatWorkbookFacts(path);
        // facts->sheets is 0 when the count is unknown, so only an exact count of 1 forces Hidden;
        // a .csv always counts as one sheet.
        if (options.hiddenWhenOneSheet && (csv || (options.facts && options.facts->sheets == 1)))
            args[0] = prop("Hidden", Any(true));
        const QString filter = csv ? kCsvFilter : preferredFilter(ctx, type);
        // A file not named .csv whose detected type prefers the CSV filter is plain text under
        // another name. It is refused when the caller accepts text only from .csv files.
        if (options.textOnlyFromCsv && !csv && filter == kCsvFilter)
            throw QuietLoadError(LoadRefusal::NotSpreadsheet, QStringLiteral("스프레드시트 문서가 아닙니다: %1").arg(name));
        args.push_back(prop("FilterName", Any(toOU(filter))));
        if (filter == kCsvFilter) {
            // The text is read in the encoding it carries.
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                throw QuietLoadError(LoadRefusal::Missing, QStringLiteral("파일을 찾을 수 없습니다: %1").arg(path));
            // Read block by block: the guess from the first block that tells,
            // the rest checked in that encoding, never the whole in memory.
            const EncodingGuess g = guessTextEncoding(f, kMaxTextFileBytes);
            if (g.tooLarge)
                throw QuietLoadError(LoadRefusal::Unreadable, QStringLiteral("파일을 열 수 없습니다: %1 - 파일이 너무 큽니다(%2 MiB까지).")
                                                                  .arg(name)
                                                                  .arg(kMaxTextFileBytes >> 20));
            if (g.utf16)
                throw QuietLoadError(LoadRefusal::Unreadable,
                                     QStringLiteral("파일을 읽을 수 없습니다: %1 - UTF-16 텍스트입니다. UTF-8 또는 CP949로 저장해 주세요.")
                                         .arg(name));
            // None means the text decodes as neither UTF-8 nor CP949; badLine is the line number
            // the message reports.
            if (g.encoding == TextEncoding::None)
                throw QuietLoadError(LoadRefusal::Unreadable,
                                     QStringLiteral("파일을 읽을 수 없습니다: %1 - %2행이 UTF-8로도 CP949로도 읽히지 않습니다.")
                                         .arg(name)
                                         .arg(g.badLine));
            // Comma separated, double-quoted, from line 1, every column as
            // text: a CSV has no types, and "0012" or "=..." must arrive as written.
            const char* charset = g.encoding == TextEncoding::Utf8 ? "76" : g.encoding == TextEncoding::Utf16 ? "65535" : "62";
            QString columns;
            // Builds the per-column list for columns 1 to 64. c=1 gives "1/2" and c=2 adds "/2/2",
            // so three columns read "1/2/2/2/3/2"; columns past 64 are not listed.
            for (int c = 1; c <= 64; ++c) columns += QStringLiteral("%1%2/2").arg(c > 1 ? "/" : "").arg(c);
            args.push_back(prop("FilterOptions",
                                Any(toOU(QStringLiteral("44,34,%1,1,%2,0,true,false,,,false,,false")
                                             .arg(QLatin1String(charset), columns)))));
        }
    } catch (const QuietLoadError&) {
        // A refusal from the checks above passes through unchanged; only office exceptions are
        // rewrapped below.
        throw;
    } catch (const Exception&) {
        // Any office exception during detection, the filter lookup or the zip check becomes
        // OfficeGone. Its text comes from plainOfficeFailure, with the unknown-format text as the
        // fallback.
        throw QuietLoadError(LoadRefusal::OfficeGone, QStringLiteral("파일을 열 수 없습니다: %1 - %2")
                                                          .arg(name, plainOfficeFailure(QStringLiteral("파일 형식을 알 수 없습니다"))));
    }

    Sequence<PropertyValue> seq(sal_Int32(args.size()));
    std::copy(args.begin(), args.end(), seq.getArray());
    Reference<css::lang::XComponent> doc;
    // Picks the refusal for a failed load. A password prompt seen by the handler wins over
    // everything. A non-empty office reason (the connection dropped) means OfficeGone. Anything
    // else is reported as a damaged or unreadable file.
    auto refusal = [&](const QString& officeReason) {
        if (handler->askedForPassword)
            return QuietLoadError(LoadRefusal::Password,
                                  QStringLiteral("파일을 열 수 없습니다: %1 - 암호로 보호된 파일입니다(password-protected).").arg(name));
        if (!officeReason.isEmpty())
            return QuietLoadError(LoadRefusal::OfficeGone, QStringLiteral("파일을 열 수 없습니다: %1 - %2").arg(name, officeReason));
        return QuietLoadError(LoadRefusal::Unreadable,
                              QStringLiteral("파일을 열 수 없습니다: %1 - 손상되었거나 읽을 수 없는 파일입니다.").arg(name));
    };
    try {
        Reference<css::frame::XComponentLoader> loader(session.desktop(), UNO_QUERY_THROW);
        doc = loader->loadComponentFromURL(fileUrl(path), "_blank", 0, seq);
    } catch (const Exception&) {
        // An empty fallback lets refusal() tell a dropped connection apart from an ordinary load
        // failure.
        throw refusal(plainOfficeFailure(QString()));
    }
    // A load that returns no component without throwing counts as unreadable, unless a password
    // was asked for.
    if (!doc.is()) throw refusal(QString());
    // A loaded component that is not a spreadsheet is closed before the refusal so it does not
    // stay open in the office; a failing close is ignored.
    if (!Reference<css::sheet::XSpreadsheetDocument>(doc, UNO_QUERY).is()) {
        try {
            Reference<css::util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
        } catch (const Exception&) {
        }
        throw QuietLoadError(LoadRefusal::NotSpreadsheet, QStringLiteral("스프레드시트 문서가 아닙니다: %1").arg(name));
    }
    return doc;
}

}  // namespace zuvo::uno
