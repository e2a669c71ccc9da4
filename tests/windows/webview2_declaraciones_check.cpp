// Compile-time check of the web-view engine's declarations: every IID against
// its text form, and a caller per method so the vtable slot each call uses can
// be read from the generated code (tests/windows/webview2_ranuras.sh compares
// them with the indices of the generated bindings the declarations came from).
// Not linked into anything: a translation unit that must compile.
#include "platform/windows/webview2_argumentos.hpp"
#include "platform/windows/webview2_carga.hpp"
#include "platform/windows/webview2_declaraciones.hpp"
#include "platform/windows/webview2_teclas.hpp"

#include <cstdint>

namespace wv2 = vantorel::windows_backend::webview2;

namespace {

constexpr unsigned valor_hex(char c) {
    return c >= '0' && c <= '9' ? unsigned(c - '0') : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10) : unsigned(c - 'a' + 10);
}

constexpr std::uint32_t hex_de(const char* t, int desde, int cifras) {
    std::uint32_t v = 0;
    for (int i = 0; i < cifras; ++i) v = v * 16 + valor_hex(t[desde + i]);
    return v;
}

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"
constexpr bool igual(const GUID& g, const char* t) {
    if (g.Data1 != hex_de(t, 0, 8) || g.Data2 != hex_de(t, 9, 4) || g.Data3 != hex_de(t, 14, 4)) return false;
    const int inicio[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i)
        if (g.Data4[i] != hex_de(t, inicio[i], 2)) return false;
    return true;
}

}  // namespace

// IIDs as the listings print them.
static_assert(igual(__uuidof(wv2::ICoreWebView2EnvironmentOptions),
                    "2FDE08A8-1E9A-4766-8C05-95A9CEB9D1C5"));
static_assert(igual(__uuidof(wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler),
                    "4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D"));
static_assert(igual(__uuidof(wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler),
                    "6C4819F3-C9B7-4260-8127-C9F5BDE7F68C"));
static_assert(igual(__uuidof(wv2::ICoreWebView2Environment),
                    "B96D755E-0319-4E92-A296-23436F46A1FC"));
static_assert(igual(__uuidof(wv2::ICoreWebView2AcceleratorKeyPressedEventArgs),
                    "9F760F8A-FB79-42BE-9990-7B56900FA9C7"));
static_assert(igual(__uuidof(wv2::ICoreWebView2AcceleratorKeyPressedEventHandler),
                    "B29C7E28-FA79-41A8-8E44-65811C76DCB2"));
static_assert(igual(__uuidof(wv2::ICoreWebView2Controller),
                    "4D00C0D1-9434-4EB6-8078-8697A560334F"));
static_assert(igual(__uuidof(wv2::ICoreWebView2Settings),
                    "E562E4F0-D7FA-43AC-8D71-C05150499F00"));
static_assert(igual(__uuidof(wv2::ICoreWebView2NavigationStartingEventHandler),
                    "9ADBE429-F36D-432B-9DDC-F8881FBD76E3"));
static_assert(igual(__uuidof(wv2::ICoreWebView2NavigationCompletedEventHandler),
                    "D33A35BF-1C49-4F98-93AB-006E0533FE1C"));
static_assert(igual(__uuidof(wv2::ICoreWebView2NewWindowRequestedEventHandler),
                    "D4C185FE-C81C-4989-97AF-2D3FA7AB5651"));
static_assert(igual(__uuidof(wv2::ICoreWebView2WindowCloseRequestedEventHandler),
                    "5C19E9E0-092F-486B-AFFA-CA8231913039"));
static_assert(igual(__uuidof(wv2::ICoreWebView2NewWindowRequestedEventArgs),
                    "34ACB11C-FC37-4418-9132-F9C21D1EAFB9"));
static_assert(igual(__uuidof(wv2::ICoreWebView2ContentLoadingEventHandler),
                    "364471E7-F2BE-4910-BDBA-D72077D51C4B"));
static_assert(igual(__uuidof(wv2::ICoreWebView2SourceChangedEventHandler),
                    "3C067F9F-5388-4772-8B48-79F7EF1AB37C"));
static_assert(igual(__uuidof(wv2::ICoreWebView2ProcessFailedEventHandler),
                    "79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1"));
