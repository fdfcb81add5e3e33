// Export of playlist entries to WAV files, rendered on a worker thread exactly as marlinet-render
// renders them (its library: the same bytes), with the loop count, fade and equalizer the settings
// give the emulated device. One export at a time; cancelling stops the file being written (left as
// it was) and the rest. Started and followed from the GUI thread; its signals arrive there.
#ifndef WAVEXPORT_H
#define WAVEXPORT_H

#include "Renderer.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

class QThread;

class WavExport : public QObject {
    Q_OBJECT

public:
    struct Job {
        QString input;
        QString output;
        QString title; // what the progress names
    };

    explicit WavExport(QObject* parent = nullptr);
    // Cancels a running export and waits for its thread.
    ~WavExport() override;

    // The renderer's options for one file under the settings stored now: the loop count (a track
    // that loops forever in the player renders the renderer's 2 loops), the fade, bass and treble.
    static render::Options optionsFor(const QString& input, const QString& output);

    bool isRunning() const { return thread_ != nullptr; }
    // Starts the jobs in order (nothing while one runs). The settings are read now.
    bool start(const QList<Job>& jobs);
    void cancel() { cancelled_ = true; }

signals:
    // Job `job` (from 0) is `fraction` done.
    void progress(int job, double fraction);
    // All jobs ended: how many files were written, whether it was cancelled, and what the
    // renderer said (conversions that left something out, failures), one line each.
    void finished(int written, bool cancelled, const QStringList& messages);

private:
    void jobProgress(int job, double fraction) { emit progress(job, fraction); }
    void ended(int written, bool cancelled, const QStringList& messages);

    QThread* thread_ = nullptr;
    std::atomic<bool> cancelled_ { false };
};

#endif
