#pragma once
// How the engine is reached: the loader's entry point and the installed
// runtime's. Declared by hand like the rest of the
// engine's interfaces (webview2_declaraciones.hpp says how their order was
// checked).
#include "platform/windows/webview2_declaraciones.hpp"

namespace vantorel::windows_backend::webview2 {

// ---------------------------------------------------------------------------
// Entry points.

// WebView2Loader.dll beside the executable exports the documented one:
//   CreateCoreWebView2EnvironmentWithOptions(browserExecutableFolder,
//       userDataFolder, environmentOptions, environmentCreatedHandler)
// (the same four arguments in the C++ webview library's loader and the Rust
// webview2-com bindings). A null folder means "the installed runtime"; a null
// data folder puts the profile beside the executable, so pass one. The
// handler gets the environment (or the failure) later, through this thread's
// message loop.
using CreateCoreWebView2EnvironmentWithOptionsFn =
    HRESULT(STDAPICALLTYPE*)(PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
                             ICoreWebView2EnvironmentOptions* environmentOptions,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);
inline constexpr char CREATE_ENVIRONMENT_EXPORT[] = "CreateCoreWebView2EnvironmentWithOptions";

// Without the loader, the installed runtime is found the way the loader finds
// it:
// - the registry key
//   SOFTWARE\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}
//   (the stable channel), read in its 32-bit view (KEY_READ |
//   KEY_WOW64_32KEY), first under HKEY_LOCAL_MACHINE (per-machine runtime),
//   then under HKEY_CURRENT_USER (per-user runtime);
// - its REG_SZ value "EBWebView" is the runtime's folder, whose last path
//   component is the version ("...\EdgeWebView\Application\120.0.2210.91";
//   the third number is the build, the one to compare with a minimum);
// - the engine's client DLL is <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll
//   (x86 or arm64 in place of x64 on those architectures);
// - that DLL exports CreateWebViewEnvironmentWithOptionsInternal, called with
//   (1, 0 = installed runtime (1 = a fixed-version folder), userDataFolder,
//   the options as IUnknown*, the completion handler); it answers like the
//   loader's entry point, through the same handler. The export is not
//   documented: its shape is the one the open reimplementations of the
//   loader read here all use, each passing 1 first.
// The DLL stays loaded for the life of the process: the environment's objects
// live in it. The reimplementations type the first argument as a C++ bool;
// a BOOL of 1 reads the same whether the callee takes a bool or a BOOL.
using CreateWebViewEnvironmentWithOptionsInternalFn =
    HRESULT(STDMETHODCALLTYPE*)(BOOL alwaysOne, int runtimeType, PCWSTR userDataFolder,
                                IUnknown* environmentOptions,
                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);
inline constexpr char CREATE_ENVIRONMENT_INTERNAL_EXPORT[] = "CreateWebViewEnvironmentWithOptionsInternal";
inline constexpr wchar_t RUNTIME_CLIENT_STATE_KEY[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr wchar_t RUNTIME_FOLDER_VALUE[] = L"EBWebView";
inline constexpr int RUNTIME_INSTALLED = 0;
inline constexpr int RUNTIME_FIXED_VERSION = 1;
#if defined(__x86_64__) || defined(_M_X64)
inline constexpr wchar_t RUNTIME_CLIENT_DLL[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr wchar_t RUNTIME_CLIENT_DLL[] = L"EBWebView\\arm64\\EmbeddedBrowserWebView.dll";
#else
inline constexpr wchar_t RUNTIME_CLIENT_DLL[] = L"EBWebView\\x86\\EmbeddedBrowserWebView.dll";
#endif

}  // namespace vantorel::windows_backend::webview2
