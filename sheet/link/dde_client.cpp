/*
 * Runs one client conversation with a service over the session bus. SetLink records the service
 * and topic, and OpenLink asks the server for a conversation id; if no server owns the name, it
 * starts the service application once and tries again. A nonzero conv_ marks the conversation as
 * open. The server's ConversationClosed signal and the service watcher both lead to serverClosed,
 * which clears conv_ and fires OnClose. Requests wait with the event loop running; pokes and
 * executes are sent asynchronously, and a waited execute blocks every other call until it
 * completes.
 */
#include "sheet/link/dde_client.h"

#include "sheet/link/dde_wire.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <utility>

namespace zuvo::dde {

namespace {
// Each application OpenLink started: its process id and command name, so a
// process id taken over by another program is left alone.
QList<std::pair<qint64, QByteArray>>& startedApplications() {
    // A function-local static, built on first use and shared by every conversation in the process.
    static QList<std::pair<qint64, QByteArray>> started;
    return started;
}
}  // namespace

void endStartedApplications() {
    for (const auto& [pid, name] : startedApplications()) {
        // The kernel's command name for the pid must match the recorded one before the signal is
        // sent; a process that has exited has no such file, so the open fails and it is skipped.
        QFile stat(QStringLiteral("/proc/%1/comm").arg(pid));
        if (stat.open(QIODevice::ReadOnly) && stat.readAll().trimmed() == name) ::kill(pid_t(pid), SIGTERM);
    }
    // The list is cleared, so a second call signals nothing.
    startedApplications().clear();
}

DdeClientConv::DdeClientConv(QObject* parent, QDBusConnection bus) : QObject(parent), bus_(bus) {
    watcher_ = new QDBusServiceWatcher(this);
    watcher_->setConnection(bus_);
    // A server leaving the bus and a server replaced by another owner both end the conversation,
    // through serviceGone.
    watcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration | QDBusServiceWatcher::WatchForOwnerChange);
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, &DdeClientConv::serviceGone);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString& name, const QString&, const QString&) { serviceGone(name); });
}

DdeClientConv::~DdeClientConv() {
    // The callbacks are cleared first, so the CloseLink below fires neither of them.
    OnOpen = nullptr;
    OnClose = nullptr;
    CloseLink();
}

bool DdeClientConv::SetLink(const QString& service, const QString& topic) {
    // OnClose fires only when a conversation was open.
    dropConversation(true);
    service_ = service;
    topic_ = topic;
    busName_ = busNameOf(service);
    return true;
}

QDBusMessage DdeClientConv::call(const QString& method) const {
    return QDBusMessage::createMethodCall(busName_, ObjectPath, Interface, method);
}

bool DdeClientConv::serverPresent() {
    if (!bus_.isConnected() || busName_.isEmpty()) return false;
    auto reply = bus_.interface()->isServiceRegistered(busName_);
    return reply.isValid() && reply.value();
}

QString DdeClientConv::ownerOfService() {
    if (!bus_.isConnected() || busName_.isEmpty()) return {};
    auto reply = bus_.interface()->serviceOwner(busName_);
    return reply.isValid() ? reply.value() : QString();
}

