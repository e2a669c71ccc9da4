#pragma once
// Data handed to the UI thread through g_idle_add crosses threads under
// GLib's own futex locks, which ThreadSanitizer cannot see. The sender marks
// the hand-over and the receiver picks it up, so the tool sees the order
// GLib already guarantees. Nothing at all in other builds.

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace vantorel::linux_backend {

inline void marcar_envio(void* dato) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(dato);
#else
    (void)dato;
#endif
}

inline void marcar_recibo(void* dato) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(dato);
#else
    (void)dato;
#endif
}

}  // namespace vantorel::linux_backend
