/*
 * Form-side helpers that connect the window rules to real widgets and handle recurring form
 * chores. They read staff-rights rows from a VirtualTable into staffRightsOf and apply
 * controlLookFor's results to a widget by its kind. They also parse and word number input, pick
 * code letters from combo and list items, show or hide admin-only controls, and place and fit
 * windows. Others install Korean Qt translations and emoji font fallbacks, and build captions and
 * failure sentences from gateway results. Apart from the settings read by isAdminCode and the
 * application-wide translator and font substitutions, the functions keep no state of their own.
 */
#include "app/zuvohr_utils.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolBar>
#include <QAction>

#include <limits>

#include "history/zuvohr_history.h"
#include "gateway/zuvo_sql_updel.h"
#include "platform/settings.h"

namespace zuvo {


namespace {

void setBase(QWidget* w, unsigned rgb) {
    // Only the Base role is changed, which is the background of input widgets; every other palette
    // role is kept.
    QPalette p = w->palette();
    p.setColor(QPalette::Base, QColor::fromRgb(rgb));
    w->setPalette(p);
}

}  // namespace

QList<StaffRightsRow> staffRightsRows(VirtualTable& t) {
    QList<StaffRightsRow> rows;
    // The table is walked with first and next until either returns false; an empty table gives an
    // empty list, and each record's six fields fill a row in StaffRightsRow's order.
    for (bool ok = t.first(); ok; ok = t.next())
        rows.append({t.text("hr_obp_ab"), t.text("hr_obp_code"), t.text("hr_insert"), t.text("hr_edit"),
                     t.text("hr_print"), t.text("hr_salary_ab")});
    return rows;
}

StaffRights setGroupRightYn(VirtualTable& t, QPlainTextEdit* groupLog,
                            const QString& groupClass, const QString& groupCode) {
    const StaffRights rights = staffRightsOf(staffRightsRows(t), groupClass, groupCode);
    // The log line records the insert right and the salary class that were computed.
    if (groupLog) groupLog->appendPlainText("setGroupRightYn> " + rights.insert + " " + rights.salaryAb);
    return rights;
}

ControlKind controlKindOf(const QWidget* w) {
    // Order matters: QListWidget is also a QAbstractItemView, so testing fields first keeps list
    // boxes out of ItemView.
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
        qobject_cast<const QComboBox*>(w) || qobject_cast<const QListWidget*>(w))
        return ControlKind::Field;
    if (qobject_cast<const QAbstractButton*>(w)) return ControlKind::Button;
    if (qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w)) return ControlKind::MultiLine;
    if (qobject_cast<const QAbstractItemView*>(w)) return ControlKind::ItemView;
    if (qobject_cast<const QGroupBox*>(w)) return ControlKind::Box;
    return ControlKind::Other;
}

void applyControlState(QWidget* w, int state, ControlRole role) {
    if (!w) return;
    const ControlLook look = controlLookFor(controlKindOf(w), state, role);
    // Each part of the look is applied only when it is set; unset parts leave the widget as it is.
    if (look.enabled) w->setEnabled(*look.enabled);
    if (look.readOnly) {
        // Read-only is applied only to the two multi-line text classes.
        if (auto* pt = qobject_cast<QPlainTextEdit*>(w)) pt->setReadOnly(*look.readOnly);
        else if (auto* te = qobject_cast<QTextEdit*>(w)) te->setReadOnly(*look.readOnly);
    }
    if (look.colour) setBase(w, *look.colour);
    if (look.childrenEnabled)
        for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->setEnabled(*look.childrenEnabled);
}

// The comparison is exact and case-sensitive, so "y" and "yes" are false.
bool isYes(const QString& text) { return text == "Y" || text == "1"; }

