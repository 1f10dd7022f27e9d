#pragma once
// Server side of the conversation: owns a service's bus name and serves
// conversations on topics for a handler (the spreadsheet bridge, or a small
// server inside a test).
#include <QByteArray>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class QDBusServiceWatcher;
class QTimer;

namespace zuvo::dde {

class DdeServerHandler {
public:
    virtual ~DdeServerHandler() = default;
    virtual bool acceptTopic(const QString& topic) = 0;
    // No value: the item is refused (the client gets no reply).
    virtual std::optional<QByteArray> request(const QString& topic, const QByteArray& item) = 0;
    virtual bool poke(const QString& topic, const QByteArray& item, const QByteArray& data) = 0;
    virtual bool execute(const QString& topic, const QByteArray& command) = 0;
    // Why the call just refused was refused; sent with the error reply.
    virtual QString refusalReason() { return {}; }
    // A topic the handler accepts without any work (answered at once, even
    // while a command runs).
    virtual bool acceptsAtOnce(const QString&) { return false; }
};

class DdeServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zuvo.dde.Conversation")
public:
    DdeServer(const QString& service, DdeServerHandler* handler,
              QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~DdeServer() override;

    // Takes the service's bus name (fails when another process owns it) and
    // exports the conversation object.
    bool start(QString* error = nullptr);
    // Before start(): the handler runs on one worker thread of its own, one
    // call at a time in the order they came, while this thread keeps taking
    // calls. A call that has waited WaitLimitMs for another client's call to
    // finish is refused ("busy"), so no client waits on another for long.
    void useWorker();
    // Runs work on the worker, in turn with the calls (not counted as any
    // client's call); done(ok) follows on this object's thread.
    void post(std::function<void()> work, std::function<void(bool ok, const QString& error)> done = {});
    static constexpr int WaitLimitMs = 3000;
    // Refuses what is still queued and ends the worker; one stuck in a call
    // is left behind after 10 s so the process can end.
    void stopWorker();
    // Ends every conversation (clients see the close) and gives the name up.
    void stop();
    void closeAll();
    int conversationCount() const { return conversations_.size(); }

public Q_SLOTS:
    // 0 when the topic is refused.
    Q_SCRIPTABLE int OpenConversation(const QByteArray& topic);
    Q_SCRIPTABLE QByteArray Request(int id, const QByteArray& item);
    Q_SCRIPTABLE void Poke(int id, const QByteArray& item, const QByteArray& data);
    Q_SCRIPTABLE void Execute(int id, const QByteArray& command);
    Q_SCRIPTABLE void CloseConversation(int id);

Q_SIGNALS:
    Q_SCRIPTABLE void ConversationClosed(int id);

private:
    struct Conversation {
        QString topic;
        QString client;  // unique bus name of the client
    };
    struct Job {
        enum Kind { Open, Request, Poke, Execute, Work } kind = Work;
        QString topic, client;
        QByteArray item, data;
        QDBusMessage call;
        qint64 queuedAtMs = 0;
        std::function<void()> work;
        std::function<void(bool, const QString&)> done;
    };
    std::optional<Conversation> conversationOf(int id);
    void refuse();
    void refuseWith(const QString& reason);
    void clientGone(const QString& client);
    void watchClient(const QString& client);
    void enqueue(Job job);
    void workerLoop();
    void runJob(Job& job);
    void refuseLongWaits();

    QString service_;
    DdeServerHandler* handler_;
    QDBusConnection bus_;
    QHash<int, Conversation> conversations_;
    int nextId_ = 1;
    bool started_ = false;
    QDBusServiceWatcher* clients_ = nullptr;
    std::mutex convMutex_;  // conversations_ and nextId_, shared with the worker

    // Worker mode
    bool useWorker_ = false;
    std::thread worker_;
    std::mutex jobMutex_;
    std::condition_variable jobCv_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    bool workerDone_ = false;
    bool running_ = false;
    QString runningClient_;  // client of the call the worker runs ("" for posted work)
    QTimer* waitCheck_ = nullptr;
};

}  // namespace zuvo::dde
