// Batches: every input halftoned into --output-dir under its own name, on a
// pool of worker threads. Each worker runs whole files through the plug-in;
// the host keeps one session per thread, and the plug-in's own state outside
// its dialog is only read during a run. With --dialog the settings are chosen
// once, in one dialog on the first input, before any worker starts.
#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Dotwise.h"
#include "cli/PluginLoader.h"
#include "cli/SystemMemory.h"

namespace {
#ifdef _WIN32
int MakeFolder(const std::string& path) { return _mkdir(path.c_str()); }
#else
int MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0777); }
#endif

// The input's own name, with the extension of --format when one is given.
std::string OutputName(const std::string& input, const std::string& format) {
    std::string name = BaseName(input);
    if (format.empty()) return name;
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    std::string extension = format[0] == '.' ? format.substr(1) : format;
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return name + "." + extension;
}

constexpr int kBarWidth = 40;

// What one render is expected to take at its peak: the image as read and as
// written, and a 32-bit plane for each channel, measured on 12-megapixel
// photographs with room to spare (gray 117 MB, RGB 272 MB, CMYK 379 MB).
uint64_t RenderPeakBytes(const Image& image) {
    const uint64_t samples = uint64_t(image.width) * uint64_t(image.height) * uint64_t(image.channels);
    return (uint64_t(32) << 20) + samples * uint64_t(5 + 3 * BytesPerFileSample(image));
}

// The memory the renders of a batch share. A file whose render does not fit
// beside those running waits until one of them is done; one render alone
// always runs, whatever it needs.
struct MemoryBudget {
    std::mutex lock;
    std::condition_variable released;
    uint64_t available = 0;  // 0: not known, no limit
    uint64_t held = 0;
    int renders = 0;

    void Take(uint64_t bytes) {
        std::unique_lock<std::mutex> hold(lock);
        released.wait(hold, [&] { return available == 0 || renders == 0 || held + bytes <= available; });
        held += bytes;
        ++renders;
    }
    void Give(uint64_t bytes) {
        {
            std::lock_guard<std::mutex> hold(lock);
            held -= bytes;
            --renders;
        }
        released.notify_all();
    }
};

struct BatchState {
    const CommandLine* line;
    const Descriptor* settings;
    PluginMainProc pluginMain;
    std::vector<std::string> outputs;
    std::vector<FileOutcome> outcomes;
    std::atomic<size_t> next{0};
    MemoryBudget memory;
    std::mutex reportLock;  // the bar, the warnings and the failure lines share standard error
    size_t written = 0, failed = 0;
    bool showBar = false;
    size_t barLength = 0;  // of the bar last drawn, 0 when none is shown
};

void DrawBar(BatchState* state) {
    const size_t total = state->outcomes.size(), finished = state->written + state->failed;
    const size_t filled = total > 0 ? finished * kBarWidth / total : 0;
    std::string bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, ' ') + "] " +
                      std::to_string(finished) + "/" + std::to_string(total) + " files: " +
                      std::to_string(state->written) + " written";
    if (state->failed > 0) bar += ", " + std::to_string(state->failed) + " failed";
    // Padded over a longer bar drawn before.
    const size_t length = bar.size();
    if (length < state->barLength) bar.append(state->barLength - length, ' ');
    std::fprintf(stderr, "\r%s", bar.c_str());
    std::fflush(stderr);
    state->barLength = length;
}

// A line of its own while the bar is shown: the bar is wiped first and drawn
// again below it.
void ClearBar(BatchState* state) {
    if (state->barLength == 0) return;
    std::fprintf(stderr, "\r%*s\r", int(state->barLength), "");
    state->barLength = 0;
}

void Report(BatchState* state, size_t index) {
    std::lock_guard<std::mutex> hold(state->reportLock);
    const FileOutcome& outcome = state->outcomes[index];
    ++(outcome.code == kExitOk ? state->written : state->failed);
    if (outcome.code == kExitOk && !state->line->quiet && !outcome.warnings.empty()) {
        ClearBar(state);
        for (const std::string& warning : outcome.warnings) Warn(*state->line, warning);
    }
    if (outcome.code != kExitOk) {
        ClearBar(state);
        const std::string& input = state->line->inputs[index];
        // Every line names its file; most reasons start with it already.
        const bool named = outcome.message.compare(0, input.size() + 1, input + ":") == 0 ||
                           outcome.message.compare(0, state->outputs[index].size() + 1, state->outputs[index] + ":") == 0;
        std::fprintf(stderr, "dotwise: %s%s\n", named ? "" : (input + ": ").c_str(), outcome.message.c_str());
    }
    if (state->showBar) DrawBar(state);
}

