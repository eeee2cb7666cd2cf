// A console session: the family's bundles loaded into a host, scripts run and their faults
// reported as a person can act on them, and the interactive prompt.
#pragma once

#include <host/host.h>

#include <csignal>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter.h"

namespace console {

// ../bundles beside the running program (found through /proc/self/exe).
std::string DefaultBundleDir();

// Loads CGSiblings.bundle, then CGDisplay.bundle, from `dir`. False, with the reason in
// `error`, when either does not load.
bool LoadBundles(host::Host& host, const std::string& dir, std::string* error);

// The classes the CGDisplay bundle registered: neither the host's own nor the siblings'.
// Valid after LoadBundles.
std::vector<const host::ClassInfo*> PluginClasses(const host::Host& host);

// Exit statuses.
constexpr int kDone = 0;
constexpr int kFailed = 1;         // an unhandled exception or a runtime error
constexpr int kRefused = 2;        // a syntax or compile error: nothing ran
constexpr int kInterrupted = 130;  // stopped with Ctrl-C

// Runs `body` (a Run, a Check, a piece typed at the prompt) and reports what ended it, each
// fault with `name`:line[:column], on `err`. Returns the exit status.
int RunReported(const std::string& name, const std::function<void()>& body, std::ostream& err);

// Ctrl-C sets this flag (from the handler InstallInterruptHandler puts in place); the
// interpreter stops the running script at its next statement and clears it.
extern volatile std::sig_atomic_t gInterruptRequested;
void InstallInterruptHandler();

// A piece typed at the prompt: statements and blocks run; a bare expression prints its
// value ("d.Handle * 2", "d.Handle + 1"), as does a call of a Function, but a Sub or Print
// called on its own just runs.
void RunPromptPiece(script::Interpreter& interp, std::string_view text);

// Whether the text typed so far ends inside a block, so that the prompt asks for more.
bool NeedsMore(std::string_view text, const script::Targets& targets);

// The interactive prompt over readline, until Ctrl-D. Ctrl-C cancels the line or the
// unfinished block being typed, or stops the running script; variables and methods stay.
int Prompt(script::Interpreter& interp);

}  // namespace console
