// Threads of a chosen stack size.
#include "platform/windows/plataforma_windows.hpp"

#include <windows.h>

namespace vantorel::windows_backend {
namespace {

class HilosWindows final : public Threads {
public:
    bool run_with_stack(std::size_t stack_bytes, std::function<void()> fn) override {
        auto arranque = [](LPVOID p) -> DWORD {
            (*static_cast<std::function<void()>*>(p))();
            return 0;
        };
        // The size is what the thread commits to, not only what it may reserve.
        HANDLE h = ::CreateThread(nullptr, stack_bytes, arranque, &fn, 0, nullptr);
        if (!h) return false;
        ::WaitForSingleObject(h, INFINITE);
        ::CloseHandle(h);
        return true;
    }
};

}  // namespace

std::shared_ptr<Threads> crear_hilos() { return std::make_shared<HilosWindows>(); }

}  // namespace vantorel::windows_backend
