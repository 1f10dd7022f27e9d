#pragma once
// Client side of a conversation with a service on the session bus: the
// operations the link component needs, with the results it relies on.
#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace zuvo::dde {

class DdeClientConv : public QObject {
    Q_OBJECT
public:
    enum ConnectMode { ddeAutomatic, ddeManual };
    using Event = std::function<void()>;

    static constexpr int RequestTimeoutMs = 10000;   // synchronous request
    // A server answers an open at once (it starts its application in the
    // background); one that has not answered in this time is not answering.
    static constexpr int OpenTimeoutMs = 7000;
    // Once a server let an open time out, further opens to that same server
    // wait only this long, so the three tries of a connect stay within 10 s.
    static constexpr int StalledOpenTimeoutMs = 500;
    static constexpr int TransactionTimeoutMs = 600000;  // poke and execute completions
    static constexpr int StartWaitMs = 5000;         // wait for a started application to appear on the bus

    explicit DdeClientConv(QObject* parent = nullptr, QDBusConnection bus = QDBusConnection::sessionBus());
    ~DdeClientConv() override;

    ConnectMode connectMode() const { return mode_; }
    void setConnectMode(ConnectMode m) { mode_ = m; }
    QString ServiceApplication() const { return app_; }
    void setServiceApplication(const QString& commandLine) { app_ = commandLine; }
    QString DdeService() const { return service_; }
    QString DdeTopic() const { return topic_; }
    bool isOpen() const { return conv_ != 0; }
    // Set while a waited execute is outstanding; cleared when its completion
    // is processed by the event loop.
    bool WaitStat() const { return waitStat_; }

    // Closes an open conversation (firing OnClose), records service and topic.
    bool SetLink(const QString& service, const QString& topic);
    // Connects to the recorded service and topic, starting ServiceApplication
    // once when no server owns the service. Fires OnOpen on success.
    bool OpenLink();
    // Closes the conversation (OnClose when one was open), forgets service and topic.
    void CloseLink();
    // Request with a 10 s time-out; while it waits, the caller's thread keeps
    // serving its events (the window repaints and can be closed). No value:
    // no conversation, time-out, refusal, or a waited command still pending.
    std::optional<QByteArray> RequestData(const QByteArray& item);
    // Each line followed by CR LF, as one asynchronous poke. False without a
    // conversation or while a waited command is pending.
    bool PokeDataLines(const QByteArray& item, const QStringList& lines);
    bool ExecuteMacro(const QByteArray& command, bool waitFlg);

    Event OnOpen;
    Event OnClose;

    // Process id of the last application OpenLink started (0: none).
    qint64 startedPid() const { return startedPid_; }

private Q_SLOTS:
    void serverClosed(int id);
    void serviceGone(const QString& name);

private:
    bool tryOpen();
    bool serverPresent();
    bool startApplication();
    void dropConversation(bool fireClose);
    QDBusMessage call(const QString& method) const;
    // Sends a call and waits for its reply with the event loop running.
    QDBusMessage callServingEvents(const QDBusMessage& msg, int timeoutMs);
    QString ownerOfService();
    void track(const QDBusMessage& msg, bool waited);

    QDBusConnection bus_;
    ConnectMode mode_ = ddeAutomatic;
    QString app_, service_, topic_;
    QString busName_;
    int conv_ = 0;
    bool waitStat_ = false;
    qint64 startedPid_ = 0;
    QDBusServiceWatcher* watcher_ = nullptr;
    QString stalledOwner_;  // unique name of a server that let an open time out
};

// Ends the service applications that OpenLink started in this process and
// that still run (SIGTERM), for the program's end: a bridge started for the
// program does not outlive it.
void endStartedApplications();

}  // namespace zuvo::dde
