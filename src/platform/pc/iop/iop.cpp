// The stand-in IOP: a service thread that serves remote calls from a table of
// servers by id (or, where the platform has no threads, the caller's own thread at
// the moment of the call), 2 MiB of IOP memory with the heap service's allocator,
// SIF DMA as a copy into that memory, and the start of the carried music module image.
#include "platform/pc/iop/iop_host.h"

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/kernel.h"
#include "platform/pc/bytes.h"
#include "platform/pc/iop/iop_internal.h"
#include "platform/pc/iop/iop_service.h"
#include "platform/pc/media_services.h"
#include "platform/pc/run/run.h"

using Request = IopService::Request;

static IopService::Link& rpc() { return iopService().link; }

// Below the heap sit the IOP kernel and the loaded modules, so no block is ever handed
// out at address 0.
static constexpr uint32_t kHeapStart = 0x000A0000;
static constexpr uint32_t kHeapAlignment = 64;

// What the IOP's module loader answers for an image it cannot link.
static constexpr int kModuleNotLinkable = -201;

uint8_t* iopMemory() { return rpc().memory.get(); }

uint32_t iopReadWord(const std::vector<uint8_t>& bytes, size_t index) {
    size_t at = index * 4;
    if (at + 4 > bytes.size()) return 0;
    return get32le(bytes.data() + at);
}

void iopWriteWord(std::vector<uint8_t>& bytes, size_t index, uint32_t value) {
    size_t at = index * 4;
    if (at + 4 > bytes.size()) return;
    put32le(bytes.data() + at, value);
}

// ---- Heap ----------------------------------------------------------------------------
// First fit over the blocks in address order; callers hold the link's mutex.
static uint32_t heapAllocate(uint32_t size) {
    if (size == 0 || size > kIopMemorySize) return 0;
    uint32_t rounded = (size + kHeapAlignment - 1) & ~(kHeapAlignment - 1);
    uint32_t candidate = kHeapStart;
    for (const auto& [address, blockSize] : rpc().heapBlocks) {
        if (address - candidate >= rounded) break;
        candidate = address + ((blockSize + kHeapAlignment - 1) & ~(kHeapAlignment - 1));
    }
    if (candidate > kIopMemorySize || kIopMemorySize - candidate < rounded) return 0;
    rpc().heapBlocks[candidate] = size;
    return candidate;
}

uint32_t iopHeapBlockSize(uint32_t address) {
    std::lock_guard<std::mutex> lock(rpc().mutex);
    auto block = rpc().heapBlocks.find(address);
    return block == rpc().heapBlocks.end() ? 0 : block->second;
}

static std::vector<uint8_t> serveHeap(int function, const std::vector<uint8_t>& sent, int64_t) {
    std::vector<uint8_t> reply(4, 0);
    std::lock_guard<std::mutex> lock(rpc().mutex);
    if (function == kIopHeapAllocate) {
        iopWriteWord(reply, 0, heapAllocate(iopReadWord(sent, 0)));
    } else if (function == kIopHeapFree) {
        bool freed = rpc().heapBlocks.erase(iopReadWord(sent, 0)) > 0;
        iopWriteWord(reply, 0, freed ? 0 : static_cast<uint32_t>(-1));
    }
    return reply;
}

// ---- Serving ---------------------------------------------------------------------------
// Runs the server on the request and copies its reply to the caller's block.
static void answer(const Request& request, IopServeFunction serve) {
    std::vector<uint8_t> reply;
    if (serve) reply = serve(request.function, request.sent, request.virtualNs);
    if (request.receive && request.receiveSize > 0 && !reply.empty())
        std::memcpy(request.receive, reply.data(), std::min(reply.size(), static_cast<size_t>(request.receiveSize)));
}

static void serveRequests() {
    std::unique_lock<std::mutex> lock(rpc().mutex);
    for (;;) {
        rpc().changed.wait(lock, [] { return rpc().serviceStopping || !rpc().requests.empty(); });
        if (rpc().serviceStopping) return;
        std::shared_ptr<Request> request = rpc().requests.front();
        auto server = rpc().servers.find(request->serverId);
        IopServeFunction serve = server == rpc().servers.end() ? nullptr : server->second;
        lock.unlock();
        answer(*request, serve);
        lock.lock();
        request->served = true;
        rpc().requests.pop_front();
        rpc().changed.notify_all();
    }
}

