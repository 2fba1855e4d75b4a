// A number the user types in a field: taken only when it parses whole, is finite and lies within the
// field's range, so that no field stores what it cannot show or what a reader of the file would refuse.
#pragma once

#include <QString>

#include <optional>

namespace TypedNumber {

// The longest fade any field takes, in tenths of a second (ten minutes).
inline constexpr double LongestFadeTenths = 6000.0;

// The highest port a server listens on.
inline constexpr qint64 HighestPort = 65535;

bool isWithin(double value, double minimum, double maximum);
// None for text that is not a number, or a number that is not finite or lies outside [minimum, maximum].
// The text is read in the one form that files and peers use ("5.5"), whatever the user's locale: "5,5" and
// "8,000" are no numbers here, so that what is typed means the same on every machine. "-0" and a number
// too small for a double's full precision are 0.
std::optional<double> parse(const QString& text, double minimum, double maximum);
// The same for a whole number (a port): a fraction is refused as any other text outside the rule.
std::optional<qint64> parseWhole(const QString& text, qint64 minimum, qint64 maximum);

} // namespace TypedNumber
