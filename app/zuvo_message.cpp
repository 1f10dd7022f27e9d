// zuvo-message TEXT: one error box with TEXT, for a start of the desktop
// entry that failed before the program could show anything itself (the host
// shell links no widget library and calls this beside it). With ZUVO_BATCH=1
// the text goes to standard error as one line, as every message box does.
#include <QApplication>

#include "app/message_box.h"
#include "platform/msgbox.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const QString text = QString::fromUtf8(argv[1]);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("HR공통코드관리"));
    zuvo::ui::installMessageBoxes();
    zuvo::ui::showMessage(text, zuvo::ui::Icon::Error);
    return 0;
}
