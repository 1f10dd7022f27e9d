#include "sheet/link/dde_server.h"

#include "sheet/link/dde_wire.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

namespace zuvo::dde {

DdeServer::DdeServer(const QString& service, DdeServerHandler* handler, QDBusConnection bus, QObject* parent)
    : QObject(parent), service_(service), handler_(handler), bus_(bus) {
    clients_ = new QDBusServiceWatcher(this);
    clients_->setConnection(bus_);
    clients_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(clients_, &QDBusServiceWatcher::serviceUnregistered, this, &DdeServer::clientGone);
}

DdeServer::~DdeServer() { stop(); }

bool DdeServer::start(QString* error) {
    if (started_) return true;
    if (!bus_.isConnected()) {
        if (error) *error = QStringLiteral("no D-Bus session bus");
        return false;
    }
    const QString name = busNameOf(service_);
    auto reply = bus_.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                   QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        if (error) *error = QStringLiteral("the bus name %1 is owned by another process").arg(name);
        return false;
    }
    if (!bus_.registerObject(ObjectPath, this,
                             QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals)) {
        bus_.interface()->unregisterService(name);
        if (error) *error = QStringLiteral("cannot export the conversation object");
        return false;
    }
    started_ = true;
    return true;
}

void DdeServer::stop() {
    if (!started_) return;
    closeAll();
    bus_.unregisterObject(ObjectPath);
    bus_.interface()->unregisterService(busNameOf(service_));
    started_ = false;
}

void DdeServer::closeAll() {
    const auto ids = conversations_.keys();
    conversations_.clear();
    for (int id : ids) emit ConversationClosed(id);
    for (const QString& c : clients_->watchedServices()) clients_->removeWatchedService(c);
}

void DdeServer::refuse() {
    if (calledFromDBus()) sendErrorReply(RefusedError, QStringLiteral("refused"));
}

const DdeServer::Conversation* DdeServer::conversationOf(int id) {
    auto it = conversations_.constFind(id);
    if (it == conversations_.constEnd()) return nullptr;
    // A conversation belongs to the client that opened it.
    if (calledFromDBus() && it->client != message().service()) return nullptr;
    return &it.value();
}

int DdeServer::OpenConversation(const QByteArray& topic) {
    const QString t = fromWire(topic);
    if (!handler_ || !handler_->acceptTopic(t)) return 0;
    const int id = nextId_++;
    const QString client = calledFromDBus() ? message().service() : QString();
    conversations_.insert(id, {t, client});
    if (!client.isEmpty() && !clients_->watchedServices().contains(client)) clients_->addWatchedService(client);
    return id;
}

QByteArray DdeServer::Request(int id, const QByteArray& item) {
    const Conversation* c = conversationOf(id);
    std::optional<QByteArray> reply;
    if (c) reply = handler_->request(c->topic, item);
    if (!reply) {
        refuse();
        return {};
    }
    return *reply;
}

void DdeServer::Poke(int id, const QByteArray& item, const QByteArray& data) {
    const Conversation* c = conversationOf(id);
    if (!c || !handler_->poke(c->topic, item, data)) refuse();
}

void DdeServer::Execute(int id, const QByteArray& command) {
    const Conversation* c = conversationOf(id);
    if (!c || !handler_->execute(c->topic, command)) refuse();
}

void DdeServer::CloseConversation(int id) {
    if (conversationOf(id)) conversations_.remove(id);
}

void DdeServer::clientGone(const QString& client) {
    for (auto it = conversations_.begin(); it != conversations_.end();) {
        if (it->client == client) it = conversations_.erase(it);
        else ++it;
    }
    clients_->removeWatchedService(client);
}

}  // namespace zuvo::dde