static void stopServiceThread() {
    {
        std::lock_guard<std::mutex> lock(rpc().mutex);
        rpc().serviceStopping = true;
    }
    rpc().changed.notify_all();
    if (rpc().serviceThread.joinable()) rpc().serviceThread.join();
}

// Starts the IOP on first use; callers hold the link's mutex. The heap service is part of
// the IOP's own kernel, so it is always there.
static void startIopLocked() {
    rpc().servers[kIopHeapServerId] = serveHeap;
    if (rpc().servedInline || rpc().serviceThread.joinable()) return;
    rpc().serviceStopping = false;
    rpc().serviceThread = std::thread(serveRequests);
}

void iopRegisterServer(uint32_t serverId, IopServeFunction serve) {
    std::lock_guard<std::mutex> lock(rpc().mutex);
    startIopLocked();
    rpc().servers[serverId] = serve;
}

bool iopServesInline() {
    std::lock_guard<std::mutex> lock(rpc().mutex);
    return rpc().servedInline;
}

void iopServeInline(bool inlineCalls) {
    if (!GANTROVA_IOP_THREADS) return;
    iopWaitIdle();
    std::lock_guard<std::mutex> lock(rpc().mutex);
    rpc().servedInline = inlineCalls;
}

void iopUnregisterServer(uint32_t serverId) {
    std::lock_guard<std::mutex> lock(rpc().mutex);
    rpc().servers.erase(serverId);
}

int64_t iopOldestPendingNs() {
    std::lock_guard<std::mutex> lock(rpc().mutex);
    int64_t oldest = INT64_MAX;
    for (const auto& request : rpc().requests) oldest = std::min(oldest, request->virtualNs);
    return oldest;
}

void iopWaitIdle() {
    std::unique_lock<std::mutex> lock(rpc().mutex);
    rpc().changed.wait(lock, [] { return rpc().requests.empty() || !rpc().serviceThread.joinable(); });
}

// ---- SIF RPC -------------------------------------------------------------------------
int SifBindRpc(SifRpcClientData* client, uint32_t serverId, int) {
    std::lock_guard<std::mutex> lock(rpc().mutex);
    startIopLocked();
    if (rpc().keepRecords) rpc().records.push_back({true, serverId, 0, 0, {}, virtualClockNs()});
    client->serverId = serverId;
    auto server = rpc().servers.find(serverId);
    client->server = server == rpc().servers.end() ? nullptr : &server->second;
    return client->server ? 0 : -1;
}

int SifCallRpc(SifRpcClientData* client, int function, int mode, const void* send, int sendSize, void* receive,
               int receiveSize) {
    if (!client || !client->server) return -1;
    auto request = std::make_shared<Request>();
    request->client = client;
    request->serverId = client->serverId;
    request->function = function;
    if (send && sendSize > 0) {
        const auto* bytes = static_cast<const uint8_t*>(send);
        request->sent.assign(bytes, bytes + sendSize);
    }
    request->receive = receive;
    request->receiveSize = receiveSize;
    request->virtualNs = virtualClockNs();

    std::unique_lock<std::mutex> lock(rpc().mutex);
    auto server = rpc().servers.find(client->serverId);
    if (server == rpc().servers.end()) return -1;
    if (rpc().keepRecords)
        rpc().records.push_back({false, client->serverId, function, mode, request->sent, request->virtualNs});
    if (rpc().servedInline) {
        // Served before the call returns, whatever the mode: a call that does not wait
        // has then been served by the time SifCheckStatRpc is asked.
        IopServeFunction serve = server->second;
        lock.unlock();
        answer(*request, serve);
        return 0;
    }
    rpc().requests.push_back(request);
    rpc().changed.notify_all();
    if (mode == kSifRpcModeWait) rpc().changed.wait(lock, [&] { return request->served; });
    return 0;
}

int SifCheckStatRpc(SifRpcClientData* client) {
    std::lock_guard<std::mutex> lock(rpc().mutex);
    for (const auto& request : rpc().requests)
        if (request->client == client) return 1;
    return 0;
}

