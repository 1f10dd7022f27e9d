#include "app/zuvohr_utils.h"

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

#include "app/zuvohr_history.h"
#include "gateway/zuvo_sql_updel.h"
#include "platform/settings.h"

namespace zuvo {

QString insertRight;
QString editRight;
QString printRight;
QString salaryAb;

namespace {

// First row (from the first) whose fields equal the given values.
bool rowExists(VirtualTable& t, const QList<std::pair<QString, QString>>& match) {
    for (bool ok = t.first(); ok; ok = t.next()) {
        bool all = true;
        for (const auto& [field, value] : match)
            if (t.text(field) != value) { all = false; break; }
        if (all) return true;
    }
    return false;
}

QString withheldUnless(VirtualTable& t, const QString& groupClass, bool byClass,
                       const QString& field, const QString& no, const QString& yes) {
    QList<std::pair<QString, QString>> m;
    if (byClass) m.append({QStringLiteral("hr_obp_ab"), groupClass});
    m.append({field, no});
    return rowExists(t, m) ? no : yes;
}

void setBase(QWidget* w, unsigned rgb) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, QColor::fromRgb(rgb));
    w->setPalette(p);
}

}  // namespace

void setGroupRightYn(VirtualTable& t, QPlainTextEdit* groupLog,
                     const QString& groupClass, const QString& groupCode) {
    insertRight = "N";
    editRight = "N";
    printRight = "N";
    salaryAb = "A";
    t.first();
    const QString c = t.recordCount() > 0 ? t.text("hr_obp_code") : QString();
    if (c == "9999") {
        insertRight = t.text("hr_insert");
        editRight = t.text("hr_edit");
        printRight = t.text("hr_print");
    } else if (groupClass.isEmpty() || groupCode.isEmpty()) {
        const bool byClass = !groupClass.isEmpty();
        insertRight = withheldUnless(t, groupClass, byClass, "hr_insert", "N", "Y");
        editRight = withheldUnless(t, groupClass, byClass, "hr_edit", "N", "Y");
        printRight = withheldUnless(t, groupClass, byClass, "hr_print", "N", "Y");
        salaryAb = withheldUnless(t, groupClass, byClass, "hr_salary_ab", "A", "B");
    } else if (rowExists(t, {{"hr_obp_ab", groupClass}, {"hr_obp_code", groupCode}})) {
        insertRight = t.text("hr_insert");
        editRight = t.text("hr_edit");
        printRight = t.text("hr_print");
        salaryAb = t.text("hr_salary_ab");
    }
    if (groupLog) groupLog->appendPlainText("setGroupRightYn> " + insertRight + " " + salaryAb);
}

void applyControlState(QWidget* w, int state, ControlRole role) {
    if (!w || state < 0 || state > 3) return;
    const bool locked = state == 0 || state == 3;
    const bool keyInUpdate = state == 2 && role == ControlRole::Key;
    const unsigned colour = role == ControlRole::Ordinary ? kWhite : kRequiredColour;

    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
        qobject_cast<QComboBox*>(w) || qobject_cast<QListWidget*>(w)) {
        if (locked || keyInUpdate) {
            w->setEnabled(false);
            setBase(w, kLockedColour);
        } else {
            w->setEnabled(true);
            setBase(w, colour);
        }
    } else if (qobject_cast<QAbstractButton*>(w)) {
        w->setEnabled(!(locked || keyInUpdate));  // check boxes keep their colour
    } else if (auto* pt = qobject_cast<QPlainTextEdit*>(w)) {
        pt->setReadOnly(locked);
        setBase(w, locked ? kLockedColour : colour);
    } else if (auto* te = qobject_cast<QTextEdit*>(w)) {
        te->setReadOnly(locked);
        setBase(w, locked ? kLockedColour : colour);
    } else if (qobject_cast<QAbstractItemView*>(w)) {
        w->setEnabled(!(locked || keyInUpdate));
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        for (QWidget* child : g->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->setEnabled(!locked);
    }
}