static_assert(igual(__uuidof(wv2::ICoreWebView2WebMessageReceivedEventHandler),
                    "57213F19-00E6-49FA-8E07-898EA01ECBD2"));
static_assert(igual(__uuidof(wv2::ICoreWebView2WebResourceRequestedEventHandler),
                    "AB00B74C-15F1-4646-80E8-E76341D25D71"));
static_assert(igual(__uuidof(wv2::ICoreWebView2ExecuteScriptCompletedHandler),
                    "49511172-CC67-4BCA-9923-137112F4C4CC"));
static_assert(igual(__uuidof(wv2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler),
                    "B99369F3-9B11-47B5-BC6F-8E7895FCEA17"));
static_assert(igual(__uuidof(wv2::ICoreWebView2),
                    "76ECEACB-0462-4D94-AC83-423A6793775E"));
static_assert(igual(__uuidof(wv2::ICoreWebView2NavigationStartingEventArgs),
                    "5B495469-E119-438A-9B18-7604F25F2E49"));
static_assert(igual(__uuidof(wv2::ICoreWebView2NavigationCompletedEventArgs),
                    "30D68B7D-20D9-4752-A9CA-EC8448FBB5C1"));
static_assert(igual(__uuidof(wv2::ICoreWebView2SourceChangedEventArgs),
                    "31E0E545-1DBA-4266-8914-F63848A1F7D7"));
static_assert(igual(__uuidof(wv2::ICoreWebView2ProcessFailedEventArgs),
                    "8155A9A4-1474-4A86-8CAE-151B0FA6B8CA"));
static_assert(igual(__uuidof(wv2::ICoreWebView2WebMessageReceivedEventArgs),
                    "0F99A40C-E962-4207-9E92-E3D542EFF849"));
static_assert(igual(__uuidof(wv2::ICoreWebView2WebResourceRequestedEventArgs),
                    "453E667F-12C7-49D4-BE6D-DDBE7956F57A"));
static_assert(igual(__uuidof(wv2::ICoreWebView2WebResourceRequest),
                    "97055CD4-512C-4264-8B5F-E3F446CEA6A5"));
static_assert(igual(__uuidof(wv2::ICoreWebView2WebResourceResponse),
                    "AAFCC94F-FA27-48FD-97DF-830EF75AAEC9"));

// A sample IID checked field by field, so the comparison itself is tested.
static_assert(__uuidof(wv2::ICoreWebView2).Data1 == 0x76ECEACB && __uuidof(wv2::ICoreWebView2).Data4[7] == 0x5E);
static_assert(!igual(__uuidof(wv2::ICoreWebView2), "76ECEACB-0462-4D94-AC83-423A6793775F"));

namespace {

// Calls the method with value-initialised arguments: the call compiles to an
// indirect call through the object's vtable at the method's slot.
template <class I, class... A>
HRESULT llamar(I* objeto, HRESULT (STDMETHODCALLTYPE I::*metodo)(A...)) {
    return (objeto->*metodo)(A{}...);
}

}  // namespace

// ranura_<interface>__<method>__<slot in the listing>
#define RANURA(interfaz, metodo, n) \
    extern "C" HRESULT ranura_##interfaz##__##metodo##__##n(wv2::interfaz* objeto) { \
        return llamar(objeto, &wv2::interfaz::metodo); \
    }

