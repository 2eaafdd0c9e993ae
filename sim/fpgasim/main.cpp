// The FPGA simulator: keeps the registers the software reads plausible,
// raises the block interrupt after every learn block with that block's band
// measurements, and checks that the software answers every block in time.
//
//   zel-fpgasim --raise FILE --stats FILE [--paused] [--seed N]
//               [--audio IN.wav --out OUT.wav [--live] [--lead-in SECONDS]]
//
// --raise: the interrupt device's raise file (one write, one interrupt).
// --stats: the counters, rewritten every second, on pause and resume, and
//          when a recording has been processed ("finished 1").
// Without --audio the band measurements are generated directly (audio.h);
// with it the recording runs through the model of the DSP (dspModel.h),
// which uses the words the software wrote, and the processed audio goes to
// OUT.wav. Fast mode (the default) raises each block's interrupt as soon as
// the software has answered the one before; --live paces the blocks at real
// time. --lead-in first runs the recording's first SECONDS through the unit
// and discards them, so the learners start from what they learnt there.
// SIGUSR1 pauses the interrupts, SIGUSR2 resumes them, SIGTERM ends the
// simulator, which then prints its counters on standard error.
//
// Only ever run inside the unit sandbox: it maps /dev/mem.
#include "audio.h"
#include "dspModel.h"
#include "dspRegisters.h"
#include "registers.h"
#include "wavFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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
constexpr long tickNs = 5000000;
constexpr unsigned ticksPerSecond = 200;
// In fast mode a block the software has not answered after this long is
// given up, and the next one is raised (the late block then counts missed):
// a safety net for a stuck program, far beyond any delay of a loaded machine.
constexpr double fastModeGiveUpSeconds = 10.0;

struct Counters {
    unsigned long interrupts = 0;
    unsigned long cycles = 0;
    unsigned long missed = 0;
    unsigned long unanswered = 0;
    unsigned long overruns = 0;
    bool answeredOnce = false;
    bool paused = false;
    bool finished = false;
};

struct Options {
    std::string raisePath;
    std::string statsPath;
    bool paused = false;
    uint32_t seed = 1;
    std::string audioPath;
    std::string outPath;
    bool live = false;
    double leadInSeconds = 0.0;
};

const char* const usage = "usage: zel-fpgasim --raise FILE --stats FILE [--paused] [--seed N] "
                          "[--audio IN.wav --out OUT.wav [--live] [--lead-in SECONDS]]";

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--raise" && hasValue)
            options.raisePath = argv[++i];
        else if (arg == "--stats" && hasValue)
            options.statsPath = argv[++i];
        else if (arg == "--seed" && hasValue)
            options.seed = uint32_t(std::strtoul(argv[++i], nullptr, 0));
        else if (arg == "--paused")
            options.paused = true;
        else if (arg == "--audio" && hasValue)
            options.audioPath = argv[++i];
        else if (arg == "--out" && hasValue)
            options.outPath = argv[++i];
        else if (arg == "--live")
            options.live = true;
        else if (arg == "--lead-in" && hasValue) {
            char* end = nullptr;
            options.leadInSeconds = std::strtod(argv[++i], &end);
            if (*end != '\0' || !(options.leadInSeconds >= 0.0 && options.leadInSeconds < 1e6))
                throw std::runtime_error("--lead-in takes a number of seconds");
        } else
            throw std::runtime_error(usage);
    }
    if (options.raisePath.empty() || options.statsPath.empty())
        throw std::runtime_error("--raise and --stats are required");
    if (options.audioPath.empty() != options.outPath.empty())
        throw std::runtime_error("--audio and --out go together");
    return options;
}

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Where the blocks of audio come from and go to when a recording is given:
// first silence until the software has answered a block (it starts from its
// start-up state, as on the unit), then the lead-in, then the recording, and
// one block of silence that brings its last block out of the model. The
// model's output is one block late: each block's output is written as the
// block before's, so that OUT.wav lines up with IN.wav.
static_assert(latencySamples == blockSamples, "the output is one block late");
class Recording {
public:
    explicit Recording(const Options& options)
        : reader(options.audioPath), writer(options.outPath, reader.fileChannels()),
          leadInBlocks(static_cast<unsigned long>(std::ceil(options.leadInSeconds / blockSeconds)))
    {
    }

    // The next block's input; false once the recording has ended.
    bool next(bool softwareThere, float* in)
    {
        recorded = 0;
        if (!softwareThere) {
            std::fill(in, in + blockSamples * channels, 0.0f);
            return true;
        }
        // The lead-in goes through the unit unrecorded, then the recording
        // starts again from its beginning.
        if (leadInBlocks > 0) {
            --leadInBlocks;
            const unsigned got = reader.readBlock(in, blockSamples);
            if (leadInBlocks == 0 || got < blockSamples) {
                leadInBlocks = 0;
                reader.rewind();
            }
            if (got > 0)
                return true;
        }
        const unsigned got = reader.readBlock(in, blockSamples);
        if (got == 0) {
            if (lastRecorded == 0)
                return false;
            std::fill(in, in + blockSamples * channels, 0.0f);
            return true;
        }
        if (framesRecorded == 0)
            startedAt = now();
        recorded = got;
        framesRecorded += got;
        return true;
    }

