#pragma once
// The arguments the engine's events carry. Declared by hand like the rest of the
// engine's interfaces (webview2_declaraciones.hpp says how their order was
// checked).
#include "platform/windows/webview2_declaraciones.hpp"

namespace vantorel::windows_backend::webview2 {

// ---------------------------------------------------------------------------
// Event arguments.

// order: checked against [A] ICoreWebView2NavigationStartingEventArgs.cs and
// [B] ICoreWebView2NavigationStartingEventArgs.go (slots 3-9).
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;                        // 3
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* isRedirected) = 0;        // 5
    virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** requestHeaders) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;                    // 7
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;                     // 8
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;      // 9
};

// Handled without a new window set: no popup opens, and window.open()
// answers a window object that loads nothing.
// order: checked against [A] ICoreWebView2NewWindowRequestedEventArgs.cs and
// [B] ICoreWebView2NewWindowRequestedEventArgs.go (slots 3-10).
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;                        // 3
    virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) = 0;     // 4
    virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** newWindow) = 0;    // 5
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;                   // 6
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;                  // 7
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;  // 9
    virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) = 0;  // 10
};

// order: checked against [A] ICoreWebView2NavigationCompletedEventArgs.cs and
// [B] ICoreWebView2NavigationCompletedEventArgs.go (slots 3-5).
struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* webErrorStatus) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;  // 5
};

// order: checked against [A] ICoreWebView2SourceChangedEventArgs.cs and [B]
// ICoreWebView2SourceChangedEventArgs.go (slot 3).
struct ICoreWebView2SourceChangedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* isNewDocument) = 0;  // 3
};

// order: checked against [A] ICoreWebView2ProcessFailedEventArgs.cs and [B]
// ICoreWebView2ProcessFailedEventArgs.go (slot 3).
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* processFailedKind) = 0;  // 3
};

// TryGetWebMessageAsString fails (E_INVALIDARG) when the page posted something
// other than a string; get_WebMessageAsJson always answers.
// order: checked against [A] ICoreWebView2WebMessageReceivedEventArgs.cs and
// [B] ICoreWebView2WebMessageReceivedEventArgs.go (slots 3-5).
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;                      // 3
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* webMessageAsJson) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* webMessageAsString) = 0;  // 5
};

// order: checked against [A] ICoreWebView2WebResourceRequestedEventArgs.cs and
// [B] ICoreWebView2WebResourceRequestedEventArgs.go (slots 3-7).
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;     // 3
    virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;   // 5
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;              // 6
    virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;  // 7
};

// order: checked against [A] ICoreWebView2WebResourceRequest.cs and [B]
// ICoreWebView2WebResourceRequest.go (slots 3-9).
struct ICoreWebView2WebResourceRequest : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;          // 3
    virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;          // 4
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;    // 5
    virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) = 0;    // 6
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;   // 8
    virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;  // 9
};

// Made by ICoreWebView2Environment::CreateWebResourceResponse, whose headers
// are one raw string of "Name: value" lines separated by newlines.
// order: checked against [A] ICoreWebView2WebResourceResponse.cs and [B]
// ICoreWebView2WebResourceResponse.go (slots 3-9).
struct ICoreWebView2WebResourceResponse : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;   // 4
    virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) = 0;  // 5
    virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* statusCode) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int statusCode) = 0;   // 7
    virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reasonPhrase) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reasonPhrase) = 0;  // 9
};

}  // namespace vantorel::windows_backend::webview2
