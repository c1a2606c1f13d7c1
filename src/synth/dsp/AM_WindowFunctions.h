#pragma once
// The classic cosine-sum window functions over a normalised position x in 0..1 (1 at the
// centre, 0.5), and the check that each of them is symmetric and peaks at 1. The check runs once
// when the library loads and logs a broken window. Every function may be called from any thread.

namespace AM_math {

using WindowFunction = double (*)(double x);

double window_hann(double x);
double window_hamming(double x);
double window_blackman(double x);
double window_nuttall(double x);
double window_blackmann_nuttall(double x);
double window_blackmann_harris(double x);
double window_flatTop(double x);

// Samples the window (null: window_hann) at 201 points as single-precision values and returns
// true when its centre is 1 and its two halves mirror each other within 1e-7; a failure is
// logged with the offending values.
bool checkWindow(WindowFunction window);

// Checks the seven windows in order, stopping at the first failure, which logs
// "ALERT: AM_math::<name> window broken". Returns true when all pass.
bool checkAllWindows();
// The result of the one check of the load (run by the first caller, whichever static
// initializer that is). A library that refers to it carries the load-time check: a static
// library's object with nothing referring to it never reaches the library.
bool windowsCheckedAtLoad();

}  // namespace AM_math
