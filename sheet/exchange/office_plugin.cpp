// The office layer's library: the upload's read and the export through the
// office's automation object. Loaded at run time by officeLayer().
#include "sheet/exchange/office_layer.h"
#include "sheet/uno/spreadsheet_application.h"
#include "platform/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using zuvo::uno::LoError;
using zuvo::uno::SandboxError;
using zuvo::uno::SpreadsheetApplication;

namespace zuvo::exchange {
namespace {

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The largest workbook read, and the largest text (.csv) one.
constexpr qint64 kMaxWorkbookBytes = qint64(256) * 1024 * 1024;
constexpr qint64 kMaxTextBytes = qint64(64) * 1024 * 1024;

// A site setting of the [office] section, "" when there is none.
QString officeSetting(const char* name) {
    try {
        const Settings& s = Settings::instance();
        const QString key = QStringLiteral("office/") + QLatin1String(name);
        return s.has(key) ? s.text(key).trimmed() : QString();
    } catch (const SettingsError&) {
        return {};
    }
}

bool unconfinedAllowed() {
    const QString v = officeSetting("unconfined_upload").toLower();
    return v == QLatin1String("yes") || v == QLatin1String("true") || v == QLatin1String("1");
}

// The locale the office shows the texts of the cells in: [office] locale,
// Korean when the site names none.
QString officeLocale() {
    const QString v = officeSetting("locale");
    return v.isEmpty() ? QStringLiteral("ko-KR") : v;
}

// The whole read's bound in seconds: $ZUVO_UPLOAD_TIMEOUT when it holds a
// positive whole number, else 55.
int uploadTimeoutSec() {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue("ZUVO_UPLOAD_TIMEOUT", &ok);
    return ok && v > 0 ? v : 55;
}

// The uploaded file copied into a folder of our own (mode 0700), the only
// folder the confined office sees; removed with this object. A folder left
// by a process that was ended goes with the profiles' sweep (zuvo-lo-*).
class PrivateCopy {
public:
    PrivateCopy() = default;
    ~PrivateCopy() {
        if (!folder_.isEmpty()) QDir(folder_).removeRecursively();
    }
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;

    // Copies `file`; returns an empty text, else why it cannot be read.
    QString make(const QString& file) {
        // A file opened by its descriptor is named by the name it was opened by.
        QString shown = file;
        if (file.startsWith(QStringLiteral("/proc/self/fd/"))) {
            char target[4096];
            const ssize_t n = ::readlink(QFile::encodeName(file).constData(), target, sizeof target - 1);
            if (n > 0) shown = QFile::decodeName(QByteArray(target, qsizetype(n)));
        }
        const QString name = QFileInfo(shown).fileName();
        struct stat link {};
        linked_ = ::lstat(QFile::encodeName(shown).constData(), &link) == 0 && S_ISLNK(link.st_mode);
        const int in = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (in < 0)
            return errno == ENOENT ? QStringLiteral("파일을 찾을 수 없습니다: %1").arg(file)
                                   : QStringLiteral("파일을 열 수 없습니다: %1 - %2")
                                         .arg(name, QString::fromLocal8Bit(std::strerror(errno)));
        struct Close {
            int fd;
            ~Close() { ::close(fd); }
        } closeIn{in};
        struct stat st {};
        if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode))
            return QStringLiteral("파일을 열 수 없습니다: %1 - 일반 파일이 아닙니다.").arg(name);
        const bool text = name.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
        const qint64 cap = text ? kMaxTextBytes : kMaxWorkbookBytes;
        if (st.st_size > cap)
            return QStringLiteral("파일을 열 수 없습니다: %1 - 파일이 너무 큽니다(%2 MiB까지).").arg(name).arg(cap >> 20);
        const QString tmp = QDir::tempPath();
        QByteArray tmpl = QFile::encodeName(QDir(tmp).filePath(QStringLiteral("zuvo-lo-in-XXXXXX")));
        if (tmp.isEmpty() || !::mkdtemp(tmpl.data()))
            return QStringLiteral("파일을 열 수 없습니다: %1 - 임시 폴더를 만들 수 없습니다.").arg(name);
        folder_ = QFile::decodeName(tmpl);
        // The copy keeps the name's last part (its type and the name in
        // messages); a name the file system spells otherwise is rewritten.
        QString copyName = name;
        if (copyName.isEmpty() || copyName.contains(QChar::ReplacementCharacter) || copyName.startsWith(QLatin1Char('.'))) {
            const QString suffix = QFileInfo(name).suffix();
            static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
            copyName = QStringLiteral("upload") + (plain.match(suffix).hasMatch() ? QLatin1Char('.') + suffix : QString());
        }
        path_ = QDir(folder_).filePath(copyName);
        const int out = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0) return QStringLiteral("파일을 열 수 없습니다: %1 - 임시 사본을 만들 수 없습니다.").arg(name);
        struct Close closeOut{out};
        std::vector<char> buf(256 * 1024);
        qint64 copied = 0;
        for (;;) {
            const ssize_t n = ::read(in, buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return QStringLiteral("파일을 읽을 수 없습니다: %1 - %2").arg(name, QString::fromLocal8Bit(std::strerror(errno)));
            if (n == 0) break;
            copied += n;
            // The file may grow while it is copied.
            if (copied > cap)
                return QStringLiteral("파일을 열 수 없습니다: %1 - 파일이 너무 큽니다(%2 MiB까지).").arg(name).arg(cap >> 20);
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(out, buf.data() + done, size_t(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) return QStringLiteral("파일을 열 수 없습니다: %1 - 임시 사본을 만들 수 없습니다.").arg(name);
                done += w;
            }
        }
        ::fchmod(out, 0400);
        return {};
    }
    const QString& folder() const { return folder_; }
    const QString& path() const { return path_; }
    // The file was named through a symbolic link.
    bool linked() const { return linked_; }

private:
    QString folder_, path_;
    bool linked_ = false;
};