    // How fast the unit went through the recording.
    void printSummary() const
    {
        const double seconds = double(framesRecorded) / sampleRate;
        const double took = now() - startedAt;
        std::fprintf(stderr, "zel-fpgasim: %.1f s of audio through the unit in %.1f s (%.1fx real time)\n", seconds,
                     took, took > 0.0 ? seconds / took : 0.0);
    }

    void output(const float* out)
    {
        if (lastRecorded > 0)
            writer.writeBlock(out, lastRecorded);
        lastRecorded = recorded;
    }

private:
    WavReader reader;
    WavWriter writer;
    unsigned long leadInBlocks;
    // Frames of the recording in this block's input, and in the last one's.
    unsigned recorded = 0;
    unsigned lastRecorded = 0;
    unsigned long long framesRecorded = 0;
    double startedAt = 0.0;
};

class Simulator {
public:
    Simulator(int memFd, const Options& options, int raiseFd)
        : registers(memFd), audio(options.seed), raiseFd(raiseFd), statsPath(options.statsPath)
    {
        counters.paused = options.paused;
        registers.control.write(dspVersionWord, dspVersion);
        registers.ioStatus.write(statusWord, ioStatusWord);
        registers.ioStatus.write(aesRateWord, aesRateCount);
        if (!options.audioPath.empty())
            recording = std::make_unique<Recording>(options);
    }

    bool processesAudio() const { return recording != nullptr; }
    bool finished() const { return counters.finished; }
    bool softwareThere() const { return counters.answeredOnce; }

    // Whether the block in flight has been answered.
    bool answered() const { return registers.answered(); }

    // One block: judge the previous block's answer, put the new block's
    // measurements out, mark the words the software must answer and raise
    // the interrupt. With a recording, ends the run at its end instead.
    void tick()
    {
        if (counters.interrupts > 0)
            judgePreviousBlock();
        if (recording) {
            if (!recording->next(softwareThere(), in)) {
                finish();
                return;
            }
            registers.loadModel(model);
            model.processBlock(in, out, block);
            recording->output(out);
        } else {
            audio.nextBlock(block);
        }
        registers.writeMeasurement(block);
        registers.markAnswer();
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
                     "interrupts %lu\ncycles %lu\nmissed %lu\nunanswered %lu\noverruns %lu\npaused %d\n"
                     "finished %d\n",
                     counters.interrupts, counters.cycles, counters.missed, counters.unanswered,
                     counters.overruns, counters.paused ? 1 : 0, counters.finished ? 1 : 0);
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
        if (answered()) {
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

    void finish()
    {
        recording->printSummary();
        recording.reset(); // closes the output file
        counters.finished = true;
        writeStats();
    }

    DspRegisters registers;
    AudioSource audio;
    std::unique_ptr<Recording> recording;
    DspModel model;
    BlockMeasurement block {};
    float in[blockSamples * channels] {};
    float out[blockSamples * channels] {};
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

    // Fast mode, once the software is there: no timer; the next block goes
    // out as soon as the last one is answered (or given up on).
    const bool fast = simulator.processesAudio() && !options.live;
    double raisedAt = now();
    double statsAt = raisedAt;
    unsigned sinceStats = 0;
    for (;;) {
        const bool racing = fast && simulator.softwareThere() && !simulator.paused() && !simulator.finished();
        if (racing) {
            armTimer(timerFd, false);
            if (simulator.answered() || now() - raisedAt > fastModeGiveUpSeconds) {
                simulator.tick();
                raisedAt = now();
                if (raisedAt - statsAt >= 1.0 || simulator.finished()) {
                    statsAt = raisedAt;
                    simulator.writeStats();
                }
            }
        }
        pollfd fds[2] = { { signalFd, POLLIN, 0 }, { timerFd, POLLIN, 0 } };
        // Racing, a short sleep between looks at the registers: the
        // software's answer comes within a fraction of a millisecond.
        if (racing) {
            const timespec pause { 0, 20000 };
            nanosleep(&pause, nullptr);
        }
        if (poll(fds, 2, racing ? 0 : -1) < 0)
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
                armTimer(timerFd, !pause && !simulator.finished());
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
        raisedAt = now();
        if (simulator.finished())
            armTimer(timerFd, false);
        sinceStats += unsigned(expirations);
        if (sinceStats >= ticksPerSecond || simulator.finished()) {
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
