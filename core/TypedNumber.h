// A number the user types in a field: taken only when it parses whole, is finite and lies within the
// field's range, so that no field stores what it cannot show or what a reader of the file would refuse.
#pragma once

#include <QString>

#include <optional>

namespace TypedNumber {

// The longest fade any field takes, in tenths of a second (ten minutes).
inline constexpr double LongestFadeTenths = 6000.0;

bool isWithin(double value, double minimum, double maximum);
// None for text that is not a number, or a number that is not finite or lies outside [minimum, maximum].
std::optional<double> parse(const QString& text, double minimum, double maximum);

} // namespace TypedNumber
