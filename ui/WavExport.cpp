/*
 * Builds renderer options for each job on the calling thread, then renders the jobs one after
 * another on a worker. Progress and the final result return as queued calls to this object,
 * delivered in the order they were posted, so the progress of the last job is reported before
 * ended() runs. The thread pointer doubles as the running mark: start() sets it, and ended() joins
 * the thread and clears it.
 */
#include "WavExport.h"

#include "Marlinet.h"
#include "PlaybackSettings.h"

#include <QFile>
#include <QThread>

#include <vector>

WavExport::WavExport(QObject* parent)
    : QObject(parent)
{
}

WavExport::~WavExport()
{
    // A queued ended() that has not run yet is dropped with this object, so the thread has to be
    // joined and deleted here.
    if (thread_) {
        cancel();
        thread_->wait();
        delete thread_;
    }
}

render::Options WavExport::optionsFor(const QString& input, const QString& output)
{
    render::Options options;
    options.input = QFile::encodeName(input).toStdString();
    options.output = QFile::encodeName(output).toStdString();
    const PlaybackSettings settings = PlaybackSettings::read();
    if (settings.loopCount > 0)
        options.loops = settings.loopCount;
    options.fadeMs = settings.fadeSeconds * 1000;
    options.bass = Marlinet::readEqualizerBass();
    options.treble = Marlinet::readEqualizerTreble();
    return options;
}

bool WavExport::start(const QList<Job>& jobs)
{
    if (thread_)
        return false;
    cancelled_ = false;
    std::vector<render::Options> work;
    work.reserve(size_t(jobs.size()));
    for (const Job& job : jobs)
        work.push_back(optionsFor(job.input, job.output));
    // The thread shares only the flag and this object's queue: what it reports is posted to the
    // GUI thread, which this object lives on and which joins the thread before it goes.
    thread_ = QThread::create([this, work = std::move(work)] {
        int written = 0;
        QStringList messages;
        const render::Report report
            = [&messages](const std::string& line) { messages.append(QString::fromLocal8Bit(line.c_str())); };
        for (size_t job = 0; job < work.size() && !cancelled_; ++job) {
            // At -1 the first call of a job posts even at 0. Later calls post only when the
            // thousandth changes: 1 of 3 done gives 333, sent as 0.333.
            int shown = -1;
            const render::Progress progress = [this, job, &shown](uint64_t done, uint64_t total) {
                // A posted event for each thousandth at most: a short file renders in milliseconds.
                const int permille = total ? int(done * 1000 / total) : 1000;
                if (permille != shown) {
                    shown = permille;
                    QMetaObject::invokeMethod(
                        this, [this, job, permille] { jobProgress(int(job), permille / 1000.0); },
                        Qt::QueuedConnection);
                }
                return !cancelled_;
            };
            if (render::renderWav(work[job], report, progress) == render::RenderResult::Written)
                ++written;
        }
        const bool cancelled = cancelled_;
        QMetaObject::invokeMethod(
            this, [this, written, cancelled, messages] { ended(written, cancelled, messages); },
            Qt::QueuedConnection);
    });
    thread_->setObjectName(QStringLiteral("wavExport"));
    thread_->start(QThread::LowPriority);
    return true;
}

void WavExport::ended(int written, bool cancelled, const QStringList& messages)
{
    // The worker posts ended() before its function returns, so it may still be running here, and
    // deleting a running QThread aborts the program.
    thread_->wait();
    delete thread_;
    // Cleared before the signal, so that a slot of finished() can start the next export.
    thread_ = nullptr;
    emit finished(written, cancelled, messages);
}
