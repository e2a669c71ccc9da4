#pragma once
// The engine's accelerator-key event, declared by hand as the rest of its
// interfaces (webview2_declaraciones.hpp): the view's keys go to the engine's
// own process, and this is how the host sees the ones it may take.
#include "platform/windows/webview2_declaraciones.hpp"

namespace vantorel::windows_backend::webview2 {

// order: checked against [A] COREWEBVIEW2_KEY_EVENT_KIND.cs.
enum COREWEBVIEW2_KEY_EVENT_KIND {
    COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN = 0,
    COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP = 1,
    COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN = 2,
    COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP = 3,
};

// order: checked against [A] COREWEBVIEW2_PHYSICAL_KEY_STATUS.cs.
struct COREWEBVIEW2_PHYSICAL_KEY_STATUS {
    UINT32 RepeatCount;
    UINT32 ScanCode;
    BOOL IsExtendedKey;
    BOOL IsMenuKeyDown;
    BOOL WasKeyDown;
    BOOL IsKeyReleased;
};

// order: checked against [A] ICoreWebView2AcceleratorKeyPressedEventArgs.cs
// and [B] ICoreWebView2AcceleratorKeyPressedEventArgs.go (slots 3-8).
struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* keyEventKind) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* virtualKey) = 0;                             // 4
    virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) = 0;                              // 5
    virtual HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(
        COREWEBVIEW2_PHYSICAL_KEY_STATUS* physicalKeyStatus) = 0;                    // 6
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;   // 8
};

// order: checked against [A] ICoreWebView2AcceleratorKeyPressedEventHandler.cs
// and [B] ICoreWebView2AcceleratorKeyPressedEventHandler.go.
struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                             ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};

static_assert(sizeof(COREWEBVIEW2_KEY_EVENT_KIND) == 4);
static_assert(sizeof(COREWEBVIEW2_PHYSICAL_KEY_STATUS) == 24);

}  // namespace vantorel::windows_backend::webview2

// 9F760F8A-FB79-42BE-9990-7B56900FA9C7
VANTOREL_WV2_IID(ICoreWebView2AcceleratorKeyPressedEventArgs, 0x9F760F8A, 0xFB79, 0x42BE, 0x99, 0x90, 0x7B, 0x56, 0x90,
                 0x0F, 0xA9, 0xC7)
// B29C7E28-FA79-41A8-8E44-65811C76DCB2
VANTOREL_WV2_IID(ICoreWebView2AcceleratorKeyPressedEventHandler, 0xB29C7E28, 0xFA79, 0x41A8, 0x8E, 0x44, 0x65, 0x81,
                 0x1C, 0x76, 0xDC, 0xB2)
