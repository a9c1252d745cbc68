// std::atomic_ref for emscripten's C++ library of Debian 12 (LLVM 14's libc++, which lacks
// it), read before the PC's run context (pc/run/run.cpp) in the browser flavour's build. The
// loads and stores the run context makes, with the compiler's atomic built-ins.
#pragma once
#include <atomic>

#if !defined(__cpp_lib_atomic_ref)
namespace std {
template <typename T>
class atomic_ref {
public:
    explicit atomic_ref(T& value) : value_(&value) {}
    T load(memory_order order = memory_order_seq_cst) const { return __atomic_load_n(value_, builtinOrder(order)); }
    void store(T desired, memory_order order = memory_order_seq_cst) const {
        __atomic_store_n(value_, desired, builtinOrder(order));
    }

private:
    static int builtinOrder(memory_order order) {
        switch (order) {
            case memory_order_relaxed: return __ATOMIC_RELAXED;
            case memory_order_consume: return __ATOMIC_CONSUME;
            case memory_order_acquire: return __ATOMIC_ACQUIRE;
            case memory_order_release: return __ATOMIC_RELEASE;
            case memory_order_acq_rel: return __ATOMIC_ACQ_REL;
            case memory_order_seq_cst: break;
        }
        return __ATOMIC_SEQ_CST;
    }
    T* value_;
};
}  // namespace std
#endif