// ---- SIF DMA ---------------------------------------------------------------------------
uint32_t SifSetDma(const SifDmaTransfer* transfers, int count) {
    if (!transfers || count <= 0) return 0;
    for (int i = 0; i < count; ++i) {
        const SifDmaTransfer& t = transfers[i];
        if (!t.source || t.size < 0 || t.destination > kIopMemorySize ||
            static_cast<uint32_t>(t.size) > kIopMemorySize - t.destination)
            return 0;
    }
    std::lock_guard<std::mutex> lock(rpc().mutex);
    for (int i = 0; i < count; ++i) {
        std::memcpy(rpc().memory.get() + transfers[i].destination, transfers[i].source, transfers[i].size);
        if (rpc().keepRecords)
            rpc().dmaRecords.push_back({transfers[i].destination, static_cast<uint32_t>(transfers[i].size)});
    }
    return ++rpc().lastDmaId;
}

// The host copies at once, so every transfer has finished by the time it is asked about.
int SifDmaStat(uint32_t) { return -1; }

// ---- Module images -------------------------------------------------------------------
// An IOP module is an ELF file of the IOP's own type 0xFF80 (e_type, 16-bit
// little-endian at offset 16); the music module's name stands NUL-terminated at 52.
static bool isMusicModuleImage(const uint8_t* image, uint32_t size) {
    static const char kName[] = "amigamod";
    if (!image || size < 52 + sizeof kName) return false;
    if (image[0] != 0x7F || image[1] != 'E' || image[2] != 'L' || image[3] != 'F') return false;
    if (get16le(image + 16) != 0xFF80) return false;
    return std::memcmp(image + 52, kName, sizeof kName) == 0;
}

int SifExecModuleBuffer(const void* image, uint32_t size, int, const char*, int* result) {
    if (rpc().moduleBufferFailure < 0) return rpc().moduleBufferFailure;
    if (!isMusicModuleImage(static_cast<const uint8_t*>(image), size)) return kModuleNotLinkable;
    musicServerLoad();
    if (result) *result = 0;  // the module stays resident
    std::lock_guard<std::mutex> lock(rpc().mutex);
    return rpc().nextModuleId++;
}

// ---- Host side -------------------------------------------------------------------------
std::vector<IopRecord> iopRecords() {
    std::lock_guard<std::mutex> lock(rpc().mutex);
    return rpc().records;
}

std::vector<IopDmaRecord> iopDmaRecords() {
    std::lock_guard<std::mutex> lock(rpc().mutex);
    return rpc().dmaRecords;
}

std::vector<uint8_t> iopReadMemory(uint32_t address, uint32_t size) {
    if (address > kIopMemorySize || size > kIopMemorySize - address) return {};
    std::lock_guard<std::mutex> lock(rpc().mutex);
    return std::vector<uint8_t>(rpc().memory.get() + address, rpc().memory.get() + address + size);
}

void iopFailModuleBuffer(int result) { rpc().moduleBufferFailure = result; }

// ---- The run's IOP ---------------------------------------------------------------------
IopService& iopService() { return mediaServices().iop(); }

void IopService::FreeMemory::operator()(uint8_t* bytes) const {
    if (bytes) munmap(bytes, kIopMemorySize);
}

static uint8_t* zeroedMemory() {
    void* area = mmap(nullptr, kIopMemorySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) throw std::bad_alloc();
    return static_cast<uint8_t*>(area);
}

IopService::IopService() {
    link.servedInline = !GANTROVA_IOP_THREADS;
    link.memory.reset(zeroedMemory());
}

void IopService::endThreads() {
    iopWaitIdle();
    musicServerReset();
    stopServiceThread();
}

IopService::~IopService() {
    // What endThreads left running, should it not have run: its threads are this object's.
    {
        std::lock_guard<std::mutex> lock(music.playingMutex);
        music.playingStop = true;
    }
    music.playingWake.notify_all();
    if (music.playingThread.joinable()) music.playingThread.join();
    if (player.preparing.joinable()) player.preparing.join();
    {
        std::lock_guard<std::mutex> lock(link.mutex);
        link.serviceStopping = true;
    }
    link.changed.notify_all();
    if (link.serviceThread.joinable()) link.serviceThread.join();
    playerDestroyModules(player);
    soundCloseWavOf(sound);
}

void IopService::keepRecords() {
    std::lock_guard<std::mutex> lock(link.mutex);
    link.keepRecords = true;
}
