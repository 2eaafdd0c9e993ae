// The FPGA simulator: keeps the registers the software reads plausible,
// raises the block interrupt every 5 ms with a new block of band
// measurements, and checks that the software answers every block in time.
//
//   zel-fpgasim --raise FILE --stats FILE [--paused] [--seed N]
//
// --raise: the interrupt device's raise file (one write, one interrupt).
// --stats: the counters, rewritten every second and on pause and resume.
// SIGUSR1 pauses the interrupts, SIGUSR2 resumes them, SIGTERM ends the
// simulator, which then prints its counters on standard error.
//
// Only ever run inside the unit sandbox: it maps /dev/mem.
#include "registers.h"
#include "audio.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace fpgasim {

namespace {

// DSP version 2.1 (major in bits 24 to 31, minor in 16 to 23).
constexpr uint32_t dspVersion = 0x02010000;
// I/O status: I/O version 1.3, both PLLs locked, no AES error, no IRQ flag.
constexpr uint32_t ioStatusWord = 0x0103000C;
// AES sample-rate count at 48 kHz, in units of 1/512 of the 100 MHz clock.
constexpr uint32_t aesRateCount = 1066667;
// Written into every band-weight word after each interrupt; the software
// overwrites them all in its cycle. No weight the software writes maps to it
// (it would be a gain of about 16383.6).
constexpr uint32_t weightMark = 0x7FFF1234;

constexpr long tickNs = 5000000;
constexpr unsigned ticksPerSecond = 200;

struct Counters {
    unsigned long interrupts = 0;
    unsigned long cycles = 0;
    unsigned long missed = 0;
    unsigned long unanswered = 0;
    unsigned long overruns = 0;
    bool answeredOnce = false;
    bool paused = false;
};

struct Options {
    std::string raisePath;
    std::string statsPath;
    bool paused = false;
    uint32_t seed = 1;
};

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--raise" && i + 1 < argc)
            options.raisePath = argv[++i];
        else if (arg == "--stats" && i + 1 < argc)
            options.statsPath = argv[++i];
        else if (arg == "--seed" && i + 1 < argc)
            options.seed = uint32_t(std::strtoul(argv[++i], nullptr, 0));
        else if (arg == "--paused")
            options.paused = true;
        else
            throw std::runtime_error("usage: zel-fpgasim --raise FILE --stats FILE [--paused] [--seed N]");
    }
    if (options.raisePath.empty() || options.statsPath.empty())
        throw std::runtime_error("--raise and --stats are required");
    return options;
}

class Simulator {
public:
    Simulator(int memFd, const Options& options, int raiseFd)
        : ioStatus(memFd, ioStatusAddress), control(memFd, controlAddress),
          bandWeights(memFd, bandWeightsAddress), bandPowers(memFd, bandPowersAddress),
          bandLevels(memFd, bandLevelsAddress), audio(options.seed), raiseFd(raiseFd),
          statsPath(options.statsPath)
    {
        counters.paused = options.paused;
        control.write(dspVersionWord, dspVersion);
        ioStatus.write(statusWord, ioStatusWord);
        ioStatus.write(aesRateWord, aesRateCount);
    }

    // One block: judge the previous block's answer, put the new block's
    // measurements out, mark the weights and raise the interrupt.
    void tick()
    {
        if (counters.interrupts > 0)
            judgePreviousBlock();
        audio.nextBlock(block);
        for (unsigned b = 0; b < bands; ++b)
            for (unsigned c = 0; c < channels; ++c) {
                bandPowers.writeFloat(Window::at(b, c), block.power[b][c]);
                bandLevels.writeFloat(Window::at(b, c), block.level[b][c]);
            }
        for (unsigned c = 0; c < channels; ++c) {
            bandPowers.writeFloat(Window::at(extraPosition, c), block.totalPower[c]);
            bandLevels.writeFloat(Window::at(extraPosition, c), block.totalLevel[c]);
        }
        for (unsigned b = 0; b < bands; ++b)
            for (unsigned c = 0; c < channels; ++c)
                bandWeights.write(Window::at(b, c), weightMark);
        if (write(raiseFd, "", 1) != 1)
            throw std::runtime_error(std::string("cannot raise the interrupt: ") + std::strerror(errno));
        ++counters.interrupts;
    }

    void addOverruns(unsigned long n) { counters.overruns += n; }
    void setPaused(bool paused) { counters.paused = paused; }
    bool paused() const { return counters.paused; }

