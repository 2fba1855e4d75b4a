// Rounds a value to the nearest multiple of a step, halves away from zero; shared by the time formatters.
// Pure function, callable from any thread.
#pragma once

// The multiple of step nearest to value. Values whose quotient does not fit a 32-bit integer, and a step
// of 0, are rounded in double precision instead of through the integer.
double RoundToMultiple(double value, double step);
