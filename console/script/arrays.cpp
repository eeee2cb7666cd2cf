// Arrays of two or more dimensions: one block of elements, row by row.
#include "interpreter.h"
#include "values.h"

namespace script {

// Sizes an array from its bounds and finds the place of an element in its flat storage. Shape
// stores each bound plus one in dims and fills items with the product of them; FlatIndex reads
// those dims back, treating empty dims as one dimension of items.size().
void Interpreter::Shape(Array& arr, const std::vector<ExprPtr>& bounds) {
  std::vector<size_t> dims;
  size_t total = 1;
  for (const auto& b : bounds) {
    int64_t ub = ToInt(Eval(*b));
    // A bound of -1 is allowed and makes a dimension without elements.
    if (ub < -1 || ub > static_cast<int64_t>(kLongestArray))
      Raise("OutOfBoundsException", "array bound " + std::to_string(ub));
    size_t n = static_cast<size_t>(ub + 1);
    // Dividing the limit keeps total * n from overflowing; n of 0 must skip the division.
    if (n && total > kLongestArray / n)
      Raise("OutOfMemoryException", "an array of more than 10,000,000 elements");
    total *= n;
    dims.push_back(n);
  }
  arr.dims = std::move(dims);
  arr.items.clear();
  for (size_t i = 0; i < total; ++i) arr.items.push_back(DefaultOf(arr.element));
}

size_t Interpreter::FlatIndex(const Val& arr, const std::vector<const Expr*>& args) {
  const Array& a = *arr.array;
  size_t rank = a.dims.empty() ? 1 : a.dims.size();
  if (args.size() != rank)
    throw RuntimeError(line_, "the array has " + std::to_string(rank) +
                                  (rank == 1 ? " dimension" : " dimensions") + ", not " +
                                  std::to_string(args.size()));
  size_t flat = 0;
  for (size_t d = 0; d < rank; ++d) {
    int64_t i = ToInt(Eval(*args[d]));
    size_t n = a.dims.empty() ? a.items.size() : a.dims[d];
    if (i < 0 || static_cast<uint64_t>(i) >= n)
      Raise("OutOfBoundsException", "index " + std::to_string(i) + " is outside 0 to " +
                                        std::to_string(static_cast<int64_t>(n) - 1) + " in dimension " +
                                        std::to_string(d + 1));
    // With dims 3 and 4, indexes 1 and 2 give 1 * 4 + 2 = 6.
    flat = flat * n + static_cast<size_t>(i);
  }
  return flat;
}

}  // namespace script
