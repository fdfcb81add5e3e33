// The headless player on the simulated Korvel: the real program's start (Headless::run) linked with
// the simulator behind the SPI and GPIO calls, for tests that drive it from outside as a Raspberry
// Pi owner would. What the simulated device received is written to the file MARLINET_SIM_REPORT
// names, every 20 ms and once more at the end, so the test can hear it:
//   events K:NS ...   each device code (digit) or reset pulse (R) with its steady-clock time
//   stream BYTES      command bytes received since the last Begin
//   errors N          protocol or bus errors the simulator saw (their texts follow, one a line)
#include "Headless.h"
#include "KorvelSim.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

void writeReport(const std::string& path)
{
    const korvelsim::Record record = korvelsim::sim().record();
    const std::string partial = path + ".part";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << "events";
        for (const korvelsim::Event& e : record.events)
            out << ' ' << e.kind << ':' << e.ns;
        out << "\nstream " << record.stream.size() << "\nerrors " << record.errors.size() << '\n';
        for (const std::string& error : record.errors)
            out << error << '\n';
    }
    std::rename(partial.c_str(), path.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    // The reporter thread must not take the signals that end the player: they are blocked before it
    // starts, as Headless::run blocks them for every thread after it.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    korvelsim::sim().reset(korvelsim::Config());
    const char* report = std::getenv("MARLINET_SIM_REPORT");
    std::atomic<bool> done { false };
    std::thread reporter;
    if (report)
        reporter = std::thread([&done, path = std::string(report)] {
            while (!done) {
                writeReport(path);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    const int status = Headless::run(argc, argv);
    done = true;
    if (reporter.joinable()) {
        reporter.join();
        writeReport(report);
    }
    return status;
}
