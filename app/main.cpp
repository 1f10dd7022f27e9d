// Program entry of hr_common_code.
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <exception>

#include "app/message_box.h"
#include "app/unit1.h"
#include "app/zuvohr_utils.h"
#include "platform/app_control.h"
#include "platform/msgbox.h"
#include "platform/private_bus.h"
#include "platform/process_guard.h"
#include "sheet/link/dde_client.h"

namespace {
int termPipe[2] = {-1, -1};

void onTerm(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(termPipe[1], &c, 1);
}

// SIGTERM and SIGHUP (the host shell or the session ending the program)
// close the main form through the event loop, so the program slot is
// released as on a normal close.
void closeOnTermination(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, termPipe) != 0) return;
    auto* n = new QSocketNotifier(termPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(n, &QSocketNotifier::activated, &app, [] {
        char c;
        [[maybe_unused]] const ssize_t r = ::read(termPipe[0], &c, 1);
        zuvo::closeMainForm();
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onTerm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
}
}  // namespace

// An exception that no handler caught is shown in an error box with its
// message, and the window stays usable.
class ZApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            zuvo::ui::showMessage(QString::fromUtf8(e.what()), zuvo::ui::Icon::Error);
        } catch (...) {
            zuvo::ui::showMessage(QStringLiteral("Unknown error"), zuvo::ui::Icon::Error);
        }
        return false;
    }
};

int main(int argc, char** argv) {
    zuvo::protectProcessMemory();  // no core file or outside reader sees the credentials
    // Without a session bus, one of our own for the spreadsheet link, ended
    // with the program (and with it a bridge the link started on it).
    zuvo::PrivateBus bus;
    QString busProblem;
    if (!bus.startIfNone(&busProblem)) std::fprintf(stderr, "hr_common_code: no session bus: %s\n", qPrintable(busProblem));
    ZApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("HR공통코드관리"));
    zuvo::ui::installMessageBoxes();  // the start-up's messages come as boxes
    zuvo::loadKoreanQtTranslations();
    zuvo::addEmojiFallback();
    closeOnTermination(app);
    TForm1 form;  // runs the start-up
    // A refused start (or a fatal gateway condition) has closed the form and
    // asked for termination: the window is never shown.
    if (zuvo::terminationRequested()) return 1;
    form.show();
    const int status = app.exec();
    // A bridge the link started for this program ends with it.
    zuvo::dde::endStartedApplications();
    return status;
}
