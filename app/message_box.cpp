#include "app/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "platform/msgbox.h"

namespace zuvo::ui {
namespace {

QMessageBox::StandardButton toQt(Button b) {
    switch (b) {
    case Ok: return QMessageBox::Ok;
    case Cancel: return QMessageBox::Cancel;
    case Yes: return QMessageBox::Yes;
    case No: return QMessageBox::No;
    }
    return QMessageBox::Ok;
}

Button present(const MessageRequest& r) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // No widget application (yet or any more): the line form.
        const QByteArray line = escapedLine(r.text).toUtf8();
        std::fprintf(stderr, "%s\n", line.constData());
        std::fflush(stderr);
        return r.defaultButton;
    }
    QMessageBox box;
    box.setWindowTitle(QApplication::applicationDisplayName());
    // Always plain text: a typed text is shown as typed, never as markup, and
    // the line breaks of the message (\r, \n or \r\n) are line breaks.
    box.setTextFormat(Qt::PlainText);
    box.setText(plainLines(r.text));
    switch (r.icon) {
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case Icon::Error: box.setIcon(QMessageBox::Critical); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
    case Icon::None: break;
    }
    QMessageBox::StandardButtons buttons;
    for (Button b : {Ok, Cancel, Yes, No})
        if (r.buttons & b) buttons |= toQt(b);
    box.setStandardButtons(buttons);
    box.setDefaultButton(toQt(r.defaultButton));
    // Message boxes are always topmost so they cannot hide behind other windows.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    const int answer = box.exec();
    for (Button b : {Ok, Cancel, Yes, No})
        if (answer == toQt(b)) return b;
    // Closed by the window's close button: the escape answer.
    return (r.buttons & Cancel) ? Cancel : (r.buttons & No) ? No : Ok;
}

}  // namespace

void installMessageBoxes() { setMessagePresenter(present); }

}  // namespace zuvo::ui
