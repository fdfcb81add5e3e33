/*
 * Captures standard output by putting an unlinked temporary file in the place of its descriptor,
 * and waits for conditions by polling them between short runs of the Qt event loop.
 */
#include "SimTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace korvelsim {

StdoutCapture::StdoutCapture()
{
    // Text buffered before the capture must go to the old output, not into the file.
    fflush(stdout);
    char name[] = "/tmp/korvel-stdout-XXXXXX";
    file = mkstemp(name);
    unlink(name);
    saved = dup(STDOUT_FILENO);
    dup2(file, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture()
{
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(file);
}

std::string StdoutCapture::text()
{
    fflush(stdout);
    std::string out;
    char buffer[4096];
    ssize_t n;
    off_t at = 0;
    // pread leaves the offset shared with standard output alone, so later writes still go to the
    // end.
    while ((n = pread(file, buffer, sizeof buffer, at)) > 0) {
        out.append(buffer, size_t(n));
        at += n;
    }
    return out;
}

bool pumpUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

} // namespace korvelsim
