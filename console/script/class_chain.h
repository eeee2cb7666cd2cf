// A class and its superclasses, nearest first, as the host links them by name.
#pragma once

#include <host/host.h>

#include <string_view>
#include <vector>

#include "lexer.h"

namespace script {

class ClassChain {
 public:
  ClassChain(const host::Host& host, const host::ClassInfo* cls) : host_(host), cls_(cls) {}

  class iterator {
   public:
    iterator(const host::Host* host, const host::ClassInfo* cls) : host_(host), cls_(cls) {}
    const host::ClassInfo* operator*() const { return cls_; }
    iterator& operator++() {
      // A chain that loops back (a hostile registration) ends after a generous bound.
      if (++steps_ > 64 || cls_->superName.empty())
        cls_ = nullptr;
      else
        cls_ = host_->FindClass(cls_->superName);
      return *this;
    }
    bool operator!=(const iterator& other) const { return cls_ != other.cls_; }

   private:
    const host::Host* host_;
    const host::ClassInfo* cls_;
    int steps_ = 0;
  };
  iterator begin() const { return iterator(&host_, cls_); }
  iterator end() const { return iterator(&host_, nullptr); }

 private:
  const host::Host& host_;
  const host::ClassInfo* cls_;
};

// What a name means on a class, found as the host finds it: the nearest class that declares
// it decides. Instance look-ups see properties, methods, events and constants; shared ones
// see shared methods, shared properties and constants.
struct Member {
  enum class Kind { None, Property, Method, Constant, Event };
  Kind kind = Kind::None;
  const host::ClassInfo* owner = nullptr;
  const host::PropertyInfo* property = nullptr;
  const host::ConstantInfo* constant = nullptr;
  const host::EventInfo* event = nullptr;
  std::vector<const host::MethodInfo*> overloads;  // every declaration of the name, in the whole chain
};

inline Member FindMember(const host::Host& host, const host::ClassInfo* cls, std::string_view name,
                         bool shared) {
  Member found;
  for (const host::ClassInfo* c : ClassChain(host, cls)) {
    if (found.kind == Member::Kind::None) {
      found.owner = c;
      if (shared) {
        for (const auto& m : c->sharedMethods)
          if (SameWord(m.signature.name, name)) found.kind = Member::Kind::Method;
        for (const auto& p : c->sharedProperties)
          if (found.kind == Member::Kind::None && SameWord(p.name, name)) {
            found.kind = Member::Kind::Property;
            found.property = &p;
          }
      } else {
        for (const auto& p : c->properties)
          if (found.kind == Member::Kind::None && SameWord(p.name, name)) {
            found.kind = Member::Kind::Property;
            found.property = &p;
          }
        for (const auto& m : c->methods)
          if (found.kind == Member::Kind::None && SameWord(m.signature.name, name))
            found.kind = Member::Kind::Method;
        for (const auto& ev : c->events)
          if (found.kind == Member::Kind::None && SameWord(ev.signature.name, name)) {
            found.kind = Member::Kind::Event;
            found.event = &ev;
          }
      }
      for (const auto& k : c->constants)
        if (found.kind == Member::Kind::None && SameWord(k.name, name)) {
          found.kind = Member::Kind::Constant;
          found.constant = &k;
        }
      if (found.kind == Member::Kind::None) found.owner = nullptr;
    }
    for (const auto& m : shared ? c->sharedMethods : c->methods)
      if (SameWord(m.signature.name, name)) found.overloads.push_back(&m);
  }
  return found;
}

// Whether a property's declared type is an array ("Integer()").
inline bool IsArrayType(const std::string& type) {
  return type.size() > 2 && type.compare(type.size() - 2, 2, "()") == 0;
}

}  // namespace script
