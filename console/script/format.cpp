// Format(x, pattern): numbers written by the host's patterns.
#include <cmath>
#include <cstdio>
#include <string>

#include "builtins.h"

namespace script {

namespace {

// One section of a pattern, as ReadPattern breaks it up. The signs and the percent character also
// stay in the prefix or suffix, and the flags only tell FormatWithPattern that they were seen.
struct Pattern {
  std::string prefix, suffix;  // literal text around the number
  int minInt = 0;              // '0's before the point
  // The last '0' after the point sets the minimum, so ".0#" gives 1 and 2, while ".0#0" gives 3
  // and 3.
  int minFrac = 0, maxFrac = 0;
  bool thousands = false, percent = false, point = false;
  bool exponent = false, exponentSign = false;
  int exponentDigits = 0;
  bool plus = false, minus = false;  // a sign placeholder was written
};

// The scan passes through prefix, number and suffix and does not go back, so a '0' or '#' after
// the number has ended is literal text.
Pattern ReadPattern(std::string_view s) {
  Pattern p;
  bool inNumber = false, afterNumber = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    std::string& literal = inNumber || afterNumber ? p.suffix : p.prefix;
    // An escaped character is literal and ends a number in progress. A lone backslash at the end
    // of the section is kept as text.
    if (c == '\\' && i + 1 < s.size()) {
      if (inNumber) afterNumber = true, inNumber = false;
      (afterNumber ? p.suffix : p.prefix) += s[++i];
      continue;
    }
    bool digit = c == '#' || c == '0';
    // A point starts a number only when a placeholder follows it, so in "No. 0" the point stays in
    // the prefix.
    if (!afterNumber && (digit || (inNumber && (c == '.' || c == ',')) ||
                         (c == '.' && i + 1 < s.size() && (s[i + 1] == '#' || s[i + 1] == '0')))) {
      inNumber = true;
      if (c == '.')
        p.point = true;
      else if (c == ',')
        p.thousands = true;
      else if (p.point) {
        ++p.maxFrac;
        if (c == '0') p.minFrac = p.maxFrac;
      } else if (c == '0') {
        ++p.minInt;
      }
      continue;
    }
    if (inNumber && (c == 'e' || c == 'E')) {
      p.exponent = true;
      size_t j = i + 1;
      if (j < s.size() && (s[j] == '+' || s[j] == '-')) p.exponentSign = s[j++] == '+';
      while (j < s.size() && s[j] == '0') ++p.exponentDigits, ++j;
      // The loop's own increment moves past the last exponent character.
      i = j - 1;
      inNumber = false;
      afterNumber = true;
      continue;
    }
    if (inNumber) inNumber = false, afterNumber = true;
    if (c == '%') p.percent = true;
    if (c == '+') p.plus = true;
    if (c == '-') p.minus = true;
    (afterNumber ? p.suffix : literal) += c;
  }
  return p;
}

// Expects a finite value that is not negative. With "#,##0.00", 1234.5 becomes 1,234.50; with
// "#.##", 0.5 becomes .5, and zero gives no digits at all.
std::string Digits(double value, const Pattern& p) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", p.maxFrac, value);
  std::string text = buf;
  std::string whole = text, frac;
  if (size_t dot = text.find('.'); dot != std::string::npos) {
    whole = text.substr(0, dot);
    frac = text.substr(dot + 1);
  }
  while (static_cast<int>(frac.size()) > p.minFrac && !frac.empty() && frac.back() == '0') frac.pop_back();
  if (whole == "0" && p.minInt == 0) whole.clear();
  while (static_cast<int>(whole.size()) < p.minInt) whole.insert(whole.begin(), '0');
  // Commas go in from the right so that earlier positions stay valid: 1234567 becomes 1234,567 and
  // then 1,234,567.
  if (p.thousands)
    for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) whole.insert(static_cast<size_t>(i), ",");
  return frac.empty() ? whole : whole + "." + frac;
}

}  // namespace

std::string FormatWithPattern(double value, std::string_view pattern) {
  std::vector<std::string_view> sections;
  size_t start = 0;
  for (size_t i = 0; i <= pattern.size(); ++i) {
    // Skipping the escaped character keeps an escaped ';' inside its section. The backslash itself
    // is left for ReadPattern to remove.
    if (i < pattern.size() && pattern[i] == '\\') {
      ++i;
      continue;
    }
    if (i == pattern.size() || pattern[i] == ';') {
      sections.push_back(pattern.substr(start, std::min(i, pattern.size()) - start));
      start = i + 1;
    }
  }
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  bool negative = value < 0;
  std::string_view section = sections[0];
  bool ownSign = false;  // the chosen section shows the sign itself
  // A negative value shown by its own section gets no added minus: -5 with "0;(0)" is (5). An
  // empty second section falls back to the first.
  if (negative && sections.size() >= 2 && !sections[1].empty()) {
    section = sections[1];
    ownSign = true;
  } else if (value == 0 && sections.size() >= 3 && !sections[2].empty()) {
    section = sections[2];
  }
  Pattern p = ReadPattern(section);
  double magnitude = std::fabs(value) * (p.percent ? 100 : 1);
  std::string number;
  if (p.exponent) {
    int exp = magnitude == 0 ? 0 : static_cast<int>(std::floor(std::log10(magnitude)));
    double mantissa = magnitude == 0 ? 0 : magnitude / std::pow(10.0, exp);
    // Rounding can carry the mantissa to 10. With two decimals 9.996 would print as 10.00, so it
    // becomes 0.9996 with the exponent raised by one, which prints as 1.00e1.
    if (std::round(mantissa * std::pow(10.0, p.maxFrac)) >= 10 * std::pow(10.0, p.maxFrac)) {
      mantissa /= 10;
      ++exp;
    }
    Pattern m = p;
    if (m.minInt == 0) m.minInt = 1;
    std::string e = std::to_string(std::abs(exp));
    while (static_cast<int>(e.size()) < p.exponentDigits) e.insert(e.begin(), '0');
    number = Digits(mantissa, m) + "e" + (exp < 0 ? "-" : p.exponentSign ? "+" : "") + e;
  } else {
    number = Digits(magnitude, p);
  }
  std::string prefix = p.prefix, suffix = p.suffix;
  // Sign placeholders: '+' shows either sign, '-' shows only a minus.
  auto placeSign = [&](std::string& text) {
    for (char& c : text) {
      if (c == '+')
        c = negative ? '-' : '+';
      else if (c == '-' && !negative)
        c = '\x01';
    }
    text.erase(std::remove(text.begin(), text.end(), '\x01'), text.end());
  };
  if (!ownSign) {
    placeSign(prefix);
    placeSign(suffix);
    // A value rounded away to zero gets no minus, so -0.001 with "0.00" is 0.00.
    bool magnitudeShows = number.find_first_not_of("0.,e+-") != std::string::npos;
    if (negative && !p.plus && !p.minus && magnitudeShows) prefix = "-" + prefix;
  }
  return prefix + number + suffix;
}

}  // namespace script
