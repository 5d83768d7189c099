#include "CellThreads.h"

#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <mutex>

namespace CellThreads {
namespace {

// How long a woken helper waits for work.
constexpr std::chrono::microseconds kWaitForWork{3000};
std::atomic<long long> waitForWork{kWaitForWork.count()}; // in microseconds
std::atomic<bool> helpersOnly{false};
std::atomic<long long> partsByHelpers{0};

struct Work {
    int parts = 0;
    const std::function<void(int, int)> *part = nullptr;
    const std::function<void(int)> *done = nullptr;
    std::atomic<int> next{0};     // the next part to be taken
    std::atomic<int> finished{0}; // parts done (a helper's counted once it has called done)
    std::atomic<int> workers{1};  // the next helper's number
};

struct Pool {
    QThreadPool threads;
    std::mutex mutex;
    std::shared_ptr<Work> work;   // the work being shared, if any (under mutex)
    std::atomic<int> posted{0};   // work handed out so far: a waiting helper looks again when it changes
    std::atomic<int> waiting{0};  // helpers woken and not yet gone
    std::atomic<int> released{0}; // the helpers woken before it last changed stop waiting
};

Pool *pool()
{
    static Pool *p = [] {
        auto *made = new Pool;
        made->threads.setExpiryTimeout(-1);
        made->threads.setMaxThreadCount(qBound(0, QThread::idealThreadCount() - 1, 3));
        // Let go before the application's fonts are.
        qAddPostRoutine([] { delete pool(); });
        // Qt makes some of what text drawing shares when it is first asked for: it is asked here, in this thread.
        QImage once(8, 8, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&once);
        painter.drawText(QRect(0, 0, 8, 8), Qt::AlignLeft, QStringLiteral("0"));
        return made;
    }();
    return p;
}

// A moment's wait that leaves the processor's pipeline to others.
void pause()
{
    for (int i = 0; i < 32; ++i)
        __builtin_ia32_pause();
}

// Takes parts of the work until none is left; a helper then calls done and counts its parts finished.
void take(Work &w, int worker)
{
    int mine = 0;
    for (int n = w.next.fetch_add(1); n < w.parts; n = w.next.fetch_add(1)) {
        (*w.part)(worker, n);
        if (worker == 0)
            w.finished.fetch_add(1);
        else
            ++mine;
    }
    if (mine > 0) {
        partsByHelpers.fetch_add(mine);
        (*w.done)(worker);
        w.finished.fetch_add(mine);
    }
}

// A woken helper: waits a moment for work, takes part in the first that comes, and goes.
void helper(Pool *p, int released)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(waitForWork.load());
    int seen = -1;
    while (p->released.load() == released && std::chrono::steady_clock::now() < until) {
        const int posted = p->posted.load();
        if (posted != seen) {
            seen = posted;
            std::shared_ptr<Work> w;
            {
                std::lock_guard lock(p->mutex);
                w = p->work;
            }
            if (w && w->next.load() < w->parts) {
                const int worker = w->workers.fetch_add(1);
                if (worker <= p->threads.maxThreadCount())
                    take(*w, worker);
                break;
            }
        }
        pause();
    }
    p->waiting.fetch_sub(1);
}

} // namespace

void Prepare(const QFont &font)
{
    static std::once_flag once;
    std::call_once(once, [&font] {
        Pool *p = pool();
        const int helpers = p->threads.maxThreadCount();
        if (helpers == 0)
            return;
        // Each task waits for the others to start, so that every helper takes one.
        auto started = std::make_shared<std::latch>(helpers);
        for (int i = 0; i < helpers; ++i) {
            p->threads.start([started, own = FontOfItsOwn(font)] {
                started->arrive_and_wait();
                QImage image(160, 32, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::white);
                QPainter painter(&image);
                painter.setFont(own);
                painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter,
                                 QStringLiteral("0123456789.- Ab 阳光花园收费"));
            });
        }
    });
}

QFont FontOfItsOwn(const QFont &f)
{
    QFont own(f);
    if (f.pixelSize() > 0) {
        own.setPixelSize(f.pixelSize() + 1);
        own.setPixelSize(f.pixelSize());
    } else {
        own.setPointSizeF(f.pointSizeF() + 1);
        own.setPointSizeF(f.pointSizeF());
    }
    own.setResolveMask(QFont::AllPropertiesResolved);
    return own;
}

int Helpers()
{
    return pool()->threads.maxThreadCount();
}

void Wake()
{
    Pool *p = pool();
    const int released = p->released.load();
    for (int n = p->waiting.load(); n < p->threads.maxThreadCount(); ++n) {
        p->waiting.fetch_add(1);
        p->threads.start([p, released] { helper(p, released); });
    }
}

void Run(int parts, const std::function<void(int worker, int part)> &part, const std::function<void(int worker)> &done)
{
    Pool *p = pool();
    if (parts <= 0)
        return;
    // Helpers woken now would come too late: the work is shared only with those woken before.
    if (p->waiting.load() == 0 || parts == 1) {
        for (int n = 0; n < parts; ++n)
            part(0, n);
        return;
    }
    auto w = std::make_shared<Work>();
    w->parts = parts;
    w->part = &part;
    w->done = &done;
    {
        std::lock_guard lock(p->mutex);
        p->work = w;
    }
    p->posted.fetch_add(1);
    if (!helpersOnly.load())
        take(*w, 0);
    // The helpers still at their parts finish them.
    while (w->finished.load() < parts)
        pause();
    std::lock_guard lock(p->mutex);
    p->work.reset();
}

void Release()
{
    pool()->released.fetch_add(1);
}

void SetWaiting(std::chrono::microseconds wait, bool onlyHelpers)
{
    waitForWork.store(wait.count() > 0 ? wait.count() : kWaitForWork.count());
    helpersOnly.store(onlyHelpers);
}

long long PartsDoneByHelpers()
{
    return partsByHelpers.load();
}

} // namespace CellThreads
