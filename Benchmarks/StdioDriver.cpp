// Load driver for the stdio transport: starts the real morvane-mcp and measures, over pipes,
// the time from process start to the initialize reply, the throughput of pings written back to
// back, the round trip of one ping at a time, and the server's peak resident memory.
//
// Usage: StdioDriver [--binary <path>] [--no-notify] [--cpu <n>]
//
// --cpu pins the driver and the servers it starts to one CPU: a round trip then costs two
// context switches instead of two cross-CPU wake-ups, whose latency depends on the machine's
// idle states more than on the server.

#include "MorvaneCore/Platform/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using morvane::ChildProcess;
using Clock = std::chrono::steady_clock;

// Far beyond any figure measured here: a server that stops answering fails the run instead of
// hanging it.
constexpr auto patience = std::chrono::seconds(60);

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "StdioDriver: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// One running server on pipes.
class Server {
public:
    Server(const std::string& binary, const std::vector<std::string>& arguments)
        : process_(ChildProcess::spawn(binary, arguments)) {}

    void write(std::string_view bytes) { process_.writeStdin(bytes, patience); }

    std::string readLine() {
        std::optional<std::string> line = process_.readLine(patience);
        if (!line) {
            throw std::runtime_error("the server's output ended early");
        }
        return std::move(*line);
    }

    void readLines(std::size_t lines) {
        for (; lines > 0; --lines) {
            readLine();
        }
    }

    std::optional<long> peakResidentKiB() const {
        std::ifstream status("/proc/" + std::to_string(process_.pid()) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("VmHWM:")) {
                return std::stol(line.substr(6));
            }
        }
        return std::nullopt;
    }

    // Closes the server's input and waits for its end; its exit status and peak resident
    // memory (KiB).
    std::pair<int, long> wait() {
        process_.closeStdin();
        std::optional<ChildProcess::Exit> exit = process_.waitForExit(patience);
        if (!exit) {
            throw std::runtime_error("the server did not end");
        }
        return {exit->status, exit->maxResidentKiB};
    }

private:
    ChildProcess process_;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double microseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::micro>(duration).count();
}

const char* verdict(bool met) {
    return met ? "ok" : "MISSED";
}

std::string initializeLine() {
    return R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
           R"("capabilities":{},"clientInfo":{"name":"StdioDriver","version":"1.0"}}})"
           "\n";
}

int run(int argc, char** argv) {
    std::string binary = MORVANE_MCP_BINARY;
    bool noNotify = false;
    for (int index = 1; index < argc; ++index) {
        std::string_view argument = argv[index];
        if (argument == "--binary" && index + 1 < argc) {
            binary = argv[++index];
        } else if (argument == "--no-notify") {
            noNotify = true;
        } else if (argument == "--cpu" && index + 1 < argc) {
            // Inherited by every server started afterwards.
            cpu_set_t cpus;
            CPU_ZERO(&cpus);
            CPU_SET(std::atoi(argv[++index]), &cpus);
            if (::sched_setaffinity(0, sizeof cpus, &cpus) != 0) {
                fail("sched_setaffinity");
            }
        }
    }

    char pattern[] = "/tmp/morvane-stdio-driver-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        fail("mkdtemp");
    }
    const std::filesystem::path storage = pattern;
    std::vector<std::string> arguments{"--storage-dir", storage.string()};
    if (noNotify) {
        arguments.push_back("--no-notify");
    }
    const std::string initialize = initializeLine();
    bool allMet = true;

    // 1. Process start to the initialize reply (which journals the handshake), and for
    // comparison to a ping reply (which touches nothing on disk).
    constexpr int startRuns = 50;
    auto startToReply = [&](const std::string& request) {
        std::vector<double> times;
        for (int run = 0; run < startRuns; ++run) {
            Clock::time_point start = Clock::now();
            Server server(binary, arguments);
            server.write(request);
            server.readLine();
            times.push_back(microseconds(Clock::now() - start) / 1000.0);
            server.wait();
        }
        return times;
    };
    const std::vector<double> pingStarts = startToReply(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                                                        "\n");
    const std::vector<double> startTimes = startToReply(initialize);
    double startMedian = median(startTimes);
    allMet &= startMedian <= 5.0;
    std::printf(
        "start to initialize reply: median %.3f ms, min %.3f ms, max %.3f ms over %d runs (limit 5 ms: %s)\n",
        startMedian, *std::min_element(startTimes.begin(), startTimes.end()),
        *std::max_element(startTimes.begin(), startTimes.end()), startRuns, verdict(startMedian <= 5.0));
    std::printf("start to ping reply (no journal write): median %.3f ms, min %.3f ms\n", median(pingStarts),
                *std::min_element(pingStarts.begin(), pingStarts.end()));

    Server server(binary, arguments);
    server.write(initialize);
    server.readLine();

    // 2. 10,000 pings written back to back; the replies are collected while the writing waits for
    // room in the pipe, then read.
    constexpr std::size_t burst = 10'000;
    std::string pings;
    for (std::size_t id = 0; id < burst; ++id) {
        pings += R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})" + "\n";
    }
    std::vector<double> burstTimes;
    for (int round = 0; round < 5; ++round) {
        Clock::time_point start = Clock::now();
        server.write(pings);
        server.readLines(burst);
        burstTimes.push_back(microseconds(Clock::now() - start) / 1000.0);
    }
    double burstMedian = median(burstTimes);
    double burstWorst = *std::max_element(burstTimes.begin(), burstTimes.end());
    allMet &= burstWorst <= 150.0;
    std::printf("10000 pings back to back: median %.2f ms, worst %.2f ms over 5 rounds (limit 150 ms: %s)\n",
                burstMedian, burstWorst, verdict(burstWorst <= 150.0));

    // 3. One ping at a time.
    constexpr int roundTrips = 5'000;
    std::vector<double> roundTripTimes;
    roundTripTimes.reserve(roundTrips);
    const std::string ping = R"({"jsonrpc":"2.0","id":"rt","method":"ping"})"
                             "\n";
    for (int trip = 0; trip < roundTrips; ++trip) {
        Clock::time_point start = Clock::now();
        server.write(ping);
        server.readLine();
        roundTripTimes.push_back(microseconds(Clock::now() - start));
    }
    double roundTripMedian = median(roundTripTimes);
    allMet &= roundTripMedian <= 50.0;
    std::printf("one ping at a time: median %.1f us over %d round trips (limit 50 us: %s)\n", roundTripMedian,
                roundTrips, verdict(roundTripMedian <= 50.0));

    // 4. Peak resident memory of the session's server.
    std::optional<long> highWater = server.peakResidentKiB();
    auto [status, maxResident] = server.wait();
    long peak = std::max(highWater.value_or(0), maxResident);
    allMet &= peak <= 16 * 1024 && status == 0;
    std::printf(
        "peak resident memory: VmHWM %ld KiB, ru_maxrss %ld KiB (limit 16384 KiB: %s); exit status %d\n",
        highWater.value_or(-1), maxResident, verdict(peak <= 16 * 1024), status);

    std::filesystem::remove_all(storage);
    return allMet ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "StdioDriver: %s\n", error.what());
        return 1;
    }
}
