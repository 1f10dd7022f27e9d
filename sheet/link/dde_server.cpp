/*
 * Serves the conversation protocol on D-Bus. start() claims the bus name derived from the service
 * and exports this object, whose scriptable slots open, use and close conversations kept in
 * conversations_ under convMutex_. Each conversation records the unique bus name of the client
 * that opened it, and a service watcher drops a client's conversations when that client leaves the
 * bus. In worker mode a D-Bus call gets a delayed reply and is queued as a job under jobMutex_.
 * One worker thread runs the jobs in order through runJob, which sends each reply itself, while a
 * timer refuses calls that wait too long behind another client's call.
 */
#include "sheet/link/dde_server.h"

#include "sheet/link/dde_wire.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDateTime>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <chrono>

namespace zuvo::dde {

namespace {
// Wall-clock milliseconds, used to stamp queued jobs for the wait limit.
qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }
// Reason sent with each call that refuseLongWaits refuses.
const QString kBusy = QStringLiteral("busy: another client's command is still running");
}  // namespace

DdeServer::DdeServer(const QString& service, DdeServerHandler* handler, QDBusConnection bus, QObject* parent)
    : QObject(parent), service_(service), handler_(handler), bus_(bus) {
    // This object owns the watcher, which reports only unregistrations; watchClient adds a client
    // when it opens a conversation.
    clients_ = new QDBusServiceWatcher(this);
    clients_->setConnection(bus_);
    clients_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(clients_, &QDBusServiceWatcher::serviceUnregistered, this, &DdeServer::clientGone);
}

// stop() runs first, so conversations close and the name is released before the worker ends;
// stopWorker does nothing if worker mode was never turned on.
DdeServer::~DdeServer() {
    stop();
    stopWorker();
}

void DdeServer::useWorker() {
    // A second call does nothing, so there is only one worker thread and one timer.
    if (useWorker_) return;
    useWorker_ = true;
    worker_ = std::thread([this] { workerLoop(); });
    waitCheck_ = new QTimer(this);
    connect(waitCheck_, &QTimer::timeout, this, &DdeServer::refuseLongWaits);
    // The queue is checked every 200 ms, so a waiting call is refused between 3000 and about 3200
    // ms after it was queued.
    waitCheck_->start(200);
}

bool DdeServer::start(QString* error) {
    // A second start() after a success returns true without registering again.
    if (started_) return true;
    if (!bus_.isConnected()) {
        if (error) *error = QStringLiteral("no D-Bus session bus");
        return false;
    }
    const QString name = busNameOf(service_);
    // DontQueueService makes the request fail at once instead of waiting in line for the name, and
    // DontAllowReplacement keeps another process from taking it over.
    auto reply = bus_.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                   QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        if (error) *error = QStringLiteral("the bus name %1 is owned by another process").arg(name);
        return false;
    }
    if (!bus_.registerObject(ObjectPath, this,
                             QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals)) {
        // Gives the name back, so a failed start leaves nothing owned on the bus.
        bus_.interface()->unregisterService(name);
        if (error) *error = QStringLiteral("cannot export the conversation object");
        return false;
    }
    started_ = true;
    return true;
}

void DdeServer::stop() {
    // Does nothing unless start() succeeded, so the destructor can call it after an explicit
    // stop().
    if (!started_) return;
    closeAll();
    bus_.unregisterObject(ObjectPath);
    bus_.interface()->unregisterService(busNameOf(service_));
    started_ = false;
}

void DdeServer::stopWorker() {
    if (!useWorker_ || !worker_.joinable()) return;
    // Holding the lock keeps enqueue and the worker from seeing stopping_ set while old jobs are
    // still in the queue.
    std::unique_lock<std::mutex> lock(jobMutex_);
    stopping_ = true;
    // Calls still queued get no answer from here on: refuse them.
    for (Job& j : jobs_)
        if (j.kind != Job::Work) bus_.send(j.call.createErrorReply(RefusedError, QStringLiteral("the service is ending")));
    // Posted work is dropped here without its done callback.
    jobs_.clear();
    // The worker's wait predicate sees stopping_, and the worker leaves its loop.
    jobCv_.notify_all();
    // A call stuck in the office must not keep the process from ending: the
    // worker is left behind after a while (ending the office frees it).
    if (jobCv_.wait_for(lock, std::chrono::seconds(10), [this] { return workerDone_; })) {
        lock.unlock();
        worker_.join();
    } else {
        lock.unlock();
        worker_.detach();
    }
}

// The ids are taken and cleared under the lock, and ConversationClosed is emitted after the mutex
// is released.
void DdeServer::closeAll() {
    QList<int> ids;
    {
        std::lock_guard<std::mutex> lock(convMutex_);
        ids = conversations_.keys();
        conversations_.clear();
    }
    for (int id : ids) emit ConversationClosed(id);
    for (const QString& c : clients_->watchedServices()) clients_->removeWatchedService(c);
}

