// The holder of the run's core services in the browser flavour: the PC's
// (pc/run/core_services.cpp) but for the way the object ends, and with no lock (neither a
// page nor node runs threads of the program's).
//
// A service that ends may reach the core's services through coreServices(): the file
// client's end finishes the card's session through its back ends, which find their state
// there. GCC's library keeps a unique_ptr pointing at its object while that object is
// destroyed; emscripten's (LLVM's libc++) clears it first, so the file client found no
// object of its own: it read a session at address 8, closed descriptor 0 and said that the
// card could not be synced. Here each service is deleted while the core still holds it.
#include <memory>

#include "platform/pc/file/file_service.h"
#include "platform/pc/kernel/kernel_service.h"
#include "platform/pc/log/log_service.h"
#include "platform/pc/run/core_services.h"
#include "platform/pc/run/run_context.h"

CoreServices::CoreServices()
    : run_(std::make_unique<RunContext>()),
      log_(std::make_unique<LogService>()),
      kernel_(std::make_unique<KernelService>()),
      file_(std::make_unique<FileService>()) {}

namespace {

// Deletes the held service while the pointer still holds it, then lets go of it.
template <typename Service>
void endHeld(std::unique_ptr<Service>& service) {
    delete service.get();
    (void)service.release();
}

// The current object, made at the first use of the core and ended at exit as every run's
// services are (a pending card session synced, extracted files removed).
struct CurrentCore {
    CoreServices* current = nullptr;
    CurrentCore() = default;
    CurrentCore(const CurrentCore&) = delete;
    CurrentCore& operator=(const CurrentCore&) = delete;
    ~CurrentCore() { end(); }

    void end() {
        // The object stays current while it ends: its services report through it.
        delete current;
        current = nullptr;
    }
};

CurrentCore& currentCore() {
    static CurrentCore holder;
    return holder;
}

}  // namespace

// In the reverse of the order they were made: the run's context last.
CoreServices::~CoreServices() {
    endHeld(file_);
    endHeld(kernel_);
    endHeld(log_);
    endHeld(run_);
}

CoreServices& coreServices() {
    CurrentCore& holder = currentCore();
    if (!holder.current) holder.current = new CoreServices();
    return *holder.current;
}

void beginFreshCore() {
    currentCore().end();
    runForgetInterrupt();
}
