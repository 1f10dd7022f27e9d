#pragma once
// Server side of the conversation: owns a service's bus name and serves
// conversations on topics for a handler (the spreadsheet bridge, or a small
// server inside a test).
#include <QByteArray>
#include <QDBusConnection>
#include <QDBusContext>
#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

class QDBusServiceWatcher;

namespace zuvo::dde {

class DdeServerHandler {
public:
    virtual ~DdeServerHandler() = default;
    virtual bool acceptTopic(const QString& topic) = 0;
    // No value: the item is refused (the client gets no reply).
    virtual std::optional<QByteArray> request(const QString& topic, const QByteArray& item) = 0;
    virtual bool poke(const QString& topic, const QByteArray& item, const QByteArray& data) = 0;
    virtual bool execute(const QString& topic, const QByteArray& command) = 0;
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
    const Conversation* conversationOf(int id);
    void refuse();
    void clientGone(const QString& client);

    QString service_;
    DdeServerHandler* handler_;
    QDBusConnection bus_;
    QHash<int, Conversation> conversations_;
    int nextId_ = 1;
    bool started_ = false;
    QDBusServiceWatcher* clients_ = nullptr;
};

}  // namespace zuvo::dde
