// What each member of a script class does, told for a person writing script code. The tables
// stand beside the classes they describe (display/, modes/, config/, events/, siblings/) and
// are read by the reference generator only: no bundle is built with them.
//
// Plain constant data, so that a table sits in a Mac-code folder without needing anything
// from a C++ runtime.
#pragma once

namespace reference {

// One registered member. Every text is Markdown; a null text is left out of the reference.
struct Member {
  // The member's name; for an overloaded name, the member's full declaration.
  const char* name = nullptr;
  // What it does, in a sentence or two.
  const char* does = nullptr;
  // The Quartz (or I/O Kit) functions it calls; null when it calls none.
  const char* calls = nullptr;
  // What it answers on success and on each failure.
  const char* answers = nullptr;
  // The first system on which it works, and what it answers before; null: every system.
  const char* systems = nullptr;
  // How host versions differ; null: they do not.
  const char* hosts = nullptr;
  // The exceptions it raises; null: none.
  const char* raises = nullptr;
  // A short script, and what it prints; both null when the member has no example of its own.
  const char* example = nullptr;
  const char* prints = nullptr;
};

// A class, or a group of classes documented together.
struct Class {
  // The heading; null: the class's own name.
  const char* title = nullptr;
  // The classes described, separated by spaces.
  const char* names = nullptr;
  // What the class is for, how its objects are made and released.
  const char* about = nullptr;
  // A short script for the class, and what it prints.
  const char* example = nullptr;
  const char* prints = nullptr;
  const Member* members = nullptr;
  unsigned memberCount = 0;
};

template <unsigned N>
constexpr unsigned Count(const Member (&)[N]) {
  return N;
}

}  // namespace reference
