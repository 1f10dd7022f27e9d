// Program entry of hr_common_code.
#include <QApplication>

#include "app/unit1.h"
#include "platform/app_control.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("HR공통코드관리"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("HR공통코드관리"));
    TForm1 form;  // runs the start-up
    // A refused start (or a fatal gateway condition) has closed the form and
    // asked for termination: the window is never shown.
    if (zuvo::terminationRequested()) return 1;
    form.show();
    return app.exec();
}