void Work(BatchState* state) {
    for (;;) {
        if (cancelRequested != 0) return;
        const size_t index = state->next.fetch_add(1);
        if (index >= state->outcomes.size()) return;
        uint64_t reserved = 0;
        const RenderGate waitForMemory = [&](const Image& image) {
            reserved = RenderPeakBytes(image);
            state->memory.Take(reserved);
        };
        try {
            state->outcomes[index] = RunOneFile(*state->line, *state->settings, state->pluginMain,
                                                state->line->inputs[index], state->outputs[index], false, waitForMemory);
        } catch (const std::bad_alloc&) {
            state->outcomes[index] = FileOutcome{kExitRenderFailed, "out of memory"};
        }
        if (reserved > 0) state->memory.Give(reserved);
        Report(state, index);
    }
}

}  // namespace

int RunBatch(const CommandLine& line, const Descriptor& settings, PluginMainProc pluginMain) {
    if (!line.savePreset.empty()) return Fail(kExitBadArguments, "--save-preset: give it for a single run, not with --output-dir");
    const std::string& folder = line.batch.outputDir;
    BatchState state;
    state.line = &line;
    state.settings = &settings;
    state.pluginMain = pluginMain;
    // Two inputs of the same name would overwrite each other's output.
    std::map<std::string, std::string> taken;
    for (const std::string& input : line.inputs) {
        if (input == "-") return Fail(kExitBadArguments, "--output-dir: standard input (-) has no name to write under");
        const std::string name = OutputName(input, line.format);
        const auto [previous, inserted] = taken.emplace(name, input);
        if (!inserted)
            return Fail(kExitBadArguments, previous->second + " and " + input + " would both be written to " +
                                                 folder + "/" + name);
        state.outputs.push_back(folder + "/" + name);
    }
    struct stat info;
    if (stat(folder.c_str(), &info) != 0) {
        if (MakeFolder(folder) != 0) return Fail(kExitBadOutput, folder + ": cannot create the folder: " + std::strerror(errno));
    } else if (!S_ISDIR(info.st_mode)) {
        return Fail(kExitBadOutput, folder + ": not a folder");
    }

    state.outcomes.assign(line.inputs.size(), FileOutcome{kExitCancelled, "cancelled; not started"});
    state.showBar = !line.quiet && isatty(STDERR_FILENO);
    // Every render uses several cores already: beyond a few jobs, more only
    // add memory. What memory there is, the budget shares out.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    unsigned jobs = line.batch.jobs > 0 ? unsigned(line.batch.jobs) : std::min(cores, unsigned(kDefaultMaxJobs));
    if (line.batch.jobs > 1 && line.inputs.size() == 1) Warn(line, "--jobs has no effect on a single input");
    if (jobs > line.inputs.size()) jobs = unsigned(line.inputs.size());
    state.memory.available = AvailableMemoryBytes();
    // The workers share the cores: each render gets its part of them, unless
    // --threads says otherwise. The loaded .8bf of the Windows build counts
    // the processors the process may use, which a limit would narrow for the
    // workers too, so there the renders are left to the system.
    if (line.threads > 0) {
        LimitPluginThreads(line.threads);
    } else {
#ifndef _WIN32
        LimitPluginThreads(int(std::max(1u, cores / jobs)));
#endif
    }
    // The dialog's choice is played back on every other file, which then
    // run without it. An input that fails before its dialog could open hands
    // the dialog on to the next; a cancel ends the batch with nothing written.
    CommandLine withoutDialog = line;
    withoutDialog.dialog = false;
    Descriptor chosen;
    if (line.dialog) {
        state.line = &withoutDialog;
        for (size_t index = 0; index < line.inputs.size() && chosen.empty(); ++index) {
            state.next = index + 1;
            try {
                state.outcomes[index] = RunOneFile(line, settings, pluginMain, line.inputs[index], state.outputs[index],
                                                   false, nullptr, &chosen);
            } catch (const std::bad_alloc&) {
                state.outcomes[index] = FileOutcome{kExitRenderFailed, "out of memory"};
            }
            if (state.outcomes[index].code == kExitCancelled && chosen.empty())
                return Fail(kExitCancelled, "cancelled in the dialog; no file was written");
            Report(&state, index);
        }
        state.settings = &chosen;
    }
    if (state.showBar) DrawBar(&state);
    std::vector<std::thread> workers;
    for (unsigned k = 1; k < jobs; ++k) workers.emplace_back(Work, &state);
    Work(&state);  // this thread is a worker too
    for (std::thread& worker : workers) worker.join();
    if (state.barLength > 0) std::fputc('\n', stderr);

    if (cancelRequested != 0) return Fail(kExitCancelled, "cancelled; the files not finished were not written");
    // The first failure in input order names the exit code.
    for (const FileOutcome& outcome : state.outcomes)
        if (outcome.code != kExitOk) return outcome.code;
    return kExitOk;
}
