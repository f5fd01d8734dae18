// What the tests' fresh start does before every test (fresh_start.cpp), for
// a test that wants it again half-way.
#pragma once

namespace fresh_start {
// The platform down and reset, and the program's variables as the process
// began.
void reset();
void reset_program();
}  // namespace fresh_start
