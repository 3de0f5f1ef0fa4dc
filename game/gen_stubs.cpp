// Generated with the program's bank units: the stubs of routines that the
// generator names but does not compile. This program has none, so the unit
// holds no code.
