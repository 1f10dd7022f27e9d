#pragma once
// Helper routines of the window: staff rights, control states of the edit
// modes, combo-box code letters, the administrator-only controls and the
// start-up's window geometry and caption.
#include <QChar>
#include <QDateTime>
#include <QLineEdit>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include "app/window_rules.h"
#include "ground/gateway_result.h"
#include "ground/virtual_table.h"

class QComboBox;
class QPlainTextEdit;
class QWidget;

namespace zuvo {

// The rows of vtSuStaff, in table order (walking them moves its current row).
QList<StaffRightsRow> staffRightsRows(VirtualTable& vtSuStaff);

// Derives the four rights from vtSuStaff (staffRightsOf), returns them for
// the session and appends "setGroupRightYn> " + insert right + " " + salary
// class to the group log.
StaffRights setGroupRightYn(VirtualTable& vtSuStaff, QPlainTextEdit* groupLog,
                            const QString& groupClass, const QString& groupCode);

// The kind of a control for the control states.
ControlKind controlKindOf(const QWidget* control);

// Locks, unlocks and colours one control for a control state (0 or 3
// locked, 1 insert, 2 update; above 3 leaves it alone): controlLookFor of
// its kind, applied.
void applyControlState(QWidget* control, int state, ControlRole role);

bool isYes(const QString& text);  // "Y" or "1"

// A number field whose text is the number: it keeps exactly what is typed
// or shown, and the save reads that text (parseIntegerField), so nothing is
// rounded, cut short or joined behind the user's back.
class NumberEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    void setValue(qint64 value) { setText(QString::number(value)); }
};

// Reading a number field for a save: the text without leading and trailing
// blanks must be digits, with at most a leading minus, within the range of
// the integer column it is written to (a signed 32-bit INT).
enum class NumberInput { Ok, Empty, Invalid };
NumberInput parseIntegerField(const QString& text, qint64& value);
// The refusal for a number field named field ("코드값길이", "정렬순서").
QString numberRefusalText(const QString& field, NumberInput result);
// Index of the first item whose first word equals code; 0 when none does.
int indexOfCodeLetter(const QString& code, const QComboBox* combo);
// n-th piece (from 1) of text + sep split at sep; empty when there are fewer.
QString splitPiece(const QString& text, int n, const QString& sep);
// First word of the current item of a list control ("" for a placeholder
// item 0 such as "전체" or one containing "선택").
QString codeLetterOf(const QWidget* listControl);

// Administrator test against the two administrator staff codes of the
// settings file (throws zuvo::SettingsError when the file is unusable).
bool isAdminCode(const QString& staffCode);
// Toggles an administrator-only control for an administrator (by the staff
// code), hides it for everybody else.
void toggleAdminControl(QWidget* control, const QString& staffCode);
// Visibility of a control as designed (a toolbar button: its toolbar action).
bool isControlShown(const QWidget* control);
void setControlShown(QWidget* control, bool shown);

// Top-left corner of the main window at start: centred when the screen is
// narrower than the window, else centred horizontally at the top edge.
QPoint mainWindowPosition(const QSize& screen, const QSize& window);
// The window's frame moved and shrunk as little as needed to lie inside the
// screen's available area: never above or left of it, never larger.
QRect fitIntoArea(const QRect& area, const QRect& frame);

// Qt's own texts (dialog buttons and the like) in Korean: loads Qt's Korean
// translations into the application; false when they are not installed.
bool loadKoreanQtTranslations();
// Characters beyond the program's fonts (emoji and other 4-byte characters)
// are drawn with a colour emoji font when one is installed.
void addEmojiFallback();

// Date separator of a locale date pattern: its first character that is not a
// letter, digit, blank or quote; "-" when there is none.
QChar dateSeparatorOf(const QString& datePattern);
// "yyyy" + sep + "MM" + sep + "dd hh:mm:ss"
QString buildStampText(const QDateTime& t, QChar sep);
// Caption: title + " (Build: " + stamp + ")", stamp of the program file
// looked up by its full path; the title alone when the file has no time.
QString mainCaption(const QString& title, const QString& programFile, QChar sep);

// ---- what a clerk reads about a failed call or start ----

// A start that ends because the database server at address:port does not
// answer: what failed and what to do, before the ending message.
QString startNoServerText(const QString& address, int port);

enum class CallKind { Read, Write };
// The plain sentence before the system's own message of a failed read or
// write: a cancelled wait says so, a server that does not answer says so and
// what to try; either says whether the typed values were saved. Empty for
// the other failures (the guard's and the server's refusals speak for
// themselves).
QString failedCallSentence(const GatewayResult& r, CallKind kind);
// The gateway's output text as the clerk sees it: for a call that found no
// server, the codes with a Korean cause instead of the client library's own
// (English) text, which the window keeps in its log.
QString clerkOutputText(const GatewayResult& r, const QString& out);
// The sentence, a blank line and the message; the message alone without a sentence.
QString withSentence(const QString& sentence, const QString& message);

}  // namespace zuvo