const QString kNoSandbox = QStringLiteral(
    "업로드할 수 없습니다: 엑셀 파일을 격리된 환경(bubblewrap)에서 읽을 수 없습니다. "
    "관리자에게 문의하세요.");

class UnoOfficeLayer final : public OfficeLayer {
public:
    OfficeOutcome readUpload(const QString& file, UploadBlock& block) override {
        // The office reads a private copy, confined to it, within one bound
        // for the whole read.
        // Without a folder for temporary files the office cannot work either.
        const QString tmp = QDir::tempPath();
        if (tmp.isEmpty() || !QFileInfo(tmp).isDir()) return {OfficeOutcome::NoOffice, QStringLiteral("no folder for temporary files")};
        PrivateCopy copy;
        if (const QString problem = copy.make(file); !problem.isEmpty()) return {OfficeOutcome::Failed, problem};
        SpreadsheetApplication excel;  // ends the hidden instance on every way out
        try {
            excel.createConfined(copy.folder(), officeLocale());
        } catch (const SandboxError& e) {
            if (!unconfinedAllowed())
                return {OfficeOutcome::Failed, kNoSandbox + QStringLiteral("\r(") + errorText(e) + QLatin1Char(')')};
            // The site lets the office read without the sandbox.
            std::fprintf(stderr, "the sandbox cannot start (%s); the office reads unconfined as the site allows\n", e.what());
            try {
                excel.create();
            } catch (const LoError& e2) {
                return {OfficeOutcome::NoOffice, errorText(e2)};
            }
        } catch (const LoError& e) {
            return {OfficeOutcome::NoOffice, errorText(e)};
        }
        try {
            zuvo::uno::CallDeadline whole(excel.session(), uploadTimeoutSec());
            try {
                block = readUploadBlock(excel, copy.path());
                block.quoteCells = !copy.linked();
            } catch (const LoError&) {
                if (whole.expired())
                    throw LoError(QStringLiteral("스프레드시트 프로그램이 %1초 안에 파일을 다 읽지 못해 종료했습니다")
                                      .arg(uploadTimeoutSec())
                                      .toStdString());
                throw;
            }
        } catch (const LoError& e) {
            return {OfficeOutcome::Failed, errorText(e)};
        }
        excel.quit();  // everything needed is read
        return {};
    }

    OfficeOutcome exportAndShow(const QString& path, const QStringList& captions,
                                const QList<QList<QVariant>>& rows) override {
        SpreadsheetApplication excel;  // the shared instance stays open for the user
        try {
            excel.createShared();
        } catch (const LoError& e) {
            return {OfficeOutcome::NoOffice, errorText(e)};
        }
        try {
            excel.exportXls(path, captions, rows);
            excel.addFromTemplate(path);
        } catch (const LoError& e) {
            return {OfficeOutcome::Failed, errorText(e)};
        }
        return {};
    }
};

}  // namespace
}  // namespace zuvo::exchange

extern "C" __attribute__((visibility("default"))) zuvo::exchange::OfficeLayer* zuvo_office_layer() {
    static zuvo::exchange::UnoOfficeLayer layer;
    return &layer;
}
