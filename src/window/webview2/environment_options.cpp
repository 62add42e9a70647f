/*
 * Builds the options object that WebView2 reads while it creates its environment, written by hand
 * as COM classes. ComObject supplies reference counting and interface lookup; EnvironmentOptions
 * answers the settings and hands out a SchemeRegistration describing the `brinmoor` scheme. The
 * values are fixed: getters report constants, and setters refuse with E_NOTIMPL. Strings and
 * arrays are allocated with CoTaskMemAlloc and become the caller's to free.
 */
#include "window/webview2/environment_options.hpp"

#include <atomic>
#include <cwchar>
#include <string_view>
#include <tuple>

namespace brinmoor::webview2 {
namespace {

// A copy the caller frees with CoTaskMemFree, as the interfaces require.
HRESULT copy_out(std::wstring_view text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  // On failure the caller sees a null pointer as well as the error code. For `brinmoor`, 8
  // characters, the request is for 9 wide characters, the last being the terminator.
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::wmemcpy(*out, text.data(), text.size());
  (*out)[text.size()] = L'\0';
  return S_OK;
}

// Reference counting and QueryInterface for a class implementing `Interfaces`.
template <typename... Interfaces>
class ComObject : public Interfaces... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // IUnknown is a base of each interface, so a direct cast would be ambiguous with two of them.
    // Going through the first one also gives the same pointer each time, which COM uses to tell
    // whether two pointers mean one object.
    if (id == __uuidof(IUnknown)) *object = static_cast<First*>(this);
    // Tries the interfaces in turn and stops at the first match. Each cast yields that interface's
    // own part of the object, whose address can differ from `this`, so the casts cannot be
    // replaced by one shared pointer.
    static_cast<void>(
        ((id == __uuidof(Interfaces) && (*object = static_cast<Interfaces*>(this)) != nullptr) || ...));
    if (*object == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the members are gone after `delete this`.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Virtual so that `delete this` above destroys the derived object; protected so that outside
  // code has to use Release.
  virtual ~ComObject() = default;

 private:
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
  // Starts at 1 for the creator, who must pass that reference on or release it, without an AddRef
  // first.
  std::atomic<ULONG> references_ = 1;
};

class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return copy_out(L"brinmoor", name); }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override {
    if (secure == nullptr) return E_POINTER;
    *secure = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_NOTIMPL; }
  // No other origin may request our files.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    // Both outputs are checked before either is written. A zero count comes with a null array, so
    // the caller has nothing to free.
    if (count == nullptr || origins == nullptr) return E_POINTER;
    *count = 0;
    *origins = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override {
    if (has == nullptr) return E_POINTER;
    *has = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return E_NOTIMPL; }
};

class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
 public:
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy_out(L"", value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy_out(L"", value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    // The macro must expand to wide text, since copy_out takes a wstring_view.
    return copy_out(BRINMOOR_WEBVIEW2_TARGET_VERSION, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }

  // WebView2 reaches this through QueryInterface for ICoreWebView2EnvironmentOptions4. Each call
  // makes a new array holding one new registration, whose initial reference passes to the caller.
  // If the array cannot be allocated, `count` is left unwritten.
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    if (count == nullptr || registrations == nullptr) return E_POINTER;
    *registrations = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (*registrations == nullptr) return E_OUTOFMEMORY;
    (*registrations)[0] = new SchemeRegistration();
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32,
                                                         ICoreWebView2CustomSchemeRegistration**) override {
    return E_NOTIMPL;
  }
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options() {
  // adopt takes over the initial reference; share would add a second one that nobody releases.
  return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions());
}

}  // namespace brinmoor::webview2
