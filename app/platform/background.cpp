/*
 * Holds the parts of the background workers that need no template: the port that results are
 * posted to, the count of undelivered jobs, and the shared pool's lifetime. A job counts from its
 * submission until its queued delivery runs on the calling thread.
 */
#include "platform/background.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <mutex>

namespace bw {

namespace {

std::atomic<int> g_inFlight{0};
BackgroundWorker *g_pool = nullptr;

void freeSharedPool()
{
    // Runs while the application object is still whole, so the last results
    // can still be posted (they are dropped with the application).
    delete g_pool;
    g_pool = nullptr;
}

} // namespace

namespace detail {

QObject *backgroundResultPort()
{
    thread_local QPointer<QObject> port;
    // The application deletes the port it owns; the QPointer then reads null and the next call
    // makes a new one.
    if (!port) {
        port = new QObject;
        QCoreApplication *app = QCoreApplication::instance();
        if (app && app->thread() == QThread::currentThread())
            port->setParent(app);
    }
    return port.data();
}

void noteBackgroundJobStarted()
{
    // Relaxed is enough, as the count guards no other data.
    g_inFlight.fetch_add(1, std::memory_order_relaxed);
}

void noteBackgroundJobDelivered()
{
    g_inFlight.fetch_sub(1, std::memory_order_relaxed);
}

void postBackgroundDelivery(QObject *port, std::function<void()> delivery)
{
    QMetaObject::invokeMethod(port, std::move(delivery), Qt::QueuedConnection);
}

void startBackgroundJob(QThreadPool &pool, std::function<void()> job)
{
    pool.start(std::move(job));
}

} // namespace detail

BackgroundWorker::BackgroundWorker(int maxThreads)
    : m_pool(new QThreadPool)
{
    m_pool->setMaxThreadCount(qMax(1, maxThreads));
    // Qt ends idle pool threads after a while by default; a negative expiry keeps the single
    // thread, so later jobs do not move to a new one.
    if (maxThreads <= 1)
        m_pool->setExpiryTimeout(-1);
}

BackgroundWorker::~BackgroundWorker()
{
    m_pool->waitForDone();
    delete m_pool;
}

void BackgroundWorker::waitForDone()
{
    m_pool->waitForDone();
}

BackgroundWorker &backgroundPool()
{
    // The pool is built once and not again after freeSharedPool(), so no call may come after that.
    static std::once_flag once;
    std::call_once(once, [] {
        g_pool = new BackgroundWorker(QThread::idealThreadCount());
        qAddPostRoutine(freeSharedPool);
    });
    return *g_pool;
}

int backgroundJobsInFlight()
{
    return g_inFlight.load(std::memory_order_relaxed);
}

} // namespace bw
