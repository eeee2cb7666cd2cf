// How the host chooses among the declarations of a method: each argument scored against
// each parameter, the highest total taken. One rule, used by the host's calls (on values)
// and by a compile step that scores the types it knows before a line runs.
#pragma once

#include <optional>
#include <string_view>

namespace host {

// What an argument is, as the scoring sees it.
enum class ArgKind { Integer, Float, Boolean, Color, Ptr, String, Nil, Object, Array, Variant };
// What a parameter wants.
enum class WantKind { Integer, Float, Boolean, Color, Ptr, String, Variant, Array, Object, Void };

// The parameter's kind for a declared type ("integer", "Gadget", ...).
WantKind WantKindOf(std::string_view type, bool isArray);

// How well an argument fits a parameter: -1 not at all, 1 by conversion, 2 as it is.
// `fits`: for an object (or a Variant) given for an object parameter, whether it is of the
// class wanted; for an array given for an array parameter, whether its elements fit. Not
// known: an object is taken on trust (1), an array as it is (2).
int ScoreArgument(WantKind want, ArgKind have, std::optional<bool> fits = std::nullopt);

}  // namespace host
