// The I/O processor (IOP) as the main processor reaches it: remote procedure
// calls (SIF RPC) to servers on the IOP, its heap service, and SIF DMA into its
// memory. The carried music module image (SifExecModuleBuffer, kernel.h) starts
// the music server there. None of these calls ends the run.
#pragma once
#include <cstdint>

// ---- SIF RPC -------------------------------------------------------------------
// One client's link to one server. Zero it before the first bind.
struct SifRpcClientData {
    uint32_t serverId;   // the server the last bind asked for
    const void* server;  // the server found by that bind; nullptr = none was there
};

constexpr int kSifRpcModeWait = 0;    // the call returns once the server has answered
constexpr int kSifRpcModeNoWait = 1;  // the call returns at once; SifCheckStatRpc tells when it is served

// Binds a client to the server with this id. 0 when the server is there; when it is
// not, the client is left without a server and the result is negative.
int SifBindRpc(SifRpcClientData* client, uint32_t serverId, int mode);

// Calls one function of the bound server. What is sent is copied at once; the reply
// (at most receiveSize bytes) is written to receive once the server has answered.
// send and receive may be the same block. 0 on success, negative when the client has
// no server.
int SifCallRpc(SifRpcClientData* client, int function, int mode, const void* send, int sendSize, void* receive,
               int receiveSize);

// 1 while the client's last call has not been served yet, else 0.
int SifCheckStatRpc(SifRpcClientData* client);

// ---- IOP heap service ------------------------------------------------------------
constexpr uint32_t kIopHeapServerId = 0x80000003;
constexpr int kIopHeapAllocate = 1;  // sent: size (one word); reply word 0: IOP address, 0 = no room
constexpr int kIopHeapFree = 2;      // sent: IOP address (one word); reply word 0: 0, negative if not a block

// ---- SIF DMA ---------------------------------------------------------------------
struct SifDmaTransfer {
    const void* source;    // main memory
    uint32_t destination;  // IOP address
    int size;              // bytes
    int attribute;         // 0
};

// Starts count transfers into IOP memory. The transfer id, or 0 when any of them
// would reach outside IOP memory (then nothing is copied).
uint32_t SifSetDma(const SifDmaTransfer* transfers, int count);
// Negative once the transfer with this id has finished, else 0 or more.
int SifDmaStat(uint32_t id);
