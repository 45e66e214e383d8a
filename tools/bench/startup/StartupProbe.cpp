// video-startup [--runs N] [--settle-ms MS] PROGRAM...
// Starts each program in turn, N rounds (the programs alternate within a round, so a change
// in the machine's load falls on all of them alike), and measures from the exec to the
// moment its first window is mapped on the X server, then its resident memory once it has
// sat idle for MS milliseconds; then it terminates the program. One JSON line per program
// with the medians. Run it on an X server where nothing else maps windows meanwhile (see
// run-startup.sh): the first window mapped after the start counts as the program's.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Counted from just before the fork, so it bounds the whole start of a program and not each wait
// for an event.
constexpr auto kMapLimit = std::chrono::seconds(20);
// How long a program may take to quit after SIGTERM before end() sends SIGKILL.
constexpr auto kEndLimit = std::chrono::seconds(5);

struct Run {
    double shownMs = 0.0;
    double idleRssMb = 0.0;
    int width = 0;
    int height = 0;
};

// Only successful rounds go into runs and the rest just raise failures, so the two together add up
// to the rounds done.
struct Program {
    std::string path;
    std::vector<Run> runs;
    int failures = 0;
};

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts its own copy, so the caller's list keeps the order of the rounds. With 310, 290, 305, 300
// the sorted middle pair is 300 and 305, which gives 302.5. An empty list gives 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

// Reads the VmRSS line, which the kernel gives in kB: strtod skips the padding and stops at the
// unit, so 51200 kB becomes 50.0. There is no value if the process is gone or has already exited,
// as a zombie has no such line.
std::optional<double> residentMb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return std::nullopt;
}

// Throws away events left over from the previous program, which waitForMap() would otherwise take
// for the next one's window.
void drainEvents(xcb_connection_t* connection)
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection))
        std::free(event);
}

// The first ordinary (not override-redirect) window mapped on the screen from now on.
std::optional<xcb_window_t> waitForMap(xcb_connection_t* connection, Clock::time_point deadline)
{
    pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            // The top bit only marks events sent by another client, so it is masked off before the
            // type is compared.
            const bool map = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            const auto* notice = reinterpret_cast<xcb_map_notify_event_t*>(event);
            // The window id is copied out here because the event is freed before the result is
            // used.
            const std::optional<xcb_window_t> window =
                map && !notice->override_redirect ? std::optional(notice->window) : std::nullopt;
            std::free(event);
            if (window)
                return window;
        }
        // A null event means either an empty queue or a broken connection. Without this check a
        // closed socket would make poll() return at once and the loop would spin until the
        // deadline.
        if (xcb_connection_has_error(connection))
            return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        // The result isn't needed: after an event, a timeout or an interruption the loop looks at
        // the queue again and works out the time left afresh.
        poll(&fd, 1, int(left));
    }
}

// Stops the child and reaps it. Call it once per pid: until it is reaped even an exited child
// keeps its number, but afterwards the system may give that number to another process.
void end(pid_t pid)
{
    kill(pid, SIGTERM);
    const auto deadline = Clock::now() + kEndLimit;
    while (Clock::now() < deadline) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::optional<Run> measure(xcb_connection_t* connection, const std::string& path, int settleMs)
{
    drainEvents(connection);
    // Taken before the fork, so the cost of fork and exec is part of the measured time.
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        // _exit leaves the parent's copied stdio buffers and exit handlers alone. The parent sees
        // a failed exec only as a window that doesn't appear.
        _exit(127);
    }
    const auto window = waitForMap(connection, start + kMapLimit);
    Run run;
    // Read before the geometry request, whose round trip to the server would otherwise be added to
    // the time.
    run.shownMs = msSince(start);
    if (!window) {
        end(pid);
        return std::nullopt;
    }
    // If the window has vanished by now there is no reply; the size stays 0x0 and the run still
    // counts.
    if (xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, *window), nullptr)) {
        run.width = geometry->width;
        run.height = geometry->height;
        std::free(geometry);
    }
    usleep(useconds_t(settleMs) * 1000);
    // Must come before end(), since the figures in /proc go away with the process.
    const auto rss = residentMb(pid);
    end(pid);
    if (!rss)
        return std::nullopt;
    run.idleRssMb = *rss;
    return run;
}

void print(const Program& program)
{
    std::vector<double> shown;
    std::vector<double> rss;
    std::string list;
    for (const Run& run : program.runs) {
        shown.push_back(run.shownMs);
        rss.push_back(run.idleRssMb);
        // Adding 0.5 before the cut to int rounds to the nearest millisecond, so 312.6 is listed
        // as 313.
        list += (list.empty() ? "" : ", ") + std::to_string(int(run.shownMs + 0.5));
    }
    // The reported size is that of the first successful run. If every round failed, the size is
    // 0x0, the medians are 0.0 and the list is empty.
    const Run* first = program.runs.empty() ? nullptr : &program.runs.front();
    std::printf("{\"program\": \"%s\", \"runs\": %zu, \"failed\": %d, \"shown_ms_median\": %.1f, "
                "\"idle_rss_mb_median\": %.1f, \"window\": \"%dx%d\", \"shown_ms\": [%s]}\n",
                program.path.c_str(), program.runs.size(), program.failures, median(shown), median(rss),
                first ? first->width : 0, first ? first->height : 0, list.c_str());
    std::fflush(stdout);
}

int usage()
{
    std::fprintf(stderr, "usage: video-startup [--runs N] [--settle-ms MS] PROGRAM...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 7;
    int settleMs = 1000;
    std::vector<Program> programs;
    for (int i = 1; i < argc; ++i) {
        // An option given last has no value, so it falls through to the '-' branch and ends in the
        // usage message.
        const bool valued = i + 1 < argc;
        if (std::strcmp(argv[i], "--runs") == 0 && valued)
            runs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--settle-ms") == 0 && valued)
            settleMs = std::atoi(argv[++i]);
        else if (argv[i][0] == '-')
            return usage();
        else
            programs.push_back({argv[i], {}, 0});
    }
    if (programs.empty() || runs < 1 || settleMs < 0)
        return usage();

    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "video-startup: no X server (DISPLAY)\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // On the root window this mask reports the mapping of its direct children, which is what
    // waitForMap() listens for.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    // xcb only queues requests, so without the flush the first program could map its window before
    // the server knows to report it.
    xcb_flush(connection);

    for (int round = 0; round < runs; ++round) {
        for (Program& program : programs) {
            if (const auto run = measure(connection, program.path, settleMs))
                program.runs.push_back(*run);
            else
                ++program.failures;
        }
    }
    for (const Program& program : programs)
        print(program);
    xcb_disconnect(connection);
    return 0;
}
