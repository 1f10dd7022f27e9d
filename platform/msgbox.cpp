/*
 * Routes every message through one path: the amender, if set, rewrites the text, then a test
 * handler answers, else the on-screen presenter outside batch mode, else one escaped line goes to
 * standard error and the default button answers.
 */
#include "platform/msgbox.h"

#include <cstdio>

namespace zuvo::ui {
namespace {
MessageHandler& handler() {
    static MessageHandler h;
    return h;
}
MessageHandler& presenter() {
    static MessageHandler p;
    return p;
}

MessageAmender& amender() {
    static MessageAmender a;
    return a;
}

Button run(const MessageRequest& request) {
    MessageRequest r = request;
    if (auto& a = amender()) r.text = a(request);
    if (auto& h = handler()) return h(r);
    // ZUVO_BATCH is read on every message, so batch mode skips an installed presenter but never a
    // test handler.
    if (auto& p = presenter(); p && !batchMode()) return p(r);
    const QByteArray line = escapedLine(r.text).toUtf8();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
    return r.defaultButton;
}
}  // namespace

QString plainLines(const QString& text) {
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

bool batchMode() { return qEnvironmentVariable("ZUVO_BATCH") == QLatin1String("1"); }

QString escapedLine(const QString& text) {
    QString s = text;
    // Backslashes are doubled first, so a literal backslash-n in the text stays distinct from an
    // escaped line break.
    s.replace('\\', QLatin1String("\\\\"));
    s.replace('\r', QLatin1String("\\r"));
    s.replace('\n', QLatin1String("\\n"));
    return s;
}

Button showMessage(const QString& text, Icon icon) { return run({text, icon, Ok, Ok}); }

Button ask(const QString& text, int buttons, Button defaultButton, Icon icon) {
    return run({text, icon, buttons, defaultButton});
}

void setMessageHandler(MessageHandler h) { handler() = std::move(h); }

void setMessagePresenter(MessageHandler p) { presenter() = std::move(p); }

void setMessageAmender(MessageAmender a) { amender() = std::move(a); }

}  // namespace zuvo::ui
