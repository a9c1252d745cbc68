// The core of the PC platform as one object per run: the run's context, the log channels,
// the kernel and the file client with its devices. The free functions of the contract
// forward to the current one. A run begins with a fresh object: the program makes one on
// first use; a test, or anything else that needs a new run in the same process, ends the
// current one with beginFreshCore and the next use makes the next.
#pragma once
#include <memory>

class RunContext;
class LogService;
class KernelService;
class FileService;

class CoreServices {
public:
    // Starts nothing: each service starts its work when first asked.
    CoreServices();
    // Ends what the services started, the file client and kernel before the run's context
    // and log they still report to.
    ~CoreServices();
    CoreServices(const CoreServices&) = delete;
    CoreServices& operator=(const CoreServices&) = delete;

    RunContext& run() { return *run_; }
    LogService& log() { return *log_; }
    KernelService& kernel() { return *kernel_; }
    FileService& file() { return *file_; }

private:
    // Destroyed in the reverse order: the run's context last.
    std::unique_ptr<RunContext> run_;
    std::unique_ptr<LogService> log_;
    std::unique_ptr<KernelService> kernel_;
    std::unique_ptr<FileService> file_;
};

// The current run's core, made on first use (from any thread).
CoreServices& coreServices();
// Ends the current run's core, if any; the next coreServices() makes a fresh one. Call it
// only while no other thread of the run uses the core (the media's threads are ended first).
void beginFreshCore();