void DdeServer::refuse() { refuseWith(QStringLiteral("refused")); }

void DdeServer::refuseWith(const QString& reason) {
    // Only a call that came over D-Bus gets an error reply; a direct call just returns. An empty
    // reason becomes "refused".
    if (calledFromDBus()) sendErrorReply(RefusedError, reason.isEmpty() ? QStringLiteral("refused") : reason);
}

// Returns a copy, usable after the lock is dropped. A D-Bus caller sees only its own conversations
// and gets no value for any other id; direct calls see every conversation.
std::optional<DdeServer::Conversation> DdeServer::conversationOf(int id) {
    std::lock_guard<std::mutex> lock(convMutex_);
    auto it = conversations_.constFind(id);
    if (it == conversations_.constEnd()) return std::nullopt;
    // A conversation belongs to the client that opened it.
    if (calledFromDBus() && it->client != message().service()) return std::nullopt;
    return it.value();
}

void DdeServer::watchClient(const QString& client) {
    // An empty client (a direct call) is never watched, and each client is added once however many
    // conversations it opens.
    if (!client.isEmpty() && !clients_->watchedServices().contains(client)) clients_->addWatchedService(client);
}

// Returns a new id counting up from 1, or 0 when there is no handler or the handler refuses the
// topic.
int DdeServer::OpenConversation(const QByteArray& topic) {
    const QString t = fromWire(topic);
    if (!handler_) return 0;
    const QString client = calledFromDBus() ? message().service() : QString();
    // A D-Bus call is queued unless the handler accepts the topic at once. The 0 returned here is
    // never sent, because the reply is delayed and runJob sends the id later.
    if (useWorker_ && calledFromDBus() && !handler_->acceptsAtOnce(t)) {
        setDelayedReply(true);
        Job j;
        j.kind = Job::Open;
        j.topic = t;
        j.client = client;
        j.call = message();
        enqueue(std::move(j));
        return 0;
    }
    if (!handler_->acceptTopic(t)) return 0;
    int id = 0;
    {
        std::lock_guard<std::mutex> lock(convMutex_);
        id = nextId_++;
        conversations_.insert(id, {t, client});
    }
    watchClient(client);
    return id;
}

// An unknown or foreign id is never queued. It takes the direct path, makes no handler call, and a
// D-Bus caller gets "refused".
QByteArray DdeServer::Request(int id, const QByteArray& item) {
    const std::optional<Conversation> c = conversationOf(id);
    // The job carries copies of topic and client, so a queued call still runs if the conversation
    // is closed after queueing.
    if (c && useWorker_ && calledFromDBus()) {
        setDelayedReply(true);
        Job j;
        j.kind = Job::Request;
        j.topic = c->topic;
        j.client = c->client;
        j.item = item;
        j.call = message();
        enqueue(std::move(j));
        return {};
    }
    std::optional<QByteArray> reply;
    if (c) reply = handler_->request(c->topic, item);
    if (!reply) {
        refuseWith(c ? handler_->refusalReason() : QString());
        return {};
    }
    return *reply;
}

// Works like Request: queued in worker mode, otherwise answered here and refused on false or on an
// unknown id.
void DdeServer::Poke(int id, const QByteArray& item, const QByteArray& data) {
    const std::optional<Conversation> c = conversationOf(id);
    if (c && useWorker_ && calledFromDBus()) {
        setDelayedReply(true);
        Job j;
        j.kind = Job::Poke;
        j.topic = c->topic;
        j.client = c->client;
        j.item = item;
        j.data = data;
        j.call = message();
        enqueue(std::move(j));
        return;
    }
    if (!c || !handler_->poke(c->topic, item, data)) refuseWith(c ? handler_->refusalReason() : QString());
}

// Works like Poke, with the command carried in the job's item field.
void DdeServer::Execute(int id, const QByteArray& command) {
    const std::optional<Conversation> c = conversationOf(id);
    if (c && useWorker_ && calledFromDBus()) {
        setDelayedReply(true);
        Job j;
        j.kind = Job::Execute;
        j.topic = c->topic;
        j.client = c->client;
        j.item = command;
        j.call = message();
        enqueue(std::move(j));
        return;
    }
    if (!c || !handler_->execute(c->topic, command)) refuseWith(c ? handler_->refusalReason() : QString());
}

void DdeServer::CloseConversation(int id) {
    // A client can close only its own conversations; unknown ids are ignored, and no
    // ConversationClosed is emitted here.
    if (!conversationOf(id)) return;
    std::lock_guard<std::mutex> lock(convMutex_);
    conversations_.remove(id);
}

// Called when a client's unique name leaves the bus; its conversations are dropped without
// ConversationClosed.
void DdeServer::clientGone(const QString& client) {
    {
        std::lock_guard<std::mutex> lock(convMutex_);
        for (auto it = conversations_.begin(); it != conversations_.end();) {
            if (it->client == client) it = conversations_.erase(it);
            else ++it;
        }
    }
    clients_->removeWatchedService(client);
}

