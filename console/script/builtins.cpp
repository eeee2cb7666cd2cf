// Built-in functions, the members of script arrays, and the members the console gives
// values of a kind. Each script function is one plain function; the tables below them read
// like an index and are the one place argument counts are checked.
#include "builtins.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <random>

#include "text.h"
#include "values.h"

namespace script {

using host::Value;
using Args = std::vector<Val>;

namespace {

// Carries out the script's built-in functions and the members of arrays, texts, dictionaries and
// Variants. A caller looks a name up through one of the Find functions, checks the number of
// arguments with ArityFits against the entry, and calls the entry's function. The functions index
// their arguments without looking at how many there are, so that check has to come first. Text
// functions work on a Text, bytes with an encoding, and decode it where characters count; most
// text members are the plain functions with the value put in front. Bad arguments end in
// Interpreter::Raise.
Val StrVal(std::string s) { return Val(Value::Str(s)); }
Val IntVal(int64_t i) { return Val(IntResult(i)); }

// ---- text and numbers

Val Print(Interpreter& in, Args& a) {
  if (a.empty())
    in.out() << "\n";
  else
    in.out() << in.ToStr(a[0]) << "\n";
  // Flushed on each call, so the line is out before the script goes on, even if it then stops with
  // an error.
  in.out().flush();
  return Val();
}
Val DebugLog(Interpreter& in, Args& a) {
  in.log() << in.ToStr(a[0]) << "\n";
  in.log().flush();
  return Val();
}
Val Str(Interpreter& in, Args& a) { return StrVal(in.ToStr(a[0])); }

// Writes the digits of the number taken as unsigned. Only a value of kind Int64 outside the Int32
// range keeps its 64 bits; the rest are cut to 32, so -1 in base 8 gives 37777777777 and not a
// 64-bit pattern.
std::string InBase(Interpreter& in, const Val& v, unsigned base) {
  int64_t i = in.ToInt(v);
  uint64_t u = (v.v.kind() == Kind::Int64 && (i < INT32_MIN || i > INT32_MAX)) ? static_cast<uint64_t>(i)
                                                                               : static_cast<uint32_t>(i);
  if (base == 16) return Hex64(u);
  std::string s;
  // The body runs once even for 0, which gives one digit instead of an empty text. Digits come
  // lowest first, so each goes in at the front: 10 in base 2 yields 0, 1, 0, 1 and ends as 1010.
  do {
    s.insert(s.begin(), static_cast<char>('0' + u % base));
    u /= base;
  } while (u);
  return s;
}
Val Hex(Interpreter& in, Args& a) { return StrVal(InBase(in, a[0], 16)); }
Val Oct(Interpreter& in, Args& a) { return StrVal(InBase(in, a[0], 8)); }
Val Bin(Interpreter& in, Args& a) { return StrVal(InBase(in, a[0], 2)); }

// The value is written as text first and the number read back from it, also when it is a number
// already.
Val ValFn(Interpreter& in, Args& a) { return Val(Value::Double(NumberIn(in.ToStr(a[0])))); }

// ---- text, by characters of the string's encoding; the B forms by bytes

using text::Text;
// The encoding travels with the bytes, so a piece cut from a text is still read the way its source
// was.
Val TextVal(Text t) { return Val(Value::Bytes(t.bytes, t.encoding)); }
// A negative count becomes 0 here; cast straight to size_t it would become a huge one.
size_t Count0(int64_t n) { return n <= 0 ? 0 : static_cast<size_t>(n); }

Val Len(Interpreter& in, Args& a) { return IntVal(static_cast<int64_t>(text::Length(in.ToText(a[0])))); }
Val LenB(Interpreter& in, Args& a) { return IntVal(static_cast<int64_t>(in.ToText(a[0]).bytes.size())); }
Val Left(Interpreter& in, Args& a) {
  return TextVal(text::Slice(in.ToText(a[0]), 0, Count0(in.ToInt(a[1]))));
}
Val Right(Interpreter& in, Args& a) {
  Text t = in.ToText(a[0]);
  // The count is held to the length, so that n - c cannot wrap below zero: asking for 5 characters
  // of a text of 3 gives c = 3 and starts at 0.
  size_t n = text::Length(t), c = std::min(n, Count0(in.ToInt(a[1])));
  return TextVal(text::Slice(t, n - c, c));
}
Val Mid(Interpreter& in, Args& a) {
  Text t = in.ToText(a[0]);
  // A start below 1 is moved to 1 and the count is not shortened for it, so start -1 with count 2
  // gives the first two characters.
  int64_t start = std::max<int64_t>(1, in.ToInt(a[1]));  // 1-based, as in the host
  size_t count = a.size() == 3 ? Count0(in.ToInt(a[2])) : SIZE_MAX;
  return TextVal(text::Slice(t, static_cast<size_t>(start - 1), count));
}
// Cuts by bytes, so the piece may begin or end inside a character. A start at or past the end
// gives an empty text in the same encoding; substr would throw for a start beyond the end.
Text Bytes(const Text& t, size_t first, size_t count) {
  if (first >= t.bytes.size()) return Text{"", t.encoding};
  return Text{t.bytes.substr(first, count), t.encoding};
}
Val LeftB(Interpreter& in, Args& a) { return TextVal(Bytes(in.ToText(a[0]), 0, Count0(in.ToInt(a[1])))); }
Val RightB(Interpreter& in, Args& a) {
  Text t = in.ToText(a[0]);
  // Held to the size in bytes for the same reason as in Right: the subtraction below must not
  // wrap.
  size_t c = std::min(t.bytes.size(), Count0(in.ToInt(a[1])));
  return TextVal(Bytes(t, t.bytes.size() - c, c));
}
Val MidB(Interpreter& in, Args& a) {
  Text t = in.ToText(a[0]);
  int64_t start = std::max<int64_t>(1, in.ToInt(a[1]));
  // With no count given, npos makes substr run to the end of the text.
  size_t count = a.size() == 3 ? Count0(in.ToInt(a[2])) : std::string::npos;
  return TextVal(Bytes(t, static_cast<size_t>(start - 1), count));
}
// InStr([start,] source, find): the character where find begins (1-based), 0 when absent;
// without case. InStrB: the byte, with case.
Val Search(Interpreter& in, Args& a, bool bytes) {
  // The optional start comes first in the argument list, so with three arguments the two texts sit
  // one place later; k is the place of the source.
  size_t from = 0, k = 0;
  if (a.size() == 3) {
    // The script counts from 1 and the search from 0. Raising the start to at least 1 before
    // subtracting keeps the cast from meeting a negative number.
    from = static_cast<size_t>(std::max<int64_t>(1, in.ToInt(a[0])) - 1);
    k = 1;
  }
  Text s = in.ToText(a[k]), f = in.ToText(a[k + 1]);
  if (bytes) {
    // The same character can have different bytes in two encodings, so the text sought is brought
    // into the source's encoding before bytes are compared.
    if (s.encoding != f.encoding) f = text::Convert(f, s.encoding);
    size_t p = s.bytes.find(f.bytes, from);
    // A find at offset 0 answers 1, which leaves 0 free to mean absent.
    return IntVal(p == std::string::npos ? 0 : static_cast<int64_t>(p) + 1);
  }
  // Both texts are decoded so that the position counts characters; in UTF-8 a byte offset would be
  // too high after any character of several bytes.
  size_t p = text::Find(text::Decode(s), text::Decode(f), from, true);
  return IntVal(p == std::u32string::npos ? 0 : static_cast<int64_t>(p) + 1);
}
Val InStr(Interpreter& in, Args& a) { return Search(in, a, false); }
Val InStrB(Interpreter& in, Args& a) { return Search(in, a, true); }
// The member's table entry allows one argument, so with the text in front Search gets two and
// starts at the beginning.
Val InStrMember(Interpreter& in, Args& a) { return Search(in, a, false); }
Val InStrBMember(Interpreter& in, Args& a) { return Search(in, a, true); }

template <std::u32string (*Map)(std::u32string)>
Val Cased(Interpreter& in, Args& a) {
  // Map receives the whole text rather than one character at a time, so its result may differ in
  // length. The result goes back into the source's encoding.
  Text t = in.ToText(a[0]);
  return TextVal(text::Encode(Map(text::Decode(t)), t.encoding));
}
enum class Sides { Both, Left, Right };
template <Sides Which>
Val Trimmed(Interpreter& in, Args& a) {
  Text t = in.ToText(a[0]);
  // The ends are found on decoded characters, but the piece is cut from the original text. That
  // holds only while Decode and Slice count characters alike.
  std::u32string c = text::Decode(t);
  size_t first = 0, last = c.size();
  // Each side is skipped for the form that leaves it alone. On a text of spaces only, the first
  // loop moves first up to last, the second finds nothing left, and the result is empty.
  if (Which != Sides::Right)
    while (first < last && text::IsSpace(c[first])) ++first;
  if (Which != Sides::Left)
    while (last > first && text::IsSpace(c[last - 1])) --last;
  return TextVal(text::Slice(t, first, last - first));
}
Val Chr(Interpreter& in, Args& a) {
  int64_t cp = in.ToInt(a[0]);
  // The range D800 to DFFF holds the surrogates, which are no characters by themselves, so it is
  // refused along with numbers beyond Unicode's last code point.
  if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    in.Raise("OutOfBoundsException", "Chr of " + std::to_string(cp) + ", which is no character");
  return TextVal(text::Encode(std::u32string(1, static_cast<char32_t>(cp)), text::kUTF8));
}
Val ChrB(Interpreter& in, Args& a) {
  int64_t b = in.ToInt(a[0]);
  if (b < 0 || b > 255)
    in.Raise("OutOfBoundsException", "ChrB of " + std::to_string(b) + ", which is no byte");
  // The result is marked as having no encoding, since a lone byte such as 200 is not a whole
  // character in UTF-8.
  return TextVal(Text{std::string(1, static_cast<char>(b)), text::kNone});
}
Val Asc(Interpreter& in, Args& a) {
  std::u32string c = text::Decode(in.ToText(a[0]));
  // An empty text answers 0, the same as a text that begins with character 0.
  if (c.empty()) return Val(Value::Int(0));
  char32_t first = c[0];
  // Such a byte appears in the decoded text as 0xDC00 plus its value, so 0xDC80 answers 128 and
  // 0xDCFF answers 255.
  if (first >= 0xDC80 && first <= 0xDCFF) first -= 0xDC00;  // a byte that is no character
  return Val(Value::Int(static_cast<int32_t>(first)));
}
Val AscB(Interpreter& in, Args& a) {
  Text t = in.ToText(a[0]);
  // The cast to unsigned char matters where char is signed: byte 200 would otherwise answer -56.
  return Val(Value::Int(t.bytes.empty() ? 0 : static_cast<unsigned char>(t.bytes[0])));
}

// The fields of source between separators (found without case; by bytes, with case, for
// the B forms); none in an empty source.
std::vector<Text> Fields(Interpreter& in, const Val& source, const Val& separator, bool bytes) {
  Text s = in.ToText(source), sep = in.ToText(separator);
  std::vector<Text> out;
  if (s.bytes.empty()) return out;
  if (bytes) {
    // The fields are cut from the source's bytes, so it is the separator that gets converted.
    sep = text::Convert(sep, s.encoding);
    // An empty separator would be found at p each time without moving p on, and the loop would not
    // end; the whole source is the single field instead.
    if (sep.bytes.empty()) return {s};
    // Text between two separators counts even when empty: "a,,b" gives a, an empty field and b,
    // and a separator at the very end is followed by one more empty field.
    for (size_t p = 0;;) {
      size_t q = s.bytes.find(sep.bytes, p);
      out.push_back(Bytes(s, p, q == std::string::npos ? std::string::npos : q - p));
      if (q == std::string::npos) return out;
      p = q + sep.bytes.size();
    }
  }
  // Separators are found in the decoded text, while the fields are sliced from the original, so
  // they keep the source's encoding.
  std::u32string c = text::Decode(s), f = text::Decode(sep);
  if (f.empty()) return {s};
  for (size_t p = 0;;) {
    size_t q = text::Find(c, f, p, true);
    out.push_back(text::Slice(s, p, q == std::u32string::npos ? SIZE_MAX : q - p));
    if (q == std::u32string::npos) return out;
    p = q + f.size();
  }
}
template <bool B>
Val CountFields(Interpreter& in, Args& a) {
  // A source without the separator counts as 1 field, an empty source as 0.
  return IntVal(static_cast<int64_t>(Fields(in, a[0], a[1], B).size()));
}
template <bool B>
Val NthField(Interpreter& in, Args& a) {
  int64_t n = in.ToInt(a[2]);
  std::vector<Text> f = Fields(in, a[0], a[1], B);
  // A field number outside 1 to the count answers an empty text in the source's encoding instead
  // of raising. Testing n < 1 first keeps the cast from seeing a negative number.
  if (n < 1 || static_cast<size_t>(n) > f.size()) return TextVal(Text{"", in.ToText(a[0]).encoding});
  return TextVal(f[static_cast<size_t>(n - 1)]);
}
// Replace and ReplaceAll find without case, the B forms by bytes; the result keeps the
// source's encoding where the new text has a form in it.
Val Replacing(Interpreter& in, Args& a, bool all, bool bytes) {
  Text s = in.ToText(a[0]), what = in.ToText(a[1]), with = in.ToText(a[2]);
  if (bytes) {
    // Both texts are brought into the source's encoding, so the joined bytes can carry that one
    // encoding.
    what = text::Convert(what, s.encoding);
    with = text::Convert(with, s.encoding);
    // With nothing to look for, the source comes back as it is; in the loop, replacing all would
    // match at p for ever.
    if (what.bytes.empty()) return TextVal(s);
    std::string out;
    size_t p = 0;
    for (;;) {
      size_t q = s.bytes.find(what.bytes, p);
      if (q == std::string::npos) break;
      out += s.bytes.substr(p, q - p) + with.bytes;
      // The search goes on behind the match in the source and does not look at the text put in.
      // Replacing a by aa in "aa" therefore gives "aaaa" and ends.
      p = q + what.bytes.size();
      if (!all) break;
    }
    // Adds what follows the last match. With no match p is still 0, and this is the whole source.
    return TextVal(Text{out + s.bytes.substr(p), s.encoding});
  }
  std::u32string c = text::Decode(s), f = text::Decode(what), w = text::Decode(with);
  if (f.empty()) return TextVal(s);
  std::u32string out;
  size_t p = 0;
  for (;;) {
    size_t q = text::Find(c, f, p, true);
    if (q == std::u32string::npos) break;
    out += c.substr(p, q - p) + w;
    p = q + f.size();
    if (!all) break;
  }
  out += c.substr(p);
  // Only the source and the new text make up the result, so the encoding of the text sought has no
  // say. Where Common answers kNone, the source's encoding is used.
  uint32_t e = text::Common(s, with);
  return TextVal(text::Encode(out, e == text::kNone ? s.encoding : e));
}
Val Replace(Interpreter& in, Args& a) { return Replacing(in, a, false, false); }
Val ReplaceAll(Interpreter& in, Args& a) { return Replacing(in, a, true, false); }
Val ReplaceB(Interpreter& in, Args& a) { return Replacing(in, a, false, true); }
Val ReplaceAllB(Interpreter& in, Args& a) { return Replacing(in, a, true, true); }
// StrComp(a, b, mode): 0 compares the bytes (in UTF-8 when the encodings differ), 1 the
// text as a dictionary orders it: without case first, then with it.
Val StrComp(Interpreter& in, Args& a) {
  Text x = in.ToText(a[0]), y = in.ToText(a[1]);
  // Every mode except 0 compares without case first; with no mode given the bytes decide.
  int64_t mode = a.size() == 3 ? in.ToInt(a[2]) : 0;
  // Bytes of two encodings have no common order, so both texts go to UTF-8; texts that share an
  // encoding are compared as they stand.
  if (x.encoding != y.encoding) x = Text{text::Utf8(x), text::kUTF8}, y = Text{text::Utf8(y), text::kUTF8};
  int c = 0;
  if (mode != 0) c = text::CompareCaseless(text::Utf8(x), text::Utf8(y));
  // This is the whole comparison in mode 0 and the tie-break otherwise: "a" and "A" are equal
  // without case, and their bytes then tell them apart.
  if (c == 0) c = x.bytes.compare(y.bytes);
  // compare may return any negative or positive number, so only its sign is passed on.
  return Val(Value::Int(c < 0 ? -1 : c > 0 ? 1 : 0));
}

// Turns an argument into an encoding code, with Nil standing for no encoding. The last line reads
// the optional without another test, so it depends on Raise not returning.
uint32_t EncodingArg(Interpreter& in, const Val& v) {
  if (v.IsArray() || v.function)
    in.Raise("TypeMismatchException", "expected a TextEncoding, got " + in.TypeName(v));
  if (v.v.IsNil()) return text::kNone;
  std::optional<uint32_t> code = in.host().TextEncodingCode(v.v);
  if (!code) in.Raise("TypeMismatchException", "expected a TextEncoding, got " + in.TypeName(v));
  return *code;
}
Val EncodingFn(Interpreter& in, Args& a) {
  Text t = in.ToText(a[0]);
  // A text without an encoding answers an empty value, the counterpart of EncodingArg taking Nil
  // as kNone.
  if (t.encoding == text::kNone) return Val();
  return Val(in.host().NewTextEncoding(t.encoding));
}
Val DefineEncoding(Interpreter& in, Args& a) {
  Text t = in.ToText(a[0]);
  // Only the label changes and the bytes stay, whereas ConvertEncoding rewrites the bytes for the
  // new encoding.
  t.encoding = EncodingArg(in, a[1]);
  return TextVal(std::move(t));
}
Val ConvertEncoding(Interpreter& in, Args& a) {
  uint32_t to = EncodingArg(in, a[1]);
  Text t = in.ToText(a[0]);
  // Nil names no encoding to convert to, so the text comes back with its bytes and label
  // unchanged.
  if (to == text::kNone) return TextVal(t);
  return TextVal(text::Convert(t, to));
}

Val Format(Interpreter& in, Args& a) { return StrVal(FormatWithPattern(in.ToDouble(a[0]), in.ToStr(a[1]))); }

// ---- arithmetic

Val Abs(Interpreter& in, Args& a) {
  // Integers stay integers: going through Double would lose digits beyond 2 to the power 53.
  // Everything else, numeric text included, takes the Double path below.
  if (IsIntegral(a[0].v.kind()) && !a[0].IsArray()) {
    int64_t i = a[0].v.AsInt64();
    // The subtraction is done unsigned, because negating the lowest Int64 value as a signed number
    // overflows, which is undefined in C++.
    return IntVal(i < 0 ? Wrap(0 - static_cast<uint64_t>(i)) : i);
  }
  return Val(Value::Double(std::fabs(in.ToDouble(a[0]))));
}
// std::round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
Val Round(Interpreter& in, Args& a) { return Val(Value::Double(std::round(in.ToDouble(a[0])))); }
Val Floor(Interpreter& in, Args& a) { return Val(Value::Double(std::floor(in.ToDouble(a[0])))); }
Val Ceil(Interpreter& in, Args& a) { return Val(Value::Double(std::ceil(in.ToDouble(a[0])))); }
// A negative number gives NaN, not an exception.
Val Sqrt(Interpreter& in, Args& a) { return Val(Value::Double(std::sqrt(in.ToDouble(a[0])))); }
// One body serves the functions of a single number. The parameter's type also picks the double
// form of the overloaded std functions named in the table.
template <double (*F)(double)>
Val Math(Interpreter& in, Args& a) {
  return Val(Value::Double(F(in.ToDouble(a[0]))));
}
// The arguments keep the order of std::atan2: y first, then x.
Val Atan2(Interpreter& in, Args& a) {
  return Val(Value::Double(std::atan2(in.ToDouble(a[0]), in.ToDouble(a[1]))));
}
Val Pow(Interpreter& in, Args& a) {
  return Val(Value::Double(std::pow(in.ToDouble(a[0]), in.ToDouble(a[1]))));
}
Val Sign(Interpreter& in, Args& a) {
  double d = in.ToDouble(a[0]);
  // NaN fails both comparisons and so answers 0.
  return Val(Value::Int(d > 0 ? 1 : d < 0 ? -1 : 0));
}
Val Rnd(Interpreter&, Args&) {  // 0 to just below 1
  // Made and seeded at the first call, then kept: each call continues one sequence, shared by all
  // interpreters in the process.
  static std::mt19937 generator{std::random_device{}()};
  return Val(Value::Double(std::uniform_real_distribution<double>(0.0, 1.0)(generator)));
}
// The chosen argument is returned unconverted, with its own type. When the two compare equal, Max
// answers the first and Min the second.
Val Max(Interpreter& in, Args& a) { return in.Compare(a[0], a[1]) >= 0 ? a[0] : a[1]; }
Val Min(Interpreter& in, Args& a) { return in.Compare(a[0], a[1]) >= 0 ? a[1] : a[0]; }

// ---- arrays and types

Val UboundFn(Interpreter& in, Args& a) {
  // Nil is told apart from other values that are not arrays, so a script can catch
  // NilObjectException for it.
  if (!a[0].IsArray()) {
    if (a[0].v.IsNil()) in.Raise("NilObjectException", "Ubound of Nil");
    in.Raise("TypeMismatchException", "Ubound needs an array, not " + in.TypeName(a[0]));
  }
  const Array& arr = *a[0].array;
  if (a.size() > 1) {  // Ubound(a, dimension), counted from 1
    int64_t d = in.ToInt(a[1]);
    // Empty dims mean one dimension, so only d = 1 passes the check then, and the answer comes
    // from the last line of the function.
    size_t rank = arr.dims.empty() ? 1 : arr.dims.size();
    if (d < 1 || static_cast<uint64_t>(d) > rank)
      in.Raise("OutOfBoundsException",
               "the array has " + std::to_string(rank) + " dimensions, not " + std::to_string(d));
    if (!arr.dims.empty()) return IntVal(static_cast<int64_t>(arr.dims[static_cast<size_t>(d - 1)]) - 1);
  }
  // items holds the whole block, so its size would be wrong here: bounds 2 and 3 give dims 3 and 4
  // and 12 items, and the answer is 2.
  if (!arr.dims.empty()) return IntVal(static_cast<int64_t>(arr.dims[0]) - 1);
  // An empty array answers -1.
  return IntVal(static_cast<int64_t>(arr.items.size()) - 1);
}
Val VarTypeFn(Interpreter& in, Args& a) {
  const Val& v = a[0];
  // The array flag is combined with the code of the element type, taken from the declared name and
  // not from the elements.
  if (v.IsArray()) return Val(Value::Int(kVarArray | ElementVarType(v.array->element.name)));
  if (v.function) in.Raise("TypeMismatchException", "VarType of AddressOf");
  return Val(Value::Int(in.host().VarType(v.v)));
}
Val ArrayFn(Interpreter& in, Args& a) {
  auto arr = std::make_shared<Array>();
  // The arguments are moved into the array, so the caller's list is spent afterwards.
  arr->items = std::move(a);
  // The first element alone names the element type, and the others are not converted to it. Nil
  // names no type, so the line below clears the name again; an empty argument list leaves it empty
  // too.
  if (!arr->items.empty()) arr->element.name = in.TypeName(arr->items[0]);
  if (arr->element.name == "Nil") arr->element.name.clear();
  Val out;
  out.array = std::move(arr);
  return out;
}
Val Join(Interpreter& in, Args& a) {
  if (!a[0].IsArray()) in.Raise("TypeMismatchException", "Join needs an array");
  // The separator is one space when none is given, as in Split.
  std::string sep = a.size() == 2 ? in.ToStr(a[1]) : " ";
  std::string s;
  for (size_t i = 0; i < a[0].array->items.size(); ++i) {
    // The separator goes before each element except the first, so none is left over at the end.
    if (i) s += sep;
    s += in.ToStr(a[0].array->items[i]);
  }
  return StrVal(s);
}
Val Split(Interpreter& in, Args& a) {
  Text s = in.ToText(a[0]);
  Text sep = a.size() == 2 ? in.ToText(a[1]) : Text{" ", text::kUTF8};
  auto arr = std::make_shared<Array>();
  arr->element.name = "String";
  std::u32string c = text::Decode(s), f = text::Decode(sep);
  // An empty separator splits into single characters: "abc" gives three elements, and an empty
  // source gives none.
  if (f.empty()) {
    for (size_t i = 0; i < c.size(); ++i) arr->items.push_back(TextVal(text::Slice(s, i, 1)));
  } else {
    for (size_t p = 0;;) {
      // The last argument is false here, so the separator must match in case, unlike in Fields. An
      // empty source is not singled out either: it gives one empty element where Fields gives no
      // field.
      size_t q = text::Find(c, f, p, false);
      arr->items.push_back(TextVal(text::Slice(s, p, q == std::u32string::npos ? SIZE_MAX : q - p)));
      if (q == std::u32string::npos) break;
      p = q + f.size();
    }
  }
  Val out;
  out.array = std::move(arr);
  return out;
}

// ---- time

double NowMicroseconds() {
  // The steady clock does not jump when the system time is set, so two readings can be subtracted.
  // Its zero point is arbitrary and says nothing about the date.
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}
Val Microseconds(Interpreter&, Args&) { return Val(Value::Double(NowMicroseconds())); }
// A tick is a sixtieth of a second, so 2,500,000 microseconds make 150 ticks.
Val Ticks(Interpreter&, Args&) { return IntVal(static_cast<int64_t>(NowMicroseconds() / 1e6 * 60)); }

// Each row gives the name, the fewest and most arguments (-1: no limit), the kind of answer and
// the function. Second names are rows of their own with the same function, as CStr is for Str. A
// dotted name such as System.Ticks is one name, matched whole. The lookup takes the first row that
// fits, so a repeated name would hide the later row.
const BuiltinFunction kBuiltins[] = {
    {"Print", 0, 1, Answer::Nothing, Print, "v"},
    {"System.DebugLog", 1, 1, Answer::Nothing, DebugLog, "v"},
    {"Str", 1, 1, Answer::String, Str, "v"},
    {"CStr", 1, 1, Answer::String, Str, "v"},
    {"Hex", 1, 1, Answer::String, Hex, "n"},
    {"Oct", 1, 1, Answer::String, Oct, "n"},
    {"Bin", 1, 1, Answer::String, Bin, "n"},
    {"Val", 1, 1, Answer::Double, ValFn, "v"},
    {"CDbl", 1, 1, Answer::Double, ValFn, "v"},
    {"Format", 2, 2, Answer::String, Format, "nv"},
    {"Len", 1, 1, Answer::Integer, Len, "v"},
    {"LenB", 1, 1, Answer::Integer, LenB, "v"},
    {"Left", 2, 2, Answer::String, Left, "vn"},
    {"LeftB", 2, 2, Answer::String, LeftB, "vn"},
    {"Right", 2, 2, Answer::String, Right, "vn"},
    {"RightB", 2, 2, Answer::String, RightB, "vn"},
    {"Mid", 2, 3, Answer::String, Mid, "vn"},
    {"MidB", 2, 3, Answer::String, MidB, "vn"},
    {"InStr", 2, 3, Answer::Integer, InStr},
    {"InStrB", 2, 3, Answer::Integer, InStrB},
    {"Uppercase", 1, 1, Answer::String, Cased<text::Upper>, "v"},
    {"Lowercase", 1, 1, Answer::String, Cased<text::Lower>, "v"},
    {"Titlecase", 1, 1, Answer::String, Cased<text::Title>, "v"},
    {"Trim", 1, 1, Answer::String, Trimmed<Sides::Both>, "v"},
    {"LTrim", 1, 1, Answer::String, Trimmed<Sides::Left>, "v"},
    {"RTrim", 1, 1, Answer::String, Trimmed<Sides::Right>, "v"},
    {"Chr", 1, 1, Answer::String, Chr, "n"},
    {"ChrB", 1, 1, Answer::String, ChrB, "n"},
    {"Asc", 1, 1, Answer::Integer, Asc, "v"},
    {"AscB", 1, 1, Answer::Integer, AscB, "v"},
    {"CountFields", 2, 2, Answer::Integer, CountFields<false>, "v"},
    {"CountFieldsB", 2, 2, Answer::Integer, CountFields<true>, "v"},
    {"NthField", 3, 3, Answer::String, NthField<false>, "vvn"},
    {"NthFieldB", 3, 3, Answer::String, NthField<true>, "vvn"},
    {"Replace", 3, 3, Answer::String, Replace, "v"},
    {"ReplaceAll", 3, 3, Answer::String, ReplaceAll, "v"},
    {"ReplaceB", 3, 3, Answer::String, ReplaceB, "v"},
    {"ReplaceAllB", 3, 3, Answer::String, ReplaceAllB, "v"},
    {"StrComp", 2, 3, Answer::Integer, StrComp, "vvn"},
    {"Encoding", 1, 1, Answer::Encoding, EncodingFn, "v"},
    {"DefineEncoding", 2, 2, Answer::String, DefineEncoding, "ve"},
    {"ConvertEncoding", 2, 2, Answer::String, ConvertEncoding, "ve"},
    {"Abs", 1, 1, Answer::Any, Abs, "n"},
    {"Round", 1, 1, Answer::Double, Round, "n"},
    {"Floor", 1, 1, Answer::Double, Floor, "n"},
    {"Ceil", 1, 1, Answer::Double, Ceil, "n"},
    {"Ceiling", 1, 1, Answer::Double, Ceil, "n"},
    {"Sqrt", 1, 1, Answer::Double, Sqrt, "n"},
    {"Sin", 1, 1, Answer::Double, Math<std::sin>, "n"},
    {"Cos", 1, 1, Answer::Double, Math<std::cos>, "n"},
    {"Tan", 1, 1, Answer::Double, Math<std::tan>, "n"},
    {"ASin", 1, 1, Answer::Double, Math<std::asin>, "n"},
    {"ACos", 1, 1, Answer::Double, Math<std::acos>, "n"},
    {"ATan", 1, 1, Answer::Double, Math<std::atan>, "n"},
    {"ATan2", 2, 2, Answer::Double, Atan2, "n"},
    {"Exp", 1, 1, Answer::Double, Math<std::exp>, "n"},
    {"Log", 1, 1, Answer::Double, Math<std::log>, "n"},
    {"Pow", 2, 2, Answer::Double, Pow, "n"},
    {"Sign", 1, 1, Answer::Integer, Sign, "n"},
    {"Rnd", 0, 0, Answer::Double, Rnd},
    {"Max", 2, 2, Answer::Any, Max},
    {"Min", 2, 2, Answer::Any, Min},
    {"Ubound", 1, 2, Answer::Integer, UboundFn, "an"},
    {"VarType", 1, 1, Answer::Integer, VarTypeFn},
    {"Array", 0, -1, Answer::AnyArray, ArrayFn},
    {"Join", 1, 2, Answer::String, Join, "av"},
    {"Split", 1, 2, Answer::StringArray, Split, "v"},
    {"Microseconds", 0, 0, Answer::Double, Microseconds},
    {"System.Microseconds", 0, 0, Answer::Double, Microseconds},
    {"Ticks", 0, 0, Answer::Integer, Ticks},
    {"System.Ticks", 0, 0, Answer::Integer, Ticks},
};

// ---- members of script arrays

int64_t Size(const Array& a) { return static_cast<int64_t>(a.items.size()); }

// An empty array answers -1, so a loop from 0 up to it does not run.
Val LastIndex(Interpreter&, Array& a, Args&) { return IntVal(Size(a) - 1); }
Val Count(Interpreter&, Array& a, Args&) { return IntVal(Size(a)); }
Val Append(Interpreter& in, Array& a, Args& x) {
  // Asked before the element is added, with the present size, so a refusal leaves the array as it
  // was.
  in.RoomForElement(a.items.size());
  // Converting to the element type on the way in keeps the array to its declared type.
  a.items.push_back(in.Coerce(std::move(x[0]), a.element));
  return Val();
}
Val Insert(Interpreter& in, Array& a, Args& x) {
  int64_t i = in.ToInt(x[0]);
  // An index equal to the size is accepted and adds at the end; for 3 elements 0 to 3 will do.
  if (i < 0 || i > Size(a)) in.Raise("OutOfBoundsException", "index " + std::to_string(i));
  in.RoomForElement(a.items.size());
  // Converted before the array is touched, so a value that does not fit the element type raises
  // while the array is still unchanged.
  Val v = in.Coerce(std::move(x[1]), a.element);
  a.items.insert(a.items.begin() + static_cast<std::ptrdiff_t>(i), std::move(v));
  return Val();
}
Val RemoveAt(Interpreter& in, Array& a, Args& x) {
  int64_t i = in.ToInt(x[0]);
  // Here the index must name an existing element, so the size itself is refused, and an empty
  // array refuses every index.
  if (i < 0 || i >= Size(a))
    in.Raise("OutOfBoundsException",
             "index " + std::to_string(i) + " is outside 0 to " + std::to_string(Size(a) - 1));
  a.items.erase(a.items.begin() + static_cast<std::ptrdiff_t>(i));
  return Val();
}
Val RemoveAll(Interpreter&, Array& a, Args&) {
  // The element type stays, so later additions are still converted to it.
  a.items.clear();
  return Val();
}
Val Pop(Interpreter& in, Array& a, Args&) {
  // Calling back on an empty vector is undefined, so this test must come first.
  if (a.items.empty()) in.Raise("OutOfBoundsException", "Pop of an empty array");
  Val v = std::move(a.items.back());
  a.items.pop_back();
  return v;
}
Val IndexOfFn(Interpreter& in, Array& a, Args& x) {
  // A negative start counts as 0. A start past the end skips the loop and answers -1.
  size_t from = x.size() == 2 ? static_cast<size_t>(std::max<int64_t>(0, in.ToInt(x[1]))) : 0;
  for (size_t i = from; i < a.items.size(); ++i)
    if (in.Equal(a.items[i], x[0])) return IntVal(static_cast<int64_t>(i));
  return Val(Value::Int(-1));
}
Val Sort(Interpreter& in, Array& a, Args&) {
  // Compare raises for values that have no order (objects, Nil); the array is left as it
  // was then, since the sort works on a copy.
  std::vector<Val> sorted = a.items;
  // The sort is stable: elements that compare equal keep the order they had.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const Val& x, const Val& y) { return in.Compare(x, y) < 0; });
  a.items = std::move(sorted);
  return Val();
}

// The argument counts leave out the array itself, which the functions get separately. Several
// names share one function, as Append, Add and AddRow do. Pop answers Element because its type
// depends on the array it is called on.
const ArrayMethod kArrayMethods[] = {
    {"Ubound", 0, 0, Answer::Integer, LastIndex},
    {"LastIndex", 0, 0, Answer::Integer, LastIndex},
    {"LastRowIndex", 0, 0, Answer::Integer, LastIndex},
    {"Count", 0, 0, Answer::Integer, Count},
    {"Append", 1, 1, Answer::Nothing, Append},
    {"Add", 1, 1, Answer::Nothing, Append},
    {"AddRow", 1, 1, Answer::Nothing, Append},
    {"Insert", 2, 2, Answer::Nothing, Insert},
    {"AddAt", 2, 2, Answer::Nothing, Insert},
    {"AddRowAt", 2, 2, Answer::Nothing, Insert},
    {"Remove", 1, 1, Answer::Nothing, RemoveAt},
    {"RemoveAt", 1, 1, Answer::Nothing, RemoveAt},
    {"RemoveRowAt", 1, 1, Answer::Nothing, RemoveAt},
    {"RemoveAll", 0, 0, Answer::Nothing, RemoveAll},
    {"RemoveAllRows", 0, 0, Answer::Nothing, RemoveAll},
    {"Pop", 0, 0, Answer::Element, Pop},
    {"IndexOf", 1, 2, Answer::Integer, IndexOfFn},
    {"Sort", 0, 0, Answer::Nothing, Sort},
};

// ---- members of values

Val ToStringFn(Interpreter& in, const Val& self, Args&) { return StrVal(in.ToStr(self)); }
Val LengthFn(Interpreter& in, const Val& self, Args&) {
  return IntVal(static_cast<int64_t>(text::Length(in.ToText(self))));
}
Val ValMember(Interpreter& in, const Val& self, Args&) {
  return Val(Value::Double(NumberIn(in.ToStr(self))));
}

// A Dictionary's keys or values in its own order, through the methods it registered.
Val Entries(Interpreter& in, const Val& self, bool values) {
  // The result is a new array, so changing it does not change the Dictionary.
  auto arr = std::make_shared<Array>();
  arr->element.name = "Variant";
  host::CallResult count = in.Checked(in.host().Get(self.v, "Count"));
  for (int32_t i = 0; i < count.value.AsInt(); ++i) {
    // Keys are fetched by position, 0 up to the count read before the loop.
    host::CallResult key = in.Checked(in.host().Call(self.v, "Key", {Value::Int(i)}));
    // Keys need one call for each entry; values need a second one, made with the key just fetched,
    // so both lists come out in the same order.
    if (!values) {
      arr->items.push_back(in.FromHost(std::move(key.value), false));
      continue;
    }
    host::CallResult value = in.Checked(in.host().Call(self.v, "Value", {key.value}));
    arr->items.push_back(in.FromHost(std::move(value.value), false));
  }
  Val out;
  out.array = std::move(arr);
  return out;
}
Val Keys(Interpreter& in, const Val& self, Args&) { return Entries(in, self, false); }
Val Values(Interpreter& in, const Val& self, Args&) { return Entries(in, self, true); }

// s.Left(3) is Left(s, 3): the text goes first.
template <Val (*Function)(Interpreter&, Args&)>
Val OnText(Interpreter& in, const Val& self, Args& a) {
  // The value becomes argument 0 and the rest move up one place. The counts in kValueMethods are
  // therefore one lower than in kBuiltins: Left takes 1 argument here and 2 there.
  Args all;
  all.push_back(self);
  for (Val& v : a) all.push_back(std::move(v));
  return Function(in, all);
}
Val TextIndexOf(Interpreter& in, const Val& self, Args& a) {  // 0-based, -1 when absent
  // The same search without case as InStr, but the position is passed on from 0: a match at the
  // third character answers 2 where InStr answers 3.
  size_t p = text::Find(text::Decode(in.ToText(self)), text::Decode(in.ToText(a[0])), 0, true);
  return IntVal(p == std::u32string::npos ? -1 : static_cast<int64_t>(p));
}
Val ToInteger(Interpreter& in, const Val& self, Args&) {
  // strtoll reads the digits at the start and stops at the first other character, so "12abc" gives
  // 12 and "abc" gives 0.
  return IntVal(static_cast<int64_t>(std::strtoll(in.ToStr(self).c_str(), nullptr, 10)));
}

// The first column is the kind of value the member belongs to. A name may appear under several
// kinds, as ToString does, so kind and name together identify a row.
const ValueMethod kValueMethods[] = {
    {"number", "ToString", 0, 0, Answer::String, ToStringFn},
    {"boolean", "ToString", 0, 0, Answer::String, ToStringFn},
    {"string", "Len", 0, 0, Answer::Integer, LengthFn},
    {"string", "Length", 0, 0, Answer::Integer, LengthFn},
    {"string", "Val", 0, 0, Answer::Double, ValMember},
    {"string", "ToDouble", 0, 0, Answer::Double, ValMember},
    {"string", "ToInteger", 0, 0, Answer::Integer, ToInteger},
    {"string", "LenB", 0, 0, Answer::Integer, OnText<LenB>},
    {"string", "Left", 1, 1, Answer::String, OnText<Left>},
    {"string", "LeftB", 1, 1, Answer::String, OnText<LeftB>},
    {"string", "Right", 1, 1, Answer::String, OnText<Right>},
    {"string", "RightB", 1, 1, Answer::String, OnText<RightB>},
    {"string", "Mid", 1, 2, Answer::String, OnText<Mid>},
    {"string", "MidB", 1, 2, Answer::String, OnText<MidB>},
    {"string", "InStr", 1, 1, Answer::Integer, OnText<InStrMember>},
    {"string", "InStrB", 1, 1, Answer::Integer, OnText<InStrBMember>},
    {"string", "Trim", 0, 0, Answer::String, OnText<Trimmed<Sides::Both>>},
    {"string", "LTrim", 0, 0, Answer::String, OnText<Trimmed<Sides::Left>>},
    {"string", "RTrim", 0, 0, Answer::String, OnText<Trimmed<Sides::Right>>},
    {"string", "Uppercase", 0, 0, Answer::String, OnText<Cased<text::Upper>>},
    {"string", "Lowercase", 0, 0, Answer::String, OnText<Cased<text::Lower>>},
    {"string", "Titlecase", 0, 0, Answer::String, OnText<Cased<text::Title>>},
    {"string", "Asc", 0, 0, Answer::Integer, OnText<Asc>},
    {"string", "AscB", 0, 0, Answer::Integer, OnText<AscB>},
    {"string", "CountFields", 1, 1, Answer::Integer, OnText<CountFields<false>>},
    {"string", "CountFieldsB", 1, 1, Answer::Integer, OnText<CountFields<true>>},
    {"string", "NthField", 2, 2, Answer::String, OnText<NthField<false>>},
    {"string", "NthFieldB", 2, 2, Answer::String, OnText<NthField<true>>},
    {"string", "Replace", 2, 2, Answer::String, OnText<Replace>},
    {"string", "ReplaceAll", 2, 2, Answer::String, OnText<ReplaceAll>},
    {"string", "ReplaceB", 2, 2, Answer::String, OnText<ReplaceB>},
    {"string", "ReplaceAllB", 2, 2, Answer::String, OnText<ReplaceAllB>},
    {"string", "Split", 0, 1, Answer::StringArray, OnText<Split>},
    {"string", "Encoding", 0, 0, Answer::Encoding, OnText<EncodingFn>},
    {"string", "DefineEncoding", 1, 1, Answer::String, OnText<DefineEncoding>},
    {"string", "ConvertEncoding", 1, 1, Answer::String, OnText<ConvertEncoding>},
    {"string", "IndexOf", 1, 1, Answer::Integer, TextIndexOf},
    {"Dictionary", "Keys", 0, 0, Answer::AnyArray, Keys},
    {"Dictionary", "Values", 0, 0, Answer::AnyArray, Values},
};

// ---- members of Variants

template <const char* Type>
Val As(Interpreter& in, const Val& self) {
  // The named type is given to the same Coerce that array elements go through.
  return in.Coerce(self, TypeRef{Type, false});
}
// Named arrays are needed because a string literal cannot be a template argument.
constexpr char kString[] = "String", kInteger[] = "Integer", kInt64[] = "Int64", kUInt32[] = "UInt32",
               kDouble[] = "Double", kSingle[] = "Single", kBoolean[] = "Boolean", kColor[] = "Color";
// Answers the value itself without converting it: Nil passes as an empty reference, while a
// number, a text, an array or a function raises.
Val ObjectValue(Interpreter& in, const Val& self) {
  if (self.IsArray() || self.function || (self.v.kind() != Kind::Object && !self.v.IsNil()))
    in.Raise("TypeMismatchException", "the Variant holds " + in.TypeName(self) + ", not an object");
  return self;
}
Val DateValue(Interpreter& in, const Val& self) {
  Val v = ObjectValue(in, self);
  // Nil is let through before the class is asked for, as it holds no object to look at.
  if (!v.v.IsNil() && !in.host().IsA(v.v.object(), "Date"))
    in.Raise("TypeMismatchException", "the Variant holds " + in.TypeName(self) + ", not a Date");
  return v;
}
Val TypeOfVariant(Interpreter& in, const Val& self) {
  // VarTypeFn expects an argument list, so the value is wrapped in a list of one.
  Args a{self};
  return VarTypeFn(in, a);
}
Val IsNull(Interpreter&, const Val& self) {
  // An array or a function is held beside v, not in it, so v being Nil is not enough to call the
  // Variant null.
  return Val(Value::Bool(!self.IsArray() && !self.function && self.v.IsNil()));
}
Val IsNumericFn(Interpreter&, const Val& self) {
  if (self.IsArray() || self.function) return Val(Value::Bool(false));
  Kind k = self.v.kind();
  // A text counts as numeric when IsNumberText accepts it; a Boolean or an object depends on
  // IsNumeric of its kind alone.
  return Val(Value::Bool(IsNumeric(k) || (k == Kind::String && IsNumberText(self.v.AsString()))));
}
Val IsArrayFn(Interpreter&, const Val& self) { return Val(Value::Bool(self.IsArray())); }

// These members take no arguments, so the rows have no counts. Some share a conversion: Int32Value
// is the same as IntegerValue, and CurrencyValue goes through Double.
const VariantMember kVariantMembers[] = {
    {"StringValue", Answer::String, As<kString>},    {"IntegerValue", Answer::Integer, As<kInteger>},
    {"Int32Value", Answer::Integer, As<kInteger>},   {"Int64Value", Answer::Integer, As<kInt64>},
    {"UInt32Value", Answer::Integer, As<kUInt32>},   {"DoubleValue", Answer::Double, As<kDouble>},
    {"SingleValue", Answer::Double, As<kSingle>},    {"CurrencyValue", Answer::Double, As<kDouble>},
    {"BooleanValue", Answer::Boolean, As<kBoolean>}, {"ColorValue", Answer::Color, As<kColor>},
    {"DateValue", Answer::Date, DateValue},          {"ObjectValue", Answer::Object, ObjectValue},
    {"Type", Answer::Integer, TypeOfVariant},        {"IsNull", Answer::Boolean, IsNull},
    {"IsNumeric", Answer::Boolean, IsNumericFn},     {"IsArray", Answer::Boolean, IsArrayFn},
};

// Functions of the host's language the console does not have: the check names them as
// missing rather than as unknown.
const char* const kNotInConsole[] = {
    "EndOfLine",
    "EncodeBase64",
    "DecodeBase64",
    "EncodeHex",
    "DecodeHex",
    "EncodeURLComponent",
    "DecodeURLComponent",
    "ReplaceLineEndings",
    "MsgBox",
    "Beep",
    "GetFolderItem",
    "SpecialFolder",
    "Volume",
    "VolumeCount",
    "App",
    "Speak",
    "ShowURL",
};

// Goes through a table from the top and answers the first row whose name fits, or null. The size N
// is deduced from the array, so a row can be added without a count to update. The pointer leads
// into a constant table and stays valid while the program runs.
template <typename Entry, size_t N>
const Entry* Find(const Entry (&table)[N], std::string_view name) {
  for (const Entry& e : table)
    if (SameWord(e.name, name)) return &e;
  return nullptr;
}

}  // namespace

const BuiltinFunction* FindBuiltin(std::string_view name) { return Find(kBuiltins, name); }
// Answers the name as the table spells it, not as the script wrote it, or null when it is not
// listed.
const char* NotInConsole(std::string_view name) {
  for (const char* n : kNotInConsole)
    if (SameWord(n, name)) return n;
  return nullptr;
}
std::vector<std::string> NotInConsoleNames() { return {std::begin(kNotInConsole), std::end(kNotInConsole)}; }
const VariantMember* FindVariantMember(std::string_view name) { return Find(kVariantMembers, name); }
const ArrayMethod* FindArrayMethod(std::string_view name) { return Find(kArrayMethods, name); }
const ValueMethod* FindValueMethod(std::string_view kind, std::string_view name) {
  // Find compares names only; here the kind must fit as well, or ToString of a boolean would stop
  // at the row for numbers.
  for (const ValueMethod& m : kValueMethods)
    if (SameWord(m.kind, kind) && SameWord(m.name, name)) return &m;
  return nullptr;
}

std::vector<std::string> BuiltinNames() {
  std::vector<std::string> names;
  // Second names are listed too, in the order of the table.
  for (const BuiltinFunction& b : kBuiltins) names.push_back(b.name);
  return names;
}
std::vector<std::string> VariantMemberNames() {
  std::vector<std::string> names;
  for (const VariantMember& m : kVariantMembers) names.push_back(m.name);
  return names;
}
std::vector<std::string> ArrayMethodNames() {
  std::vector<std::string> names;
  for (const ArrayMethod& m : kArrayMethods) names.push_back(m.name);
  return names;
}
// A kind without rows gives an empty list, not an error.
std::vector<std::string> ValueMethodNames(std::string_view kind) {
  std::vector<std::string> names;
  for (const ValueMethod& m : kValueMethods)
    if (SameWord(m.kind, kind)) names.push_back(m.name);
  return names;
}

bool ArityFits(int minArgs, int maxArgs, size_t count) {
  // A negative maxArgs sets no upper limit. With 2 to 3, as for Mid, counts of 2 and 3 fit and 1
  // and 4 do not.
  return static_cast<int>(count) >= minArgs && (maxArgs < 0 || static_cast<int>(count) <= maxArgs);
}

std::string ArityText(int minArgs, int maxArgs) {
  if (maxArgs < 0) return "takes any number of arguments";
  std::string n = minArgs == maxArgs ? std::to_string(minArgs)
                                     : std::to_string(minArgs) + " to " + std::to_string(maxArgs);
  // The highest count decides between singular and plural: 0 to 1 reads "takes 0 to 1 argument",
  // and 2 to 3 reads "takes 2 to 3 arguments".
  return "takes " + n + (maxArgs == 1 ? " argument" : " arguments");
}

}  // namespace script
