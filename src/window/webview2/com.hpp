#pragma once
// Small COM helpers for the WebView2 host: an owning interface pointer and
// handler objects made from lambdas (the SDK's own helpers need WRL).

#include <objbase.h>

#include <atomic>
#include <functional>
#include <utility>

namespace brinmoor::webview2 {

template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
    if (pointer_ != nullptr) pointer_->AddRef();
  }
  ComPtr& operator=(ComPtr other) {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComPtr() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  // Takes over a reference the caller already holds.
  static ComPtr adopt(Interface* pointer) {
    ComPtr owned;
    owned.pointer_ = pointer;
    return owned;
  }
  // Adds a reference of its own.
  static ComPtr share(Interface* pointer) {
    if (pointer != nullptr) pointer->AddRef();
    return adopt(pointer);
  }
  Interface* get() const { return pointer_; }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For out parameters: releases what is held first.
  Interface** put() {
    *this = ComPtr();
    return &pointer_;
  }
  template <typename Other>
  ComPtr<Other> query() const {
    ComPtr<Other> other;
    if (pointer_ != nullptr) pointer_->QueryInterface(__uuidof(Other), reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  Interface* pointer_ = nullptr;
};

template <typename Interface, typename Method>
class Callback;

// A handler object of interface `Interface` whose Invoke runs a function.
template <typename Interface, typename... Args>
class Callback<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final : public Interface {
 public:
  template <typename Function>
  explicit Callback(Function function) : function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (id == __uuidof(IUnknown) || id == __uuidof(Interface)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  std::function<HRESULT(Args...)> function_;
  std::atomic<ULONG> references_ = 1;
};

template <typename Interface, typename Function>
ComPtr<Interface> make_callback(Function function) {
  return ComPtr<Interface>::adopt(new Callback<Interface, decltype(&Interface::Invoke)>(std::move(function)));
}

}  // namespace brinmoor::webview2