NumberInput parseIntegerField(const QString& text, qint64& value) {
    // The input is trimmed by trimBlanks first, so a blank-only field counts as empty.
    const QString s = trimBlanks(text);
    if (s.isEmpty()) return NumberInput::Empty;
    // One leading minus is allowed: "-" alone, "+5" and "1 2" are invalid.
    const qsizetype digitsFrom = s.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (digitsFrom == s.size()) return NumberInput::Invalid;
    for (qsizetype i = digitsFrom; i < s.size(); ++i)
        if (s.at(i) < QLatin1Char('0') || s.at(i) > QLatin1Char('9')) return NumberInput::Invalid;
    bool ok = false;
    const qint64 n = s.toLongLong(&ok, 10);
    // Values are limited to the 32-bit range even though value is 64-bit: "2147483648" is invalid
    // and "-2147483648" is accepted; an overlong digit string fails toLongLong.
    if (!ok || n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
        return NumberInput::Invalid;
    // value is written only on Ok; on Empty or Invalid the caller's value is untouched.
    value = n;
    return NumberInput::Ok;
}

QString numberRefusalText(const QString& field, NumberInput result) {
    if (result == NumberInput::Empty) return field + QStringLiteral("를 입력하세요!");
    // The message shows the accepted range taken from numeric_limits.
    return field + QStringLiteral("는 숫자만 입력하세요!\r(") + QString::number(std::numeric_limits<qint32>::min())
           + QStringLiteral(" ~ ") + QString::number(std::numeric_limits<qint32>::max()) + QLatin1Char(')');
}

QString splitPiece(const QString& text, int n, const QString& sep) {
    if (n < 1 || sep.isEmpty()) return {};
    // For example, ("A 사원", 1, " ") gives "A", while ("A", 2, " ") splits "A " into "A" and an
    // empty tail and returns empty.
    const QStringList pieces = (text + sep).split(sep);
    // The appended separator leaves one empty tail that is not a piece.
    if (n > pieces.size() - 1) return {};
    return pieces[n - 1];
}

int indexOfCodeLetter(const QString& code, const QComboBox* combo) {
    if (!combo) return 0;
    // The first item whose first space-separated piece equals the code wins; no match, or no
    // combo, gives index 0.
    for (int i = 0; i < combo->count(); ++i)
        if (splitPiece(combo->itemText(i), 1, " ") == code) return i;
    return 0;
}

QString codeLetterOf(const QWidget* w) {
    if (auto* cb = qobject_cast<const QComboBox*>(w)) {
        const QString first = cb->count() > 0 ? cb->itemText(0) : QString();
        // A first item containing 선택 or equal to 전체 counts as a placeholder, and choosing it
        // yields an empty code.
        if ((first.contains(QStringLiteral("선택")) || first == QStringLiteral("전체")) && cb->currentIndex() == 0)
            return {};
        return splitPiece(cb->currentText(), 1, " ");
    }
    if (auto* lw = qobject_cast<const QListWidget*>(w)) {
        const QString first = lw->count() > 0 ? lw->item(0)->text() : QString();
        if ((first.contains(QStringLiteral("선택")) || first == QStringLiteral("전체")) && lw->currentRow() == 0)
            return {};
        // A list with no current item yields an empty code.
        return lw->currentItem() ? splitPiece(lw->currentItem()->text(), 1, " ") : QString();
    }
    return {};
}

bool isAdminCode(const QString& code) {
    const Settings& s = Settings::instance();
    return code == s.text("app/admin_code1") || code == s.text("app/admin_code2");
}

namespace {
// A control placed on a toolbar is shown and hidden through its toolbar action.
QAction* toolbarActionOf(const QWidget* w) {
    // The control's toolbar action is the one for which widgetForAction returns the control
    // itself.
    if (auto* bar = qobject_cast<QToolBar*>(w->parentWidget()))
        for (QAction* a : bar->actions())
            if (bar->widgetForAction(a) == w) return a;
    return nullptr;
}
}  // namespace

bool isControlShown(const QWidget* control) {
    // A control on a toolbar is judged by its action's visibility, since the toolbar shows and
    // hides it through that action.
    if (QAction* a = toolbarActionOf(control)) return a->isVisible();
    // isHidden: the control's own visibility, also while the form is not shown.
    return !control->isHidden();
}

void setControlShown(QWidget* control, bool shown) {
    if (QAction* a = toolbarActionOf(control))
        a->setVisible(shown);
    else
        control->setHidden(!shown);
}

void toggleAdminControl(QWidget* control, const QString& staffCode) {
    if (!control) return;
    // For an administrator code each call flips the control; for any other code it is always
    // hidden.
    if (isAdminCode(staffCode))
        setControlShown(control, !isControlShown(control));
    else
        setControlShown(control, false);
}

QPoint mainWindowPosition(const QSize& screen, const QSize& window) {
    // A screen narrower than the window centres it both ways: with a 1280×1024 screen and a
    // 1400×900 window the position is (-60, 62). Otherwise the window is centred horizontally at
    // the top.
    if (screen.width() < window.width())
        return {(screen.width() - window.width()) / 2, (screen.height() - window.height()) / 2};
    return {(screen.width() - window.width()) / 2, 0};
}

bool loadKoreanQtTranslations() {
    // The translator is parented to the application object, deleted if loading fails, and
    // installed only after a successful load.
    auto* qt = new QTranslator(QCoreApplication::instance());
    if (!qt->load(QLocale(QLocale::Korean, QLocale::SouthKorea), QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    return true;
}

void addEmojiFallback() {
    for (const QString& family : {QStringLiteral("NanumGothic"), QStringLiteral("굴림"), QStringLiteral("Gulim"),
                                  QStringLiteral("Tahoma")})
        QFont::insertSubstitutions(family, {QStringLiteral("Noto Color Emoji"), QStringLiteral("Noto Emoji")});
}

QRect fitIntoArea(const QRect& area, const QRect& frame) {
    // The size is capped to the area first, so each clamp's upper bound is never below its lower
    // bound. With area (0,0,1920,1040) and frame (1800,-20,400,300), the result is x 1520, y 0,
    // size 400×300.
    const QSize size = frame.size().boundedTo(area.size());
    const int x = std::clamp(frame.x(), area.x(), area.x() + area.width() - size.width());
    const int y = std::clamp(frame.y(), area.y(), area.y() + area.height() - size.height());
    return {QPoint(x, y), size};
}

QChar dateSeparatorOf(const QString& pattern) {
    bool quoted = false;
    for (const QChar c : pattern) {
        // Quoted literal text is skipped, and the first character that is not a letter, digit or
        // space is the separator: "yyyy/MM/dd" gives '/', and "dd 'de' MMMM" falls back to '-'.
        if (c == '\'') { quoted = !quoted; continue; }
        if (quoted || c.isLetterOrNumber() || c.isSpace()) continue;
        return c;
    }
    return '-';
}

QString buildStampText(const QDateTime& t, QChar sep) {
    // The separator joins only the date parts; the time always uses colons.
    return t.toString(QStringLiteral("yyyy") + sep + "MM" + sep + "dd hh:mm:ss");
}

QString mainCaption(const QString& title, const QString& programFile, QChar sep) {
    const QFileInfo fi(programFile);
    // When the program file does not exist, the caption is the title alone, without a build stamp.
    if (!fi.exists()) return title;
    return title + " (" + "Build: " + buildStampText(fi.lastModified(), sep) + ")";
}

QString startNoServerText(const QString& address, int port) {
    // Without an address, the sentence carries no parenthesised location.
    const QString where = address.isEmpty() ? QString() : QStringLiteral("(%1, 포트 %2)").arg(address).arg(port);
    return QStringLiteral("데이터베이스 서버%1가 응답하지 않아 프로그램을 시작하지 못했습니다.\r\n"
                          "서버가 켜져 있는지, 이 PC가 네트워크에 연결되어 있는지 확인한 뒤 다시 실행하십시오. "
                          "계속되면 전산실에 문의하십시오.")
        .arg(where);
}

QString failedCallSentence(const GatewayResult& r, CallKind kind) {
    const bool write = kind == CallKind::Write;
    QString first;  // what happened
    // Only cancelled and no-server results give a sentence; any other result returns empty, so
    // withSentence passes the message through alone.
    if (r.cancelled())
        first = QStringLiteral("서버의 응답을 기다리다 취소하였습니다.");
    else if (r.noServer())
        first = QStringLiteral("데이터베이스 서버가 응답하지 않습니다.");
    else
        return {};
    QString saved;
    // A read never saved anything; a write reports either an unknown outcome or input that was not
    // saved.
    if (!write)
        saved = QStringLiteral("저장된 내용은 없습니다.");
    else if (r.unknown)
        saved = QStringLiteral("입력한 내용이 저장되었는지 알 수 없습니다. 다시 조회하여 확인하십시오.");
    else
        saved = QStringLiteral("입력한 내용은 저장되지 않았습니다(화면에 남아 있습니다).");
    QString next;
    // Retry advice is added only when no server answered, not after a cancel.
    if (r.noServer())
        next = write ? QStringLiteral("잠시 후 다시 저장하시고, 계속되면 전산실에 문의하십시오.")
                     : QStringLiteral("잠시 후 다시 조회하시고, 계속되면 전산실에 문의하십시오.");
    return first + ' ' + saved + (next.isEmpty() ? QString() : ' ' + next);
}

QString clerkOutputText(const GatewayResult& r, const QString& out) {
    // Only a no-server result rewrites the output: "X:abc: 17:text" becomes "X:abc: 17:서버 응답 없음",
    // and output without that prefix becomes "X:서버 응답 없음".
    if (!r.noServer()) return out;
    // "X:<version>: <number>:<client text>": the codes stay.
    static const QRegularExpression codes(QStringLiteral("^(X:[^:]*: ?\\d+):"));
    const auto m = codes.match(out);
    return (m.hasMatch() ? m.captured(1) : QStringLiteral("X")) + QStringLiteral(":서버 응답 없음");
}

QString withSentence(const QString& sentence, const QString& message) {
    // An empty sentence leaves the message unchanged; otherwise a blank line separates the two.
    return sentence.isEmpty() ? message : sentence + QStringLiteral("\r\n\r\n") + message;
}

}  // namespace zuvo