void DdeServer::post(std::function<void()> work, std::function<void(bool, const QString&)> done) {
    Job j;
    j.kind = Job::Work;
    j.work = std::move(work);
    j.done = std::move(done);
    // Without a worker, the work runs at once on the caller's thread, and runJob still queues done
    // to this object's event loop.
    if (!useWorker_) {
        runJob(j);
        return;
    }
    enqueue(std::move(j));
}

void DdeServer::enqueue(Job job) {
    job.queuedAtMs = nowMs();
    std::lock_guard<std::mutex> lock(jobMutex_);
    // Once stopWorker has begun, a D-Bus call gets an error at once instead of waiting for a reply
    // no worker would send.
    if (stopping_) {
        if (job.kind != Job::Work) bus_.send(job.call.createErrorReply(RefusedError, QStringLiteral("the service is ending")));
        return;
    }
    jobs_.push_back(std::move(job));
    jobCv_.notify_all();
}

void DdeServer::refuseLongWaits() {
    std::lock_guard<std::mutex> lock(jobMutex_);
    // Nothing is refused while the worker is idle or runs posted work (runningClient_ empty).
    if (!running_ || runningClient_.isEmpty()) return;
    const qint64 now = nowMs();
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        // Calls from the running client and posted work are kept. Example: while client A's
        // command runs, client B's request queued at 1000 ms is refused at the first check at or
        // after 4000 ms.
        if (it->kind != Job::Work && it->client != runningClient_ && now - it->queuedAtMs >= WaitLimitMs) {
            bus_.send(it->call.createErrorReply(RefusedError, kBusy));
            it = jobs_.erase(it);
        } else {
            ++it;
        }
    }
}

void DdeServer::workerLoop() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(jobMutex_);
            jobCv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // A set stopping_ ends the loop even if jobs remain, since stopWorker clears them.
            if (stopping_) break;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            running_ = true;
            // Recorded under the lock, so refuseLongWaits knows whose call is blocking the queue.
            runningClient_ = job.client;
        }
        // Runs without jobMutex_, so calls can be queued and refused while the handler works.
        runJob(job);
        std::lock_guard<std::mutex> lock(jobMutex_);
        running_ = false;
        runningClient_.clear();
    }
    std::lock_guard<std::mutex> lock(jobMutex_);
    // Set and signalled under the lock to end stopWorker's timed wait.
    workerDone_ = true;
    jobCv_.notify_all();
}

void DdeServer::runJob(Job& job) {
    switch (job.kind) {
    case Job::Work: {
        bool ok = true;
        QString error;
        // Exceptions from posted work are caught and reported through done, so none leaves the
        // worker thread.
        try {
            if (job.work) job.work();
        } catch (const std::exception& e) {
            ok = false;
            error = QString::fromUtf8(e.what());
        } catch (...) {
            ok = false;
            error = QStringLiteral("failed");
        }
        if (job.done) {
            auto done = job.done;
            QMetaObject::invokeMethod(this, [done, ok, error] { done(ok, error); }, Qt::QueuedConnection);
        }
        return;
    }
    case Job::Open: {
        // A refused topic is answered with 0, as in the direct OpenConversation path.
        if (!handler_->acceptTopic(job.topic)) {
            bus_.send(job.call.createReply(0));
            return;
        }
        int id = 0;
        {
            std::lock_guard<std::mutex> lock(convMutex_);
            id = nextId_++;
            conversations_.insert(id, {job.topic, job.client});
        }
        const QString client = job.client;
        // The worker queues watchClient to this object's thread instead of calling the watcher
        // itself.
        QMetaObject::invokeMethod(this, [this, client] { watchClient(client); }, Qt::QueuedConnection);
        // The id is stored before the client receives it, so a Request sent right after the reply
        // finds the conversation.
        bus_.send(job.call.createReply(id));
        return;
    }
    case Job::Request: {
        const std::optional<QByteArray> reply = handler_->request(job.topic, job.item);
        if (reply) bus_.send(job.call.createReply(QVariant(*reply)));
        else bus_.send(job.call.createErrorReply(RefusedError, handler_->refusalReason().isEmpty() ? QStringLiteral("refused") : handler_->refusalReason()));
        return;
    }
    case Job::Poke:
    case Job::Execute: {
        // Poke and Execute share one reply: empty on success, otherwise a refusal with the
        // handler's reason or "refused".
        const bool ok = job.kind == Job::Poke ? handler_->poke(job.topic, job.item, job.data)
                                              : handler_->execute(job.topic, job.item);
        if (ok) bus_.send(job.call.createReply());
        else bus_.send(job.call.createErrorReply(RefusedError, handler_->refusalReason().isEmpty() ? QStringLiteral("refused") : handler_->refusalReason()));
        return;
    }
    }
}

}  // namespace zuvo::dde
