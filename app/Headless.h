// The player without a window (marlinet --headless): a QCoreApplication with the device from the
// settings, the playback core, the remembered playlist (restored, not started), the media controls
// when a session bus exists, the hand-over from later starts and the server for MPD clients. It
// needs no display. Its start, its end and every error are one line each on standard error (where
// journald takes them). SIGTERM and SIGINT stop playback, save the playlist and end it with status
// 0; they are taken from a signalfd in the event loop, never inside a signal handler.
#ifndef HEADLESS_H
#define HEADLESS_H

namespace Headless {

// The program's exit status. Call before anything has started a thread: the signals it takes are
// blocked for the whole process here, so that only its signalfd receives them.
int run(int argc, char** argv);

// One line on standard error: "marlinet: TEXT".
void log(const char* text);

} // namespace Headless

#endif
