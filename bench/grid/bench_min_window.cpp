// The baseline of the start-up benchmark: a minimal Qt window of the main
// window's size, shown at once.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("HR공통코드관리"));
    w.resize(1264, 706);
    w.show();
    return QApplication::exec();
}
