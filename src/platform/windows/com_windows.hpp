#pragma once
// COM as the web-view engine speaks it: our callback objects, and the strings
// it hands out. Backend-private.
#include "platform/windows/plataforma_windows.hpp"

#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace vantorel::windows_backend {

// COM for a call, on a thread that may have none yet (the shell's handlers
// and dialogs want an apartment); a thread that has one keeps it.
class ConCom {
public:
    ConCom() : hr_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ConCom() {
        if (SUCCEEDED(hr_)) ::CoUninitialize();
    }
    ConCom(const ConCom&) = delete;
    ConCom& operator=(const ConCom&) = delete;

private:
    HRESULT hr_;
};

// A COM object of interface `I`: IUnknown and `I`, nothing else. Born with
// one reference, which its creator hands on or drops.
template <class I>
class ObjetoCom : public I {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(I))) {
            *ppv = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++cuenta_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = --cuenta_;
        if (n == 0) delete this;
        return n;
    }

protected:
    virtual ~ObjetoCom() = default;

private:
    std::atomic<ULONG> cuenta_{1};
};

// A callback object of interface `I`, whose one method is Invoke(A...).
template <class I, class... A>
class Llamada final : public ObjetoCom<I> {
public:
    using Funcion = std::function<HRESULT(A...)>;
    explicit Llamada(Funcion fn) : fn_(std::move(fn)) {}
    HRESULT STDMETHODCALLTYPE Invoke(A... a) override { return fn_ ? fn_(a...) : S_OK; }

private:
    Funcion fn_;
};

// Makes a callback, registers it with `registrar` (which takes its own
// reference, as the engine does) and lets ours go.
template <class I, class... A, class R>
HRESULT con_llamada(typename Llamada<I, A...>::Funcion fn, R&& registrar) {
    auto* l = new Llamada<I, A...>(std::move(fn));
    const HRESULT hr = registrar(static_cast<I*>(l));
    l->Release();
    return hr;
}

// A string the engine allocated, as UTF-8; the engine's copy is freed.
inline std::string texto_com(LPWSTR texto) {
    if (!texto) return {};
    std::string r = utf8(texto);
    ::CoTaskMemFree(texto);
    return r;
}

// An out-string as the engine hands them: a copy the receiver frees with CoTaskMemFree.
inline HRESULT copiar_salida(const std::wstring& texto, LPWSTR* salida) {
    if (!salida) return E_POINTER;
    auto* r = static_cast<LPWSTR>(::CoTaskMemAlloc((texto.size() + 1) * sizeof(wchar_t)));
    if (!r) return E_OUTOFMEMORY;
    std::copy(texto.c_str(), texto.c_str() + texto.size() + 1, r);
    *salida = r;
    return S_OK;
}

}  // namespace vantorel::windows_backend
