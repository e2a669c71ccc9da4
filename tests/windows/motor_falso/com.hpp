#pragma once
// Small COM pieces shared by the fake engine and the tests that host it: the
// launcher's own objects and handlers, and an owning pointer.
#include "platform/windows/com_windows.hpp"
#include "platform/windows/webview2_argumentos.hpp"
#include "platform/windows/webview2_carga.hpp"
#include "platform/windows/webview2_declaraciones.hpp"

#include <objbase.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace vantorel::motor_falso {

// The launcher's own COM objects and handlers: IUnknown plus one interface.
template <class I>
using Objeto = windows_backend::ObjetoCom<I>;
template <class H, class... A>
using Manejador = windows_backend::Llamada<H, A...>;
using windows_backend::copiar_salida;

// Holds one reference; the pointer given to the constructor is adopted.
template <class I>
class Ref {
public:
    Ref() = default;
    explicit Ref(I* p) : p_(p) {}
    static Ref sumar(I* p) {
        if (p) p->AddRef();
        return Ref(p);
    }
    Ref(const Ref& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() {
        if (p_) p_->Release();
    }
    I* get() const { return p_; }
    I* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    I** poner() {
        *this = Ref();
        return &p_;
    }

private:
    I* p_ = nullptr;
};

// Takes an out-string back and frees it.
inline std::wstring tomar_salida(LPWSTR p) {
    std::wstring s = p ? p : L"";
    ::CoTaskMemFree(p);
    return s;
}

}  // namespace vantorel::motor_falso