RANURA(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments, 3)
RANURA(ICoreWebView2EnvironmentOptions, put_AdditionalBrowserArguments, 4)
RANURA(ICoreWebView2EnvironmentOptions, get_Language, 5)
RANURA(ICoreWebView2EnvironmentOptions, put_Language, 6)
RANURA(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion, 7)
RANURA(ICoreWebView2EnvironmentOptions, put_TargetCompatibleBrowserVersion, 8)
RANURA(ICoreWebView2EnvironmentOptions, get_AllowSingleSignOnUsingOSPrimaryAccount, 9)
RANURA(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount, 10)
RANURA(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke, 3)
RANURA(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke, 3)
RANURA(ICoreWebView2Environment, CreateCoreWebView2Controller, 3)
RANURA(ICoreWebView2Environment, CreateWebResourceResponse, 4)
RANURA(ICoreWebView2Environment, get_BrowserVersionString, 5)
RANURA(ICoreWebView2Environment, add_NewBrowserVersionAvailable, 6)
RANURA(ICoreWebView2Environment, remove_NewBrowserVersionAvailable, 7)
RANURA(ICoreWebView2AcceleratorKeyPressedEventHandler, Invoke, 3)
RANURA(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventKind, 3)
RANURA(ICoreWebView2AcceleratorKeyPressedEventArgs, get_VirtualKey, 4)
RANURA(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventLParam, 5)
RANURA(ICoreWebView2AcceleratorKeyPressedEventArgs, get_PhysicalKeyStatus, 6)
RANURA(ICoreWebView2AcceleratorKeyPressedEventArgs, get_Handled, 7)
RANURA(ICoreWebView2AcceleratorKeyPressedEventArgs, put_Handled, 8)
RANURA(ICoreWebView2Controller, get_IsVisible, 3)
RANURA(ICoreWebView2Controller, put_IsVisible, 4)
RANURA(ICoreWebView2Controller, get_Bounds, 5)
RANURA(ICoreWebView2Controller, put_Bounds, 6)
RANURA(ICoreWebView2Controller, get_ZoomFactor, 7)
RANURA(ICoreWebView2Controller, put_ZoomFactor, 8)
RANURA(ICoreWebView2Controller, add_ZoomFactorChanged, 9)
RANURA(ICoreWebView2Controller, remove_ZoomFactorChanged, 10)
RANURA(ICoreWebView2Controller, SetBoundsAndZoomFactor, 11)
RANURA(ICoreWebView2Controller, MoveFocus, 12)
RANURA(ICoreWebView2Controller, add_MoveFocusRequested, 13)
RANURA(ICoreWebView2Controller, remove_MoveFocusRequested, 14)
RANURA(ICoreWebView2Controller, add_GotFocus, 15)
RANURA(ICoreWebView2Controller, remove_GotFocus, 16)
RANURA(ICoreWebView2Controller, add_LostFocus, 17)
RANURA(ICoreWebView2Controller, remove_LostFocus, 18)
RANURA(ICoreWebView2Controller, add_AcceleratorKeyPressed, 19)
RANURA(ICoreWebView2Controller, remove_AcceleratorKeyPressed, 20)
RANURA(ICoreWebView2Controller, get_ParentWindow, 21)
RANURA(ICoreWebView2Controller, put_ParentWindow, 22)
RANURA(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 23)
RANURA(ICoreWebView2Controller, Close, 24)
RANURA(ICoreWebView2Controller, get_CoreWebView2, 25)
RANURA(ICoreWebView2Settings, get_IsScriptEnabled, 3)
RANURA(ICoreWebView2Settings, put_IsScriptEnabled, 4)
RANURA(ICoreWebView2Settings, get_IsWebMessageEnabled, 5)
RANURA(ICoreWebView2Settings, put_IsWebMessageEnabled, 6)
RANURA(ICoreWebView2Settings, get_AreDefaultScriptDialogsEnabled, 7)
RANURA(ICoreWebView2Settings, put_AreDefaultScriptDialogsEnabled, 8)
RANURA(ICoreWebView2Settings, get_IsStatusBarEnabled, 9)
RANURA(ICoreWebView2Settings, put_IsStatusBarEnabled, 10)
RANURA(ICoreWebView2Settings, get_AreDevToolsEnabled, 11)
RANURA(ICoreWebView2Settings, put_AreDevToolsEnabled, 12)
RANURA(ICoreWebView2Settings, get_AreDefaultContextMenusEnabled, 13)
RANURA(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled, 14)
RANURA(ICoreWebView2Settings, get_AreHostObjectsAllowed, 15)
RANURA(ICoreWebView2Settings, put_AreHostObjectsAllowed, 16)
RANURA(ICoreWebView2Settings, get_IsZoomControlEnabled, 17)
RANURA(ICoreWebView2Settings, put_IsZoomControlEnabled, 18)
RANURA(ICoreWebView2Settings, get_IsBuiltInErrorPageEnabled, 19)
RANURA(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled, 20)
RANURA(ICoreWebView2NavigationStartingEventHandler, Invoke, 3)
RANURA(ICoreWebView2NavigationCompletedEventHandler, Invoke, 3)
RANURA(ICoreWebView2ContentLoadingEventHandler, Invoke, 3)
RANURA(ICoreWebView2NewWindowRequestedEventHandler, Invoke, 3)
RANURA(ICoreWebView2WindowCloseRequestedEventHandler, Invoke, 3)
RANURA(ICoreWebView2NewWindowRequestedEventArgs, get_Uri, 3)
RANURA(ICoreWebView2NewWindowRequestedEventArgs, put_NewWindow, 4)
RANURA(ICoreWebView2NewWindowRequestedEventArgs, get_NewWindow, 5)
RANURA(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, 6)
RANURA(ICoreWebView2NewWindowRequestedEventArgs, get_Handled, 7)
RANURA(ICoreWebView2NewWindowRequestedEventArgs, get_IsUserInitiated, 8)
RANURA(ICoreWebView2NewWindowRequestedEventArgs, GetDeferral, 9)
RANURA(ICoreWebView2NewWindowRequestedEventArgs, get_WindowFeatures, 10)
RANURA(ICoreWebView2SourceChangedEventHandler, Invoke, 3)
RANURA(ICoreWebView2ProcessFailedEventHandler, Invoke, 3)
RANURA(ICoreWebView2WebMessageReceivedEventHandler, Invoke, 3)
RANURA(ICoreWebView2WebResourceRequestedEventHandler, Invoke, 3)
RANURA(ICoreWebView2ExecuteScriptCompletedHandler, Invoke, 3)
RANURA(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke, 3)
RANURA(ICoreWebView2, get_Settings, 3)
RANURA(ICoreWebView2, get_Source, 4)
RANURA(ICoreWebView2, Navigate, 5)
RANURA(ICoreWebView2, NavigateToString, 6)
RANURA(ICoreWebView2, add_NavigationStarting, 7)
RANURA(ICoreWebView2, remove_NavigationStarting, 8)
RANURA(ICoreWebView2, add_ContentLoading, 9)
RANURA(ICoreWebView2, remove_ContentLoading, 10)
RANURA(ICoreWebView2, add_SourceChanged, 11)
RANURA(ICoreWebView2, remove_SourceChanged, 12)
RANURA(ICoreWebView2, add_HistoryChanged, 13)
RANURA(ICoreWebView2, remove_HistoryChanged, 14)
RANURA(ICoreWebView2, add_NavigationCompleted, 15)
RANURA(ICoreWebView2, remove_NavigationCompleted, 16)
RANURA(ICoreWebView2, add_FrameNavigationStarting, 17)
RANURA(ICoreWebView2, remove_FrameNavigationStarting, 18)
RANURA(ICoreWebView2, add_FrameNavigationCompleted, 19)
RANURA(ICoreWebView2, remove_FrameNavigationCompleted, 20)
RANURA(ICoreWebView2, add_ScriptDialogOpening, 21)
RANURA(ICoreWebView2, remove_ScriptDialogOpening, 22)
RANURA(ICoreWebView2, add_PermissionRequested, 23)
RANURA(ICoreWebView2, remove_PermissionRequested, 24)
RANURA(ICoreWebView2, add_ProcessFailed, 25)
RANURA(ICoreWebView2, remove_ProcessFailed, 26)
RANURA(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, 27)
RANURA(ICoreWebView2, RemoveScriptToExecuteOnDocumentCreated, 28)
RANURA(ICoreWebView2, ExecuteScript, 29)
RANURA(ICoreWebView2, CapturePreview, 30)
RANURA(ICoreWebView2, Reload, 31)
RANURA(ICoreWebView2, PostWebMessageAsJson, 32)
RANURA(ICoreWebView2, PostWebMessageAsString, 33)
RANURA(ICoreWebView2, add_WebMessageReceived, 34)
RANURA(ICoreWebView2, remove_WebMessageReceived, 35)
RANURA(ICoreWebView2, CallDevToolsProtocolMethod, 36)
RANURA(ICoreWebView2, get_BrowserProcessId, 37)
RANURA(ICoreWebView2, get_CanGoBack, 38)
RANURA(ICoreWebView2, get_CanGoForward, 39)
RANURA(ICoreWebView2, GoBack, 40)
RANURA(ICoreWebView2, GoForward, 41)
RANURA(ICoreWebView2, GetDevToolsProtocolEventReceiver, 42)
RANURA(ICoreWebView2, Stop, 43)
RANURA(ICoreWebView2, add_NewWindowRequested, 44)
RANURA(ICoreWebView2, remove_NewWindowRequested, 45)
RANURA(ICoreWebView2, add_DocumentTitleChanged, 46)
RANURA(ICoreWebView2, remove_DocumentTitleChanged, 47)
RANURA(ICoreWebView2, get_DocumentTitle, 48)
RANURA(ICoreWebView2, AddHostObjectToScript, 49)
RANURA(ICoreWebView2, RemoveHostObjectFromScript, 50)
RANURA(ICoreWebView2, OpenDevToolsWindow, 51)
RANURA(ICoreWebView2, add_ContainsFullScreenElementChanged, 52)
RANURA(ICoreWebView2, remove_ContainsFullScreenElementChanged, 53)
RANURA(ICoreWebView2, get_ContainsFullScreenElement, 54)
RANURA(ICoreWebView2, add_WebResourceRequested, 55)
RANURA(ICoreWebView2, remove_WebResourceRequested, 56)
RANURA(ICoreWebView2, AddWebResourceRequestedFilter, 57)
RANURA(ICoreWebView2, RemoveWebResourceRequestedFilter, 58)
RANURA(ICoreWebView2, add_WindowCloseRequested, 59)
RANURA(ICoreWebView2, remove_WindowCloseRequested, 60)
RANURA(ICoreWebView2NavigationStartingEventArgs, get_Uri, 3)
RANURA(ICoreWebView2NavigationStartingEventArgs, get_IsUserInitiated, 4)
RANURA(ICoreWebView2NavigationStartingEventArgs, get_IsRedirected, 5)
RANURA(ICoreWebView2NavigationStartingEventArgs, get_RequestHeaders, 6)
RANURA(ICoreWebView2NavigationStartingEventArgs, get_Cancel, 7)
RANURA(ICoreWebView2NavigationStartingEventArgs, put_Cancel, 8)
RANURA(ICoreWebView2NavigationStartingEventArgs, get_NavigationId, 9)
RANURA(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess, 3)
RANURA(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus, 4)
RANURA(ICoreWebView2NavigationCompletedEventArgs, get_NavigationId, 5)
RANURA(ICoreWebView2SourceChangedEventArgs, get_IsNewDocument, 3)
RANURA(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind, 3)
RANURA(ICoreWebView2WebMessageReceivedEventArgs, get_Source, 3)
RANURA(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson, 4)
RANURA(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString, 5)
RANURA(ICoreWebView2WebResourceRequestedEventArgs, get_Request, 3)
RANURA(ICoreWebView2WebResourceRequestedEventArgs, get_Response, 4)
RANURA(ICoreWebView2WebResourceRequestedEventArgs, put_Response, 5)
RANURA(ICoreWebView2WebResourceRequestedEventArgs, GetDeferral, 6)
RANURA(ICoreWebView2WebResourceRequestedEventArgs, get_ResourceContext, 7)
RANURA(ICoreWebView2WebResourceRequest, get_Uri, 3)
RANURA(ICoreWebView2WebResourceRequest, put_Uri, 4)
RANURA(ICoreWebView2WebResourceRequest, get_Method, 5)
RANURA(ICoreWebView2WebResourceRequest, put_Method, 6)
RANURA(ICoreWebView2WebResourceRequest, get_Content, 7)
RANURA(ICoreWebView2WebResourceRequest, put_Content, 8)
RANURA(ICoreWebView2WebResourceRequest, get_Headers, 9)
RANURA(ICoreWebView2WebResourceResponse, get_Content, 3)
RANURA(ICoreWebView2WebResourceResponse, put_Content, 4)
RANURA(ICoreWebView2WebResourceResponse, get_Headers, 5)
RANURA(ICoreWebView2WebResourceResponse, get_StatusCode, 6)
RANURA(ICoreWebView2WebResourceResponse, put_StatusCode, 7)
RANURA(ICoreWebView2WebResourceResponse, get_ReasonPhrase, 8)
RANURA(ICoreWebView2WebResourceResponse, put_ReasonPhrase, 9)