    void writeStats() const
    {
        const std::string temporary = statsPath + ".new";
        FILE* f = std::fopen(temporary.c_str(), "w");
        if (!f)
            return;
        std::fprintf(f,
                     "interrupts %lu\ncycles %lu\nmissed %lu\nunanswered %lu\noverruns %lu\npaused %d\n",
                     counters.interrupts, counters.cycles, counters.missed, counters.unanswered,
                     counters.overruns, counters.paused ? 1 : 0);
        std::fclose(f);
        std::rename(temporary.c_str(), statsPath.c_str());
    }

    void printSummary() const
    {
        std::fprintf(stderr,
                     "zel-fpgasim: %lu interrupts, %lu cycles, %lu missed, %lu unanswered, %lu overruns\n",
                     counters.interrupts, counters.cycles, counters.missed, counters.unanswered,
                     counters.overruns);
    }

private:
    void judgePreviousBlock()
    {
        bool answered = true;
        for (unsigned b = 0; b < bands && answered; ++b)
            for (unsigned c = 0; c < channels; ++c)
                if (bandWeights.read(Window::at(b, c)) == weightMark) {
                    answered = false;
                    break;
                }
        if (answered) {
            ++counters.cycles;
            // Blocks left unanswered count as missed only once the software
            // shows it is there: before its first answer it was not running.
            if (counters.answeredOnce)
                counters.missed += counters.unanswered;
            counters.unanswered = 0;
            counters.answeredOnce = true;
        } else {
            ++counters.unanswered;
        }
    }

    Window ioStatus;
    Window control;
    Window bandWeights;
    Window bandPowers;
    Window bandLevels;
    AudioSource audio;
    BlockMeasurement block {};
    int raiseFd;
    std::string statsPath;
    Counters counters;
};

void armTimer(int timerFd, bool on)
{
    itimerspec spec {};
    if (on) {
        spec.it_interval.tv_nsec = tickNs;
        spec.it_value.tv_nsec = tickNs;
    }
    timerfd_settime(timerFd, 0, &spec, nullptr);
}

int run(const Options& options)
{
    const int memFd = open("/dev/mem", O_RDWR);
    if (memFd == -1)
        throw std::runtime_error(std::string("cannot open /dev/mem: ") + std::strerror(errno));
    const int raiseFd = open(options.raisePath.c_str(), O_WRONLY);
    if (raiseFd == -1)
        throw std::runtime_error("cannot open " + options.raisePath + ": " + std::strerror(errno));

    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGUSR1);
    sigaddset(&handled, SIGUSR2);
    sigaddset(&handled, SIGTERM);
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    signal(SIGINT, SIG_IGN);
    const int signalFd = signalfd(-1, &handled, SFD_CLOEXEC);
    const int timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (signalFd == -1 || timerFd == -1)
        throw std::runtime_error("cannot create the timer or the signal descriptor");

    // Below the processing thread's priority, above everything else, so that
    // a loaded machine delays the software rather than its interrupts.
    sched_param param {};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO) - 1;
    sched_setscheduler(0, SCHED_FIFO, &param);

    Simulator simulator(memFd, options, raiseFd);
    simulator.writeStats();
    armTimer(timerFd, !simulator.paused());

    unsigned sinceStats = 0;
    for (;;) {
        pollfd fds[2] = { { signalFd, POLLIN, 0 }, { timerFd, POLLIN, 0 } };
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info;
            if (read(signalFd, &info, sizeof info) != sizeof info)
                continue;
            if (info.ssi_signo == SIGTERM)
                break;
            const bool pause = info.ssi_signo == SIGUSR1;
            if (pause != simulator.paused()) {
                simulator.setPaused(pause);
                armTimer(timerFd, !pause);
                simulator.writeStats();
            }
            continue;
        }
        uint64_t expirations = 0;
        if (!(fds[1].revents & POLLIN) || read(timerFd, &expirations, sizeof expirations) != sizeof expirations)
            continue;
        // Ticks the simulator itself was too late for are skipped, not
        // raised in a burst: a burst would merge and look like missed cycles.
        if (expirations > 1)
            simulator.addOverruns(expirations - 1);
        simulator.tick();
        sinceStats += unsigned(expirations);
        if (sinceStats >= ticksPerSecond) {
            sinceStats = 0;
            simulator.writeStats();
        }
    }
    simulator.writeStats();
    simulator.printSummary();
    return 0;
}

} // namespace

} // namespace fpgasim

int main(int argc, char** argv)
{
    try {
        return fpgasim::run(fpgasim::parse(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zel-fpgasim: %s\n", e.what());
        return 1;
    }
}
