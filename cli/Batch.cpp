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

struct BatchState {
    const CommandLine* line;
    const Descriptor* settings;
    PluginMainProc pluginMain;
    std::vector<std::string> outputs;
    std::vector<FileOutcome> outcomes;
    std::atomic<size_t> next{0};
    std::mutex reportLock;  // the bar and the failure lines share standard error
    size_t finished = 0;
    bool showBar = false;
    bool barShown = false;
};

void DrawBar(BatchState* state) {
    const size_t total = state->outcomes.size();
    const size_t filled = total > 0 ? state->finished * kBarWidth / total : 0;
    std::fprintf(stderr, "\r[%s%s] %zu/%zu files", std::string(filled, '#').c_str(),
                 std::string(kBarWidth - filled, ' ').c_str(), state->finished, total);
    std::fflush(stderr);
    state->barShown = true;
}

void Report(BatchState* state, size_t index) {
    std::lock_guard<std::mutex> hold(state->reportLock);
    ++state->finished;
    const FileOutcome& outcome = state->outcomes[index];
    if (state->barShown && (outcome.code != kExitOk || !outcome.warning.empty()))
        std::fprintf(stderr, "\r%*s\r", kBarWidth + 24, "");
    if (!outcome.warning.empty()) Warn(outcome.warning);
    if (outcome.code != kExitOk) {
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
        try {
            state->outcomes[index] = RunOneFile(*state->line, *state->settings, state->pluginMain,
                                                state->line->inputs[index], state->outputs[index], false);
        } catch (const std::bad_alloc&) {
            state->outcomes[index] = FileOutcome{kExitRenderFailed, "out of memory"};
        }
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
    unsigned jobs = line.batch.jobs > 0 ? unsigned(line.batch.jobs) : std::thread::hardware_concurrency();
    if (jobs == 0) jobs = 1;
    if (jobs > line.inputs.size()) jobs = unsigned(line.inputs.size());
    // The workers share the cores: each render gets its part of them, unless
    // --threads says otherwise. The loaded .8bf of the Windows build counts
    // the processors the process may use, which a limit would narrow for the
    // workers too, so there the renders are left to the system.
    if (line.threads > 0) {
        LimitPluginThreads(line.threads);
    } else {
#ifndef _WIN32
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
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
                                                   false, &chosen);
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
    if (state.barShown) std::fputc('\n', stderr);

    if (cancelRequested != 0) return Fail(kExitCancelled, "cancelled; the files not finished were not written");
    // The first failure in input order names the exit code.
    for (const FileOutcome& outcome : state.outcomes)
        if (outcome.code != kExitOk) return outcome.code;
    return kExitOk;
}
