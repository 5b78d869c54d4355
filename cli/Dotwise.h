// The `dotwise` program: reads an image, hosts the plug-in for one filter run
// (cli/PluginHost.h), with its dialog on Windows when asked, and writes the result.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/ImageIO.h"
#include "cli/PluginHost.h"
#include "core/FilterParameters.h"

// The whole program; returns the exit code (see ExitCode in CommandLine.h).
int RunDotwise(int argc, char** argv);

// Says "dotwise: MESSAGE" on standard error and returns `code`.
int Fail(int code, const std::string& message);
// Says "dotwise: warning: MESSAGE" on standard error.
void Warn(const std::string& message);

// Set by SIGINT and SIGTERM; the host's abortProc reports it. Never cleared by
// the program itself, which runs once.
extern volatile std::sig_atomic_t cancelRequested;

// The host's 16.16 resolutions: --resolution, else the file's, else 72 dpi.
// False when the file's resolution cannot be expressed (not above 0 and below
// 32768) and no --resolution overrides it.
bool ChooseResolution(const CommandLine& line, const Image& image, Fixed* horizontal, Fixed* vertical);

// 16-bit file samples 0..65535 and the host's 0..32768, both rounding to
// nearest in integer arithmetic, so that host → file → host is exact.
// (file × 32768 + 32767) / 65535 is (file + 1) / 2 for every 16-bit sample,
// which the compiler turns into vector code.
inline uint16_t FileToHost16(uint16_t file) { return uint16_t((uint32_t(file) + 1u) >> 1); }
inline uint16_t HostToFile16(uint16_t host) {
    const uint32_t clamped = host > 32768 ? 32768u : host;
    return uint16_t((clamped * 65535u + 16384u) / 32768u);
}

struct FileOutcome {
    int code;             // kExitOk or the exit code the failure calls for
    std::string message;  // one line, without the program name; empty on success
    std::vector<std::string> warnings = {};  // options the run had no use for, a cell too small, a profile given up
};

// Says "dotwise: warning: MESSAGE" on standard error, unless --quiet or the
// same warning was given already in this run (a batch gives each once).
void Warn(const CommandLine& line, const std::string& message);

// One input halftoned into one output with the settings to play back
// (MergeSettings: the angles the image takes are added per image).
// `beforeRender`, when given, is called once the image is read and laid out
// for the screens, before its render: a batch waits there for the memory the
// render needs. With `recorded`, a run that succeeds leaves there what the
// plug-in recorded (after --dialog: what the user chose).
using RenderGate = std::function<void(const Image&)>;
FileOutcome RunOneFile(const CommandLine& line, const Descriptor& settings, PluginMainProc pluginMain,
                       const std::string& input, const std::string& output, bool showProgress,
                       const RenderGate& beforeRender = nullptr, Descriptor* recorded = nullptr);

// Many inputs into --output-dir on --jobs workers (cli/Batch.cpp); returns
// the exit code.
int RunBatch(const CommandLine& line, const Descriptor& settings, PluginMainProc pluginMain);

// The parameter block the settings describe at this resolution: the table's
// defaults, then every item whose key the table knows.
FilterParameters ParametersFromSettings(const Descriptor& settings, Fixed resolution);
