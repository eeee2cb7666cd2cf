#include "cf/object.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "sim/sim.h"

namespace platform::cf {
namespace {

std::atomic<long> g_live{0};

// Free lists by size, carved from larger chunks that are never given back, behind a spin
// lock: objects are made and freed on any thread, mostly one at a time. A steady state costs
// no trip to the C heap, and blocks made one after another lie side by side. Sanitizer
// builds take every object from the C heap, so that a use after free is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define QVJ_CF_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVJ_CF_POOL 0
#endif
#endif
#ifndef QVJ_CF_POOL
#define QVJ_CF_POOL 1
#endif
class ObjectPool {
 public:
  static constexpr size_t kGrain = 8, kLargest = 256, kChunk = 64 * 1024;
  void* Get(size_t bytes) {
    if (!QVJ_CF_POOL || bytes > kLargest) return ::operator new(bytes);
    const size_t c = (bytes + kGrain - 1) / kGrain;
    Lock();
    if (!lists_[c] && !Refill(c)) {
      Unlock();
      throw std::bad_alloc();
    }
    Free* f = lists_[c];
    lists_[c] = f->next;
    Unlock();
    return f;
  }
  void Put(void* p, size_t bytes) {
    if (!QVJ_CF_POOL || bytes > kLargest) return ::operator delete(p);
    const size_t c = (bytes + kGrain - 1) / kGrain;
    Lock();
    static_cast<Free*>(p)->next = lists_[c];
    lists_[c] = static_cast<Free*>(p);
    Unlock();
  }

 private:
  struct Free {
    Free* next;
  };
  void Lock() {
    while (busy_.test_and_set(std::memory_order_acquire)) {
    }
  }
  void Unlock() { busy_.clear(std::memory_order_release); }
  bool Refill(size_t c) {
    const size_t size = c * kGrain;
    auto* chunk = static_cast<unsigned char*>(std::malloc(kChunk));
    if (!chunk) return false;
    // Linked from the chunk's start, so that it is handed out in address order.
    Free* next = nullptr;
    for (size_t at = (kChunk / size - 1) * size;; at -= size) {
      auto* f = reinterpret_cast<Free*>(chunk + at);
      f->next = next;
      next = f;
      if (at == 0) break;
    }
    lists_[c] = next;
    return true;
  }
  std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
  Free* lists_[kLargest / kGrain + 1] = {};
};
constinit ObjectPool g_pool;

constexpr const char* kTypeNames[] = {"<not a type>",
#define QVJ_CF_TYPE_NAME(name) #name,
                                      QVJ_CF_TYPES(QVJ_CF_TYPE_NAME)
#undef QVJ_CF_TYPE_NAME
};

}  // namespace

Object::Object(CFTypeID type, Kind kind) : type_(type), kind_(kind) {
  if (kind_ == Kind::Counted) g_live.fetch_add(1, std::memory_order_relaxed);
}

void* Object::operator new(size_t bytes) { return g_pool.Get(bytes); }
void Object::operator delete(void* p, size_t bytes) { g_pool.Put(p, bytes); }

Object::~Object() {
  magic_ = 0;
  if (kind_ == Kind::Counted) g_live.fetch_sub(1, std::memory_order_relaxed);
}

void Object::Retain() const {
  if (!constant()) refs_.fetch_add(1, std::memory_order_relaxed);
}

void Object::Release() const {
  if (constant()) return;
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void Object::Hold() {
  if (kind_ != Kind::Counted) return;
  kind_ = Kind::Held;
  g_live.fetch_sub(1, std::memory_order_relaxed);
}

CFIndex Object::RetainCount() const { return constant() ? LONG_MAX : refs_.load(); }

CFHashCode HashOfReal(double d) {
  constexpr double k2To63 = 9223372036854775808.0;
  if (d >= -k2To63 && d < k2To63) return static_cast<CFHashCode>(static_cast<int64_t>(d));
  if (std::isnan(d)) return 0x7FF80000u;
  return d > 0 ? 0x7FF00000u : 0xFFF00000u;
}

const char* TypeName(CFTypeID type) {
  return type < sizeof kTypeNames / sizeof kTypeNames[0] ? kTypeNames[type] : nullptr;
}

void Fatal(const char* caller, const char* what) {
  std::fprintf(stderr, "CoreFoundation: %s: %s\n", caller, what);
  std::abort();
}

const Object* AsObject(CFTypeRef ref, const char* caller) {
  if (!ref) Fatal(caller, "null reference");
  auto* o = static_cast<const Object*>(ref);
  if (o->magic_ != Object::kMagic) Fatal(caller, "not a live CoreFoundation object");
  return o;
}

}  // namespace platform::cf

namespace sim {
long LiveObjects() { return platform::cf::g_live.load(); }
}  // namespace sim

using platform::cf::AsObject;

extern "C" {

const CFAllocatorRef kCFAllocatorDefault = nullptr;
// Allocators are accepted and ignored: every object lives on the C++ heap.
const CFAllocatorRef kCFAllocatorSystemDefault = nullptr;
const CFAllocatorRef kCFAllocatorMalloc = nullptr;
const CFAllocatorRef kCFAllocatorNull = nullptr;

CFTypeRef CFRetain(CFTypeRef cf) {
  AsObject(cf, "CFRetain")->Retain();
  return cf;
}

void CFRelease(CFTypeRef cf) { AsObject(cf, "CFRelease")->Release(); }

CFIndex CFGetRetainCount(CFTypeRef cf) { return AsObject(cf, "CFGetRetainCount")->RetainCount(); }

CFTypeID CFGetTypeID(CFTypeRef cf) { return AsObject(cf, "CFGetTypeID")->type(); }

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
  auto* a = AsObject(cf1, "CFEqual");
  auto* b = AsObject(cf2, "CFEqual");
  if (a == b) return true;
  return a->type() == b->type() && a->Equal(*b);
}

CFHashCode CFHash(CFTypeRef cf) { return AsObject(cf, "CFHash")->Hash(); }

}  // extern "C"
