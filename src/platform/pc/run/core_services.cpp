// The current run's core, behind the one mutable variable of the platform's core.
#include "platform/pc/run/core_services.h"

#include <atomic>
#include <mutex>

#include "platform/pc/file/file_service.h"
#include "platform/pc/kernel/kernel_service.h"
#include "platform/pc/log/log_service.h"
#include "platform/pc/run/run_context.h"

CoreServices::CoreServices()
    : run_(std::make_unique<RunContext>()),
      log_(std::make_unique<LogService>()),
      kernel_(std::make_unique<KernelService>()),
      file_(std::make_unique<FileService>()) {}

namespace {

// Deletes a service while the core still holds it, then lets go of it: a service that ends may
// reach the core through coreServices() (the file client's end finishes the card's session through
// back ends that find their state there). A unique_ptr's own reset may clear itself first (LLVM's
// libc++ does), and the ending file client would then find no object of its own.
template <typename Service>
void endHeld(std::unique_ptr<Service>& service) {
    delete service.get();
    (void)service.release();
}

}  // namespace

// In the reverse of the order they were made: the run's context last.
CoreServices::~CoreServices() {
    endHeld(file_);
    endHeld(kernel_);
    endHeld(log_);
    endHeld(run_);
}

namespace {

// The current object, read on every clock step from any thread: an atomic pointer, set once
// under the lock. It is destroyed at exit as every run's services are (a pending card session
// synced, extracted files removed); what uses the core after that gets a fresh one.
struct CurrentCore {
    std::atomic<CoreServices*> current{nullptr};
    std::mutex making;
    CurrentCore() = default;
    CurrentCore(const CurrentCore&) = delete;
    CurrentCore& operator=(const CurrentCore&) = delete;
    ~CurrentCore() { end(); }

    void end() {
        std::lock_guard<std::mutex> lock(making);
        // The object stays current while it ends: its services report through it.
        delete current.load(std::memory_order_acquire);
        current.store(nullptr, std::memory_order_release);
    }
};

// Made at the first use of the core, so it outlives every static made after that (the media's
// services, which read the options).
CurrentCore& currentCore() {
    static CurrentCore holder;
    return holder;
}

}  // namespace

CoreServices& coreServices() {
    CurrentCore& holder = currentCore();
    if (CoreServices* core = holder.current.load(std::memory_order_acquire)) return *core;
    std::lock_guard<std::mutex> lock(holder.making);
    CoreServices* core = holder.current.load(std::memory_order_acquire);
    if (!core) {
        core = new CoreServices();
        holder.current.store(core, std::memory_order_release);
    }
    return *core;
}

void beginFreshCore() {
    currentCore().end();
    runForgetInterrupt();
}
