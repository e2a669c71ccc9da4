#pragma once
// Small COM pieces shared by the fake engine and the tests that host it:
// a refcounted object answering IUnknown and its one interface, a handler
// that forwards Invoke to a function, and an owning pointer.
#include "platform/windows/webview2_declaraciones.hpp"

#include <objbase.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace vantorel::motor_falso {

// A COM object implementing interface I (IUnknown plus I, nothing else).
template <class I>
class Objeto : public I {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** p) override {
        if (!p) return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(I)) {
            *p = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *p = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

protected:
    virtual ~Objeto() = default;

private:
    std::atomic<ULONG> refs_{1};
};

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

// A handler interface H (one Invoke) forwarding to a function.
template <class H, class... A>
class Manejador final : public Objeto<H> {
public:
    explicit Manejador(std::function<HRESULT(A...)> f) : f_(std::move(f)) {}
    HRESULT STDMETHODCALLTYPE Invoke(A... a) override { return f_(a...); }

private:
    std::function<HRESULT(A...)> f_;
};

// An out-string as the engine gives it: CoTaskMemAlloc'ed, the caller frees.
inline HRESULT copiar_salida(const std::wstring& s, LPWSTR* salida) {
    if (!salida) return E_POINTER;
    auto* p = static_cast<wchar_t*>(::CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
    if (!p) return E_OUTOFMEMORY;
    s.copy(p, s.size());
    p[s.size()] = L'\0';
    *salida = p;
    return S_OK;
}

// Takes an out-string back and frees it.
inline std::wstring tomar_salida(LPWSTR p) {
    std::wstring s = p ? p : L"";
    ::CoTaskMemFree(p);
    return s;
}

}  // namespace vantorel::motor_falso