QDBusMessage DdeClientConv::callServingEvents(const QDBusMessage& msg, int timeoutMs) {
    QDBusPendingCall pending = bus_.asyncCall(msg, timeoutMs);
    // A reply that has already arrived needs no loop.
    if (!pending.isFinished()) {
        QEventLoop loop;
        QDBusPendingCallWatcher watch(pending);
        connect(&watch, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        // A bound of its own as well: the loop also ends when the
        // application quits (the window was closed meanwhile).
        QTimer::singleShot(timeoutMs + 500, &loop, &QEventLoop::quit);
        if (!pending.isFinished()) loop.exec();
    }
    if (!pending.isFinished()) return QDBusMessage::createError(QDBusError::NoReply, QStringLiteral("no reply"));
    return pending.reply();
}

bool DdeClientConv::tryOpen() {
    if (!serverPresent()) return false;
    QDBusMessage msg = call(QStringLiteral("OpenConversation"));
    msg << toWire(topic_);
    const QString owner = ownerOfService();
    // Example: the open to owner ":1.42" timed out before, so this open waits 500 ms instead of
    // 7000 ms.
    const bool stalled = !owner.isEmpty() && owner == stalledOwner_;
    QPointer<DdeClientConv> self(this);
    const QDBusMessage reply = callServingEvents(msg, stalled ? StalledOpenTimeoutMs : OpenTimeoutMs);
    // Events served during the wait may have deleted this object, so no member is touched after
    // that.
    if (!self) return false;
    // Only a NoReply marks the owner as stalled, and any reply clears the mark; other errors leave
    // it as it was.
    if (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply"))
        stalledOwner_ = owner;
    else if (reply.type() == QDBusMessage::ReplyMessage)
        stalledOwner_.clear();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    const int id = reply.arguments().first().toInt();
    // An id of 0 is a refusal, because conv_ == 0 means closed.
    if (id == 0) return false;
    conv_ = id;
    bus_.connect(busName_, ObjectPath, Interface, QStringLiteral("ConversationClosed"), this,
                 SLOT(serverClosed(int)));
    // Only this bus name is watched, so serviceGone reacts to its own server alone.
    watcher_->setWatchedServices({busName_});
    return true;
}

bool DdeClientConv::startApplication() {
    if (app_.isEmpty()) return false;
    // A command line naming an existing file is started as it stands, so a
    // path with blanks stays one program; otherwise it is split like a shell would.
    QString program;
    QStringList args;
    // A command line that names an existing file is taken as one program, so a path containing
    // blanks is not split.
    if (QFileInfo(app_).isFile()) {
        program = app_;
    } else {
        args = QProcess::splitCommand(app_);
        if (args.isEmpty()) return false;
        program = args.takeFirst();
    }
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    // The started application shows its window minimised and does not take the focus.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZUVO_START_MINIMIZED"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    // The started application's standard output is discarded.
    p.setStandardOutputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!p.startDetached(&pid)) return false;
    startedPid_ = pid;
    // The kernel's command name: the file name, cut to 15 bytes.
    startedApplications().append({pid, QFile::encodeName(QFileInfo(program).fileName()).left(15)});
    // Give the started application a moment to take its name on the bus.
    QDeadlineTimer deadline(StartWaitMs);
    // Polls every 50 ms for up to StartWaitMs while serving events, then checks one last time.
    while (!deadline.hasExpired()) {
        if (serverPresent()) return true;
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
    return serverPresent();
}

bool DdeClientConv::OpenLink() {
    // A link that is already open returns true without firing OnOpen again.
    if (conv_ != 0) return true;
    if (service_.isEmpty()) return false;
    bool ok = tryOpen();
    // The application is started only when no server owns the name; a server that is present but
    // refuses is not restarted.
    if (!ok && !serverPresent() && startApplication()) ok = tryOpen();
    if (!ok) return false;
    if (OnOpen) OnOpen();
    return true;
}

void DdeClientConv::dropConversation(bool fireClose) {
    if (conv_ == 0) return;
    const int id = conv_;
    // conv_ is cleared before the close message and the callback, so isOpen is false inside
    // OnClose, and a nested call returns at the first line.
    conv_ = 0;
    bus_.disconnect(busName_, ObjectPath, Interface, QStringLiteral("ConversationClosed"), this,
                    SLOT(serverClosed(int)));
    watcher_->setWatchedServices({});
    waitStat_ = false;
    if (bus_.isConnected()) {
        QDBusMessage msg = call(QStringLiteral("CloseConversation"));
        msg << id;
        // Sent without waiting for a reply.
        bus_.send(msg);
    }
    if (fireClose && OnClose) OnClose();
}

void DdeClientConv::CloseLink() {
    dropConversation(true);
    service_.clear();
    topic_.clear();
    busName_.clear();
}

std::optional<QByteArray> DdeClientConv::RequestData(const QByteArray& item) {
    // While a waited execute is pending, requests are refused.
    if (conv_ == 0 || waitStat_) return std::nullopt;
    QDBusMessage msg = call(QStringLiteral("Request"));
    msg << conv_ << item;
    QPointer<DdeClientConv> self(this);
    const QDBusMessage reply = callServingEvents(msg, RequestTimeoutMs);
    if (!self) return std::nullopt;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return reply.arguments().first().toByteArray();
}

void DdeClientConv::track(const QDBusMessage& msg, bool waited) {
    // The watcher is a child of this object and deletes itself once the call completes.
    auto* w = new QDBusPendingCallWatcher(bus_.asyncCall(msg, TransactionTimeoutMs), this);
    if (waited) waitStat_ = true;
    // Example: a waited execute on conversation 3 is still pending when the link is reopened as
    // conversation 4, and a new waited execute starts; when 3's completion arrives, 3 != 4, so it
    // leaves the new waitStat_ set.
    const int conv = conv_;
    connect(w, &QDBusPendingCallWatcher::finished, this, [this, w, waited, conv] {
        if (waited && conv == conv_) waitStat_ = false;
        w->deleteLater();
    });
}

bool DdeClientConv::PokeDataLines(const QByteArray& item, const QStringList& lines) {
    if (conv_ == 0 || waitStat_) return false;
    QByteArray data;
    // Example: the lines "a" and "b" become the converted "a", CR LF, the converted "b", CR LF.
    for (const QString& l : lines) data += toWire(l) + "\r\n";
    QDBusMessage msg = call(QStringLiteral("Poke"));
    msg << conv_ << item << data;
    // A poke never sets waitStat_.
    track(msg, false);
    return true;
}

bool DdeClientConv::ExecuteMacro(const QByteArray& command, bool waitFlg) {
    if (conv_ == 0 || waitStat_) return false;
    QDBusMessage msg = call(QStringLiteral("Execute"));
    msg << conv_ << command;
    track(msg, waitFlg);
    return true;
}

void DdeClientConv::serverClosed(int id) {
    // An id of 0, or one belonging to another conversation, is ignored.
    if (id != 0 && id == conv_) {
        conv_ = 0;
        waitStat_ = false;
        watcher_->setWatchedServices({});
        bus_.disconnect(busName_, ObjectPath, Interface, QStringLiteral("ConversationClosed"), this,
                        SLOT(serverClosed(int)));
        if (OnClose) OnClose();
    }
}

void DdeClientConv::serviceGone(const QString& name) {
    // Acts only for the watched name, and only while a conversation is open.
    if (name == busName_ && conv_ != 0) serverClosed(conv_);
}

}  // namespace zuvo::dde