bool isYes(const QString& text) { return text == "Y" || text == "1"; }

NumberInput parseIntegerField(const QString& text, qint64& value) {
    const QString s = trimBlanks(text);
    if (s.isEmpty()) return NumberInput::Empty;
    const qsizetype digitsFrom = s.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (digitsFrom == s.size()) return NumberInput::Invalid;
    for (qsizetype i = digitsFrom; i < s.size(); ++i)
        if (s.at(i) < QLatin1Char('0') || s.at(i) > QLatin1Char('9')) return NumberInput::Invalid;
    bool ok = false;
    const qint64 n = s.toLongLong(&ok, 10);
    if (!ok || n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
        return NumberInput::Invalid;
    value = n;
    return NumberInput::Ok;
}

QString numberRefusalText(const QString& field, NumberInput result) {
    if (result == NumberInput::Empty) return field + QStringLiteral("를 입력하세요!");
    return field + QStringLiteral("는 숫자만 입력하세요!\r(") + QString::number(std::numeric_limits<qint32>::min())
           + QStringLiteral(" ~ ") + QString::number(std::numeric_limits<qint32>::max()) + QLatin1Char(')');
}

QString splitPiece(const QString& text, int n, const QString& sep) {
    if (n < 1 || sep.isEmpty()) return {};
    const QStringList pieces = (text + sep).split(sep);
    // The appended separator leaves one empty tail that is not a piece.
    if (n > pieces.size() - 1) return {};
    return pieces[n - 1];
}

int indexOfCodeLetter(const QString& code, const QComboBox* combo) {
    if (!combo) return 0;
    for (int i = 0; i < combo->count(); ++i)
        if (splitPiece(combo->itemText(i), 1, " ") == code) return i;
    return 0;
}

QString codeLetterOf(const QWidget* w) {
    if (auto* cb = qobject_cast<const QComboBox*>(w)) {
        const QString first = cb->count() > 0 ? cb->itemText(0) : QString();
        if ((first.contains(QStringLiteral("선택")) || first == QStringLiteral("전체")) && cb->currentIndex() == 0)
            return {};
        return splitPiece(cb->currentText(), 1, " ");
    }
    if (auto* lw = qobject_cast<const QListWidget*>(w)) {
        const QString first = lw->count() > 0 ? lw->item(0)->text() : QString();
        if ((first.contains(QStringLiteral("선택")) || first == QStringLiteral("전체")) && lw->currentRow() == 0)
            return {};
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
    if (auto* bar = qobject_cast<QToolBar*>(w->parentWidget()))
        for (QAction* a : bar->actions())
            if (bar->widgetForAction(a) == w) return a;
    return nullptr;
}
}  // namespace

bool isControlShown(const QWidget* control) {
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

void toggleAdminControl(QWidget* control) {
    if (!control) return;
    if (isAdminCode(staffCode))
        setControlShown(control, !isControlShown(control));
    else
        setControlShown(control, false);
}

QPoint mainWindowPosition(const QSize& screen, const QSize& window) {
    if (screen.width() < window.width())
        return {(screen.width() - window.width()) / 2, (screen.height() - window.height()) / 2};
    return {(screen.width() - window.width()) / 2, 0};
}

QChar dateSeparatorOf(const QString& pattern) {
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == '\'') { quoted = !quoted; continue; }
        if (quoted || c.isLetterOrNumber() || c.isSpace()) continue;
        return c;
    }
    return '-';
}

QString buildStampText(const QDateTime& t, QChar sep) {
    return t.toString(QStringLiteral("yyyy") + sep + "MM" + sep + "dd hh:mm:ss");
}

QString mainCaption(const QString& title, const QString& programFile, QChar sep) {
    const QFileInfo fi(programFile);
    if (!fi.exists()) return title;
    return title + " (" + "Build: " + buildStampText(fi.lastModified(), sep) + ")";
}

}  // namespace zuvo
